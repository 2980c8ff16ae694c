#pragma once
// Fitting a picture into a pane.

#include <optional>

namespace quarlen {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The displayed size of an image_w x image_h picture in a pane_w x pane_h pane, aspect kept:
// ratio = min(pane_w / image_w, pane_h / image_h[, cap]) with a quotient over a zero image side
// counting as 1; each side is max(1, int(side x ratio)).
PixelSize fit_preview(int image_w, int image_h, int pane_w, int pane_h, std::optional<double> cap = std::nullopt);

}  // namespace quarlen
