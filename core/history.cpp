/*
 * Keeps a bounded list of map states, sharing equal compressed grids between steps, and makes
 * their thumbnails. Recording appends a step, makes it current and then drops old steps until the
 * memory sum fits the cap. Positions shift when steps are dropped, so the current index is moved
 * along with them.
 */
#include "core/history.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace quarlen {

void History::record(std::string name, Snapshot snapshot, PreviewImage thumbnail) {
    if (!steps_.empty()) {
        // Compares with the current step, not the last one, since the new state grew out of it.
        // Only grids at the same position are compared; an equal one takes over the old pointer
        // and its new copy can be freed.
        const Snapshot& before = steps_[current_].snapshot;
        for (std::size_t i = 0; i < snapshot.size() && i < before.size(); ++i)
            if (snapshot[i] && before[i] && snapshot[i]->same_as(*before[i])) snapshot[i] = before[i];
    }
    steps_.push_back({next_number_++, std::move(name), std::move(snapshot), std::move(thumbnail)});
    // Set before dropping, which shifts this index.
    current_ = steps_.size() - 1;
    drop_oldest_over_cap();
}

void History::set_current(std::size_t index) {
    // The index is a position, not Step::number: after three drops, index 0 holds step 4.
    if (index >= steps_.size()) throw std::out_of_range("no such step in the history");
    current_ = index;
}

std::size_t History::stored_bytes() const {
    std::set<const CompressedGrid*> counted;
    std::size_t bytes = 0;
    for (const Step& step : steps_) {
        bytes += step.thumbnail.pixels.size() + step.name.size() + sizeof(Step);
        for (const auto& part : step.snapshot)
            if (part && counted.insert(part.get()).second) bytes += part->stored_bytes();
    }
    return bytes;
}

void History::drop_oldest_over_cap() {
    // The sum is recomputed each time because a dropped step frees only grids no later step
    // shares. The last step stays even when it alone exceeds the cap.
    while (steps_.size() > 1 && stored_bytes() > byte_cap_) {
        steps_.pop_front();
        ++dropped_;
        // If the current step is itself dropped, the oldest one kept becomes current.
        current_ = current_ > 0 ? current_ - 1 : 0;
    }
}

namespace {

// The thumbnail's size for a rows x cols grid, and the mean of the cells each pixel covers.
template <class T>
PreviewImage thumbnail_of(const Grid<T>& grid, double full_scale) {
    if (grid.empty()) return {};
    // A grid of 1000 rows and 4000 columns gives 48 x 12 pixels; the floor of 1 keeps very narrow
    // grids visible.
    const int larger = std::max(grid.rows(), grid.cols());
    const int width = std::max(1, grid.cols() * THUMBNAIL_SIZE / larger);
    const int height = std::max(1, grid.rows() * THUMBNAIL_SIZE / larger);
    PreviewImage picture(width, height, 3);
    for (int y = 0; y < height; ++y) {
        // Grids smaller than the thumbnail repeat cells: with 10 rows and 48 pixels, y = 5 gives
        // r0 = 1 and an end of 1, raised to 2 so that one row is averaged and the divisor is not
        // zero.
        const int r0 = y * grid.rows() / height, r1 = std::max(r0 + 1, (y + 1) * grid.rows() / height);
        for (int x = 0; x < width; ++x) {
            const int c0 = x * grid.cols() / width, c1 = std::max(c0 + 1, (x + 1) * grid.cols() / width);
            double sum = 0.0;
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c) sum += static_cast<double>(grid(r, c));
            const double mean = sum / (static_cast<double>(r1 - r0) * (c1 - c0)) / full_scale;
            // Clamping keeps float heights outside 0 to 1 from overflowing the byte; a mean of 0.5
            // gives 127.
            const auto grey = static_cast<std::uint8_t>(std::clamp(mean, 0.0, 1.0) * 255.0);
            std::uint8_t* pixel = picture.pixel(x, y);
            pixel[0] = pixel[1] = pixel[2] = grey;
        }
    }
    return picture;
}

}  // namespace

PreviewImage history_thumbnail(const Heightmap16& map) { return thumbnail_of(map, 65535.0); }
PreviewImage history_thumbnail(const FloatGrid& grid) { return thumbnail_of(grid, 1.0); }

}  // namespace quarlen
