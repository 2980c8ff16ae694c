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

// A rectangle of pixels: its top-left pixel and its size.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Where the windows show a fitted picture in its pane: at the size fit_preview gives, centred, its
// top-left pixel at ((pane_w - width) / 2, (pane_h - height) / 2) in whole pixels.
PixelRect fitted_placement(int image_w, int image_h, int pane_w, int pane_h, std::optional<double> cap = std::nullopt);

}  // namespace quarlen
