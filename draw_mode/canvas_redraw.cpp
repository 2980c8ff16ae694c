#include "draw_mode/canvas_redraw.h"

#include <algorithm>

#include "core/conversions.h"
#include "core/grid_region.h"

namespace quarlen::draw {

void CanvasRedraw::prepare(const FloatGrid& overlay, int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (!plan_ || plan_->in_width() != overlay.cols() || plan_->in_height() != overlay.rows() ||
        plan_->out_width() != width || plan_->out_height() != height)
        plan_.emplace(overlay.cols(), overlay.rows(), width, height);
}

void CanvasRedraw::redraw(const FloatGrid& overlay, int width, int height, QImage& picture) {
    prepare(overlay, width, height);
    // to_gray8 clamps to [0, 255], which is the clip of the overlay to [0, 1] followed by x 255.
    grey_ = to_gray8(overlay);
    plan_->run(grey_, resampled_);
    if (picture.width() != resampled_.width || picture.height() != resampled_.height ||
        picture.format() != QImage::Format_RGB32)
        picture = QImage(resampled_.width, resampled_.height, QImage::Format_RGB32);
    copy_rows(0, resampled_.height, picture);
    drawn_into_ = picture.constBits();
}

std::pair<int, int> CanvasRedraw::redraw_rows(const FloatGrid& overlay, int row_begin, int row_end, int width,
                                              int height, QImage& picture) {
    const bool same_size = plan_ && plan_->out_width() == std::max(width, 1) &&
                           plan_->out_height() == std::max(height, 1) && grey_.same_shape(overlay) &&
                           picture.size() == QSize(resampled_.width, resampled_.height);
    // A picture that was replaced or copied (detached) since the last redraw is drawn whole.
    if (!same_size || picture.constBits() != drawn_into_) {
        redraw(overlay, width, height, picture);
        return {0, picture.height()};
    }
    row_begin = std::clamp(row_begin, 0, overlay.rows());
    row_end = std::clamp(row_end, row_begin, overlay.rows());
    if (row_begin == row_end) return {0, 0};
    const CellRect rows{row_begin, row_end, 0, overlay.cols()};
    paste(grey_, to_gray8(crop(overlay, rows)), row_begin, 0);
    const auto [first, last] = plan_->update_rows(grey_, row_begin, row_end, resampled_);
    copy_rows(first, last, picture);
    drawn_into_ = picture.constBits();
    return {first, last};
}

// The plan's RGB rows (R = G = B) into the picture as opaque RGB32 pixels.
void CanvasRedraw::copy_rows(int first, int last, QImage& picture) const {
    const int width = resampled_.width;
    for (int y = first; y < last; ++y) {
        const std::uint8_t* src = resampled_.pixel(0, y);
        auto* dst = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned g = src[3 * x];
            dst[x] = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
    }
}

}  // namespace quarlen::draw
