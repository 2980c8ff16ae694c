/*
 * Scales a picture by its tighter side, then centres the resulting size in the pane.
 */
#include "core/preview.h"

#include <algorithm>

namespace quarlen {

PixelSize fit_preview(int image_w, int image_h, int pane_w, int pane_h, std::optional<double> cap) {
    const double rx = image_w == 0 ? 1.0 : double(pane_w) / image_w;
    const double ry = image_h == 0 ? 1.0 : double(pane_h) / image_h;
    double ratio = std::min(rx, ry);
    if (cap) ratio = std::min(ratio, *cap);
    // 1000 x 2 in a 100 x 100 pane gives 100 x 1: height 0.2 truncates to 0, then rises to 1.
    return {std::max(1, static_cast<int>(image_w * ratio)), std::max(1, static_cast<int>(image_h * ratio))};
}

PixelRect fitted_placement(int image_w, int image_h, int pane_w, int pane_h, std::optional<double> cap) {
    const PixelSize size = fit_preview(image_w, image_h, pane_w, pane_h, cap);
    // An odd spare pixel falls right or below: height 25 in 50 gives y = 12.
    return {(pane_w - size.width) / 2, (pane_h - size.height) / 2, size.width, size.height};
}

}  // namespace quarlen
