#pragma once
// Exact Euclidean distance transform.

#include <functional>

#include "core/grid.h"

namespace quarlen {

// For every true cell of the mask, the Euclidean distance in cells from its centre to the centre of
// the nearest false cell; 0 for false cells. Cells beyond the grid do not count as false.
// Callers make sure the mask has a false cell; without one every cell gets +infinity.
DoubleGrid distance_to_zero(const BoolMask& mask);

// Called with a row index and that row's distances, one call per row, from several threads at once.
using DistanceRowFn = std::function<void(int row, const double* distances)>;

// The same distances where they are below `limit`, handed over row by row; every other true cell gets
// a value not below `limit` (+infinity, or its true distance), false cells 0. For a small limit only
// the offsets closer than it are looked at, which is much cheaper than the whole transform; for a larger
// one the whole transform hands each row over as soon as it is done. No grid of distances is made.
void distances_below_by_rows(const BoolMask& mask, double limit, const DistanceRowFn& row);

// True when the mask has at least one false cell (so that distance_to_zero is defined).
bool has_false_cell(const BoolMask& mask);

}  // namespace quarlen
