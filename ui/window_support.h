#pragma once
// Small pieces every window uses: the boundary of an event handler, posting to a window from a
// worker, and the style-sheet rules that colour named widgets.

#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <iostream>

#include "core/failure_text.h"
#include "ui/ui_post.h"

namespace quarlen {

// Runs a handler's body and prints a failure to standard error instead of letting it reach the event
// loop: the window stays usable.
template <class F>
void guarded(const char* action, F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        std::cerr << action << " failed: " << failure_text(e) << std::endl;
    } catch (...) {
        std::cerr << action << " failed: unknown error" << std::endl;
    }
}

// Posts `action` on the window to the UI thread (guarded as `what`); dropped when the window no longer
// exists by then. Make the QPointer on the UI thread.
template <class Window>
void post_to_window(const QPointer<QObject>& window, const char* what, std::function<void(Window&)> action) {
    post_to_ui(window, [window, what, action = std::move(action)]() {
        guarded(what, [&] { action(*static_cast<Window*>(window.data())); });
    });
}

// The light shade of the ridged and grooved borders the windows draw (2 px wide).
inline constexpr const char* BORDER_SHADE = "#808080";

// "#name { background-color: colour; }"
inline QString background_rule(const QString& name, const QString& colour) {
    return QStringLiteral("#%1 { background-color: %2; }").arg(name, colour);
}

// "#name { background-color: colour; border: 2px style BORDER_SHADE; }", style "ridge" or "groove".
inline QString bordered_rule(const QString& name, const QString& colour, const QString& style) {
    return QStringLiteral("#%1 { background-color: %2; border: 2px %3 %4; }").arg(name, colour, style, BORDER_SHADE);
}

// "#name { background-color: background; color: text; }"
inline QString label_rule(const QString& name, const QString& background, const QString& text) {
    return QStringLiteral("#%1 { background-color: %2; color: %3; }").arg(name, background, text);
}

}  // namespace quarlen
