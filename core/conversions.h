#pragma once
// The conversions between the stored 16-bit map, normalised grids and 8-bit grey.

#include "core/grid.h"

namespace quarlen {

// Each sample as float divided by 65535.0f (a correctly rounded division): 0 -> 0.0, 65535 -> 1.0.
FloatGrid normalize16(const Heightmap16& map);

// x 65535 in the grid's own precision, clamped to [0, 65535], fraction discarded.
Heightmap16 quantize16_trunc(const FloatGrid& grid);
Heightmap16 quantize16_trunc(const DoubleGrid& grid);

// x 65535 in the grid's own precision, clamped, rounded to nearest with ties to even.
Heightmap16 quantize16_round(const FloatGrid& grid);
Heightmap16 quantize16_round(const DoubleGrid& grid);

// Shift left by 8: 255 becomes 65280, not 65535.
Heightmap16 widen8to16(const Gray8Grid& grey);

// x 255 in the grid's own precision, clamped to [0, 255], fraction discarded.
Gray8Grid to_gray8(const FloatGrid& grid);
Gray8Grid to_gray8(const DoubleGrid& grid);

// to_gray8 of the grid as an RGB image with R = G = B (width = cols, height = rows).
PreviewImage grey_preview(const FloatGrid& grid);
PreviewImage grey_preview(const DoubleGrid& grid);
PreviewImage grey_to_rgb(const Gray8Grid& grey);

}  // namespace quarlen
