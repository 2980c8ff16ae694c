#pragma once
// The picture on the draw window's canvas: the overlay as 8-bit grey, or as shaded relief, stretched
// over the canvas with Lanczos resampling. The resampling plan and buffers are kept for the current
// canvas size, so that a redraw after a brush stamp recomputes only the picture rows that the stamp's
// overlay rows reach.

#include <QImage>
#include <optional>
#include <utility>

#include "core/grid.h"
#include "core/resample.h"
#include "render/relief.h"

namespace quarlen::draw {

class CanvasRedraw {
public:
    // The picture drawn from now on: the grey overlay (the default) or the relief of the overlay's
    // terrain with `options`. The next redraw_rows draws the whole picture.
    void set_style(render::PreviewStyle style, const render::ReliefOptions& options = {});
    render::PreviewStyle style() const { return style_; }

    // Draws the whole overlay into `picture`, which becomes width x height device pixels (RGB32) at
    // `device_pixel_ratio` device pixels per canvas pixel, stretched without keeping the aspect ratio.
    // Sizes below 1 count as 1.
    void redraw(const FloatGrid& overlay, int width, int height, QImage& picture, double device_pixel_ratio = 1.0);

    // After overlay rows [row_begin, row_end) changed since the last redraw into `picture`: recomputes
    // the picture rows that they reach and returns that range [first, last) of device pixel rows. Gives
    // the same pixels as redraw(); falls back to it (and returns every row) when the size, the ratio or
    // the picture changed.
    std::pair<int, int> redraw_rows(const FloatGrid& overlay, int row_begin, int row_end, int width, int height,
                                    QImage& picture, double device_pixel_ratio = 1.0);

private:
    void prepare(const FloatGrid& overlay, int width, int height);
    std::pair<int, int> resample_grey_rows(const FloatGrid& overlay, int row_begin, int row_end);
    std::pair<int, int> resample_relief_rows(const FloatGrid& overlay, int row_begin, int row_end);
    void copy_rows(int first, int last, QImage& picture) const;

    render::PreviewStyle style_ = render::PreviewStyle::grey;
    render::ReliefOptions relief_options_;
    std::optional<LanczosPlan> plan_;    // for the current overlay and canvas sizes
    Gray8Grid grey_;                     // grey style: the overlay as 8-bit grey
    Heightmap16 terrain_;                // relief style: the overlay as a 16-bit map ...
    PreviewImage relief_;                // ... and its relief, both at the overlay's size
    ColorImage resampled_;               // the plan's output at the canvas size
    const uchar* drawn_into_ = nullptr;  // the picture buffer the last redraw filled
};

}  // namespace quarlen::draw
