#pragma once
// Heights in metres from elevation models: the holes where a survey has no data filled from their
// surroundings, and a map's samples as metres.

#include "core/grid.h"

namespace quarlen {

// Fills every NaN cell of `heights` from the cells around it, so that a hole becomes the smooth
// surface stretched over its rim (a solution of Laplace's equation with the known cells held) instead
// of a pit: solved on ever coarser copies of the grid first, where a wide hole is small, then refined
// level by level. Every filled value is a mean of its neighbours, so it lies within the range of the
// heights around its hole; known cells are left exactly as they are. Returns the number of cells
// filled; a grid with no known cell is left as it is (the caller refuses it).
long long fill_no_data(FloatGrid& heights);

// The heights in metres that a map's 0 and 65535 stand for.
struct ElevationRange {
    double lowest_m = 0.0;
    double highest_m = 0.0;

    double span_m() const { return highest_m - lowest_m; }
    // The height in metres of a sample v (0 ... 65535) on this scale.
    double metres_of(double sample) const { return lowest_m + sample / 65535.0 * span_m(); }
};

// The distance between neighbouring cells, in metres.
struct CellSize {
    double x_m = 0.0;  // along a row
    double y_m = 0.0;  // down a column
};

}  // namespace quarlen
