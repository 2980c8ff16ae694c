#pragma once
// A window's history: every change of its map as a step with a name, a compressed snapshot of the
// state and a small thumbnail. One step is current (the one whose map the window holds); walking the
// history moves it, and a new change is added after the last step, so that nothing is lost by going
// back. Memory is bounded: when the steps hold more than the cap, the oldest are dropped.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/compressed_grid.h"
#include "core/grid.h"

namespace quarlen {

// A window state's grids, compressed, in the order its state gives them; an absent grid (an empty
// optional) is null.
using Snapshot = std::vector<std::shared_ptr<const CompressedGrid>>;

inline constexpr std::size_t HISTORY_BYTE_CAP = std::size_t(256) << 20;
inline constexpr int THUMBNAIL_SIZE = 48;  // a thumbnail's larger side, in pixels

class History {
public:
    struct Step {
        int number;  // counted from 1 since the window opened; dropping steps keeps the numbers
        std::string name;
        Snapshot snapshot;
        PreviewImage thumbnail;
    };

    explicit History(std::size_t byte_cap = HISTORY_BYTE_CAP) : byte_cap_(byte_cap) {}

    // Adds a step after the last one and makes it current. Parts equal to the current step's are
    // shared with it rather than kept twice. Then drops the oldest steps while the history holds more
    // than its cap (the new step always stays).
    void record(std::string name, Snapshot snapshot, PreviewImage thumbnail);
    // Makes another step current (0 is the oldest kept).
    void set_current(std::size_t index);

    const std::deque<Step>& steps() const { return steps_; }
    bool empty() const { return steps_.empty(); }
    std::size_t current() const { return current_; }
    // How many of the oldest steps were dropped to stay within the cap, since the window opened.
    int dropped() const { return dropped_; }
    // The memory the kept steps hold, each shared part counted once.
    std::size_t stored_bytes() const;
    std::size_t byte_cap() const { return byte_cap_; }
    // Changes the cap, dropping the oldest steps over it.
    void set_byte_cap(std::size_t bytes) {
        byte_cap_ = bytes;
        drop_oldest_over_cap();
    }

private:
    void drop_oldest_over_cap();

    std::size_t byte_cap_;
    std::deque<Step> steps_;
    std::size_t current_ = 0;
    int dropped_ = 0;
    int next_number_ = 1;
};

// A small grey picture of a grid of heights (0 ... 65535, or 0 ... 1 for a float grid), its larger side
// THUMBNAIL_SIZE pixels, each pixel the mean of the cells it covers.
PreviewImage history_thumbnail(const Heightmap16& map);
PreviewImage history_thumbnail(const FloatGrid& grid);

}  // namespace quarlen
