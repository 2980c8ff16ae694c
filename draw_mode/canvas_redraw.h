#pragma once
// The picture on the draw window's canvas: the overlay as 8-bit grey, stretched over the canvas with
// Lanczos resampling. The resampling plan and buffers are kept for the current canvas size, so that a
// redraw after a brush stamp recomputes only the picture rows that the stamp's overlay rows reach.

#include <QImage>
#include <optional>
#include <utility>

#include "core/grid.h"
#include "core/resample.h"

namespace quarlen::draw {

class CanvasRedraw {
public:
    // Draws the whole overlay into `picture`, which becomes width x height (RGB32, grey), stretched
    // without keeping the aspect ratio. Sizes below 1 count as 1.
    void redraw(const FloatGrid& overlay, int width, int height, QImage& picture);

    // After overlay rows [row_begin, row_end) changed since the last redraw into `picture`: recomputes
    // the picture rows that they reach and returns that range [first, last). Gives the same pixels as
    // redraw(); falls back to it (and returns every row) when the size or the picture changed.
    std::pair<int, int> redraw_rows(const FloatGrid& overlay, int row_begin, int row_end, int width, int height,
                                    QImage& picture);

private:
    void prepare(const FloatGrid& overlay, int width, int height);
    void copy_rows(int first, int last, QImage& picture) const;

    std::optional<LanczosPlan> plan_;    // for the current overlay and canvas sizes
    Gray8Grid grey_;                     // the overlay as 8-bit grey
    ColorImage resampled_;               // the plan's output at the canvas size
    const uchar* drawn_into_ = nullptr;  // the picture buffer the last redraw filled
};

}  // namespace quarlen::draw
