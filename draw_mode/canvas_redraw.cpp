/*
 * Builds the canvas picture in stages: the overlay is quantised at its own size, shaded if the
 * style is relief, resampled to the canvas size and packed into the QImage. A full redraw fills
 * the current style's stages and remembers the address of the picture's buffer. A row update then
 * patches the kept stages, so they must still match the overlay outside the rows it is given. If
 * the sizes, the pixel ratio or that address differ, it falls back to the full redraw.
 */
#include "draw_mode/canvas_redraw.h"

#include <algorithm>

#include "core/conversions.h"
#include "core/grid_region.h"

namespace quarlen::draw {

void CanvasRedraw::set_style(render::PreviewStyle style, const render::ReliefOptions& options) {
    // Comes before any member is assigned, so an exception here would leave the current style in
    // place.
    render::validate(options);
    style_ = style;
    relief_options_ = options;
    drawn_into_ = nullptr;  // the picture shown is of the other style: draw it whole
}

void CanvasRedraw::prepare(const FloatGrid& overlay, int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The plan depends on these four sizes alone, so strokes on an unchanged canvas reuse it.
    if (!plan_ || plan_->in_width() != overlay.cols() || plan_->in_height() != overlay.rows() ||
        plan_->out_width() != width || plan_->out_height() != height)
        plan_.emplace(overlay.cols(), overlay.rows(), width, height);
}

void CanvasRedraw::redraw(const FloatGrid& overlay, int width, int height, QImage& picture, double device_pixel_ratio) {
    prepare(overlay, width, height);
    // Only the current style's buffers are refreshed; the other style's go stale, so a change of
    // style needs a whole redraw before rows can be patched.
    if (style_ == render::PreviewStyle::relief) {
        // quantize16_round clamps, which is the clip of the overlay to [0, 1].
        terrain_ = quantize16_round(overlay);
        relief_ = render::render_relief(terrain_, relief_options_);
        plan_->run(relief_, resampled_);
    } else {
        // to_gray8 clamps to [0, 255], which is the clip of the overlay to [0, 1] followed by x 255.
        grey_ = to_gray8(overlay);
        plan_->run(grey_, resampled_);
    }
    if (picture.width() != resampled_.width || picture.height() != resampled_.height ||
        picture.format() != QImage::Format_RGB32)
        picture = QImage(resampled_.width, resampled_.height, QImage::Format_RGB32);
    // A newly created QImage has a ratio of 1, so this must follow the allocation above.
    if (picture.devicePixelRatio() != device_pixel_ratio) picture.setDevicePixelRatio(device_pixel_ratio);
    copy_rows(0, resampled_.height, picture);
    // Read after copy_rows, because scanLine detaches a shared image and so can move its buffer;
    // constBits itself never detaches.
    drawn_into_ = picture.constBits();
}

std::pair<int, int> CanvasRedraw::redraw_rows(const FloatGrid& overlay, int row_begin, int row_end, int width,
                                              int height, QImage& picture, double device_pixel_ratio) {
    const bool relief = style_ == render::PreviewStyle::relief;
    const bool same_size = plan_ && plan_->out_width() == std::max(width, 1) &&
                           plan_->out_height() == std::max(height, 1) &&
                           (relief ? terrain_.same_shape(overlay) : grey_.same_shape(overlay)) &&
                           picture.size() == QSize(resampled_.width, resampled_.height) &&
                           picture.devicePixelRatio() == device_pixel_ratio;
    // A picture that was replaced or copied (detached) since the last redraw is drawn whole.
    if (!same_size || picture.constBits() != drawn_into_) {
        redraw(overlay, width, height, picture, device_pixel_ratio);
        return {0, picture.height()};
    }
    row_begin = std::clamp(row_begin, 0, overlay.rows());
    // Using the clamped row_begin as lower bound turns a reversed range into an empty one. With
    // 800 rows, -5 to 10 becomes 0 to 10, and 810 to 820 becomes the empty 800 to 800.
    row_end = std::clamp(row_end, row_begin, overlay.rows());
    if (row_begin == row_end) return {0, 0};
    const auto [first, last] =
        relief ? resample_relief_rows(overlay, row_begin, row_end) : resample_grey_rows(overlay, row_begin, row_end);
    copy_rows(first, last, picture);
    drawn_into_ = picture.constBits();
    return {first, last};
}

std::pair<int, int> CanvasRedraw::resample_grey_rows(const FloatGrid& overlay, int row_begin, int row_end) {
    const CellRect rows{row_begin, row_end, 0, overlay.cols()};
    paste(grey_, to_gray8(crop(overlay, rows)), row_begin, 0);
    return plan_->update_rows(grey_, row_begin, row_end, resampled_);
}

// A cell's light depends on its neighbours: the relief changes one row beyond the changed rows.
std::pair<int, int> CanvasRedraw::resample_relief_rows(const FloatGrid& overlay, int row_begin, int row_end) {
    const CellRect rows{row_begin, row_end, 0, overlay.cols()};
    // The terrain is patched first, since the shading below reads it.
    paste(terrain_, quantize16_round(crop(overlay, rows)), row_begin, 0);
    // Changed rows [10, 15) are shaded as [9, 16), and this wider range also goes to the
    // resampler; at the overlay's borders it is cut off.
    const int shaded_begin = std::max(row_begin - 1, 0);
    const int shaded_end = std::min(row_end + 1, overlay.rows());
    render::render_relief_rows(terrain_, shaded_begin, shaded_end, relief_options_, relief_);
    return plan_->update_rows(relief_, shaded_begin, shaded_end, resampled_);
}

// The plan's RGB rows into the picture as opaque RGB32 pixels.
void CanvasRedraw::copy_rows(int first, int last, QImage& picture) const {
    const int width = resampled_.width;
    for (int y = first; y < last; ++y) {
        const std::uint8_t* src = resampled_.pixel(0, y);
        auto* dst = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = src + 3 * x;
            // QRgb holds alpha, red, green and blue from the highest byte down: the bytes 255,
            // 128, 0 become 0xFFFF8000.
            dst[x] = 0xFF000000u | (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | unsigned(p[2]);
        }
    }
}

}  // namespace quarlen::draw
