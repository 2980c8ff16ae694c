#pragma once
// The one notification of a window's state: every method of the state that changes what the window
// holds announces it once, after the change, to the one listener the window sets. The window's
// preview, 3D view, title and history follow from that notification alone.

#include <functional>
#include <utility>

namespace quarlen {

template <class Change>
class ChangeAnnouncer {
public:
    using Listener = std::function<void(const Change&)>;

    // Replaces the listener (an empty one: nobody listens).
    void set_change_listener(Listener listener) { listener_ = std::move(listener); }

protected:
    void announce(const Change& change) const {
        if (listener_) listener_(change);
    }

private:
    Listener listener_;
};

}  // namespace quarlen
