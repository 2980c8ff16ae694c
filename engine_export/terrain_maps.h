#pragma once
// Pictures made from a heightmap for texturing it in an engine: the tangent-space normal map and the
// weight masks (slope and height bands). Each is the map's size, cell for cell.

#include <array>

#include "core/grid.h"

namespace quarlen::engine {

// What a map's samples measure: the distance between neighbouring cells and the height in metres from
// sample 0 to sample 65535.
struct SurfaceScale {
    double cell_m = 1.0;
    double height_range_m = 512.0;
};

// The tangent-space normal of the surface at each cell, from its slope (central differences, one-sided
// at the edges), as an 8-bit RGB picture: red is the normal's x (towards higher columns), blue its z
// (up from the surface), green its y: towards the top of the picture (OpenGL, "Y+") or, with
// `green_down`, towards its bottom (DirectX, "Y-"). A component n is stored as round((n + 1) * 127.5),
// so flat ground is (128, 128, 255).
ColorImage normal_map(const Heightmap16& map, SurfaceScale scale, bool green_down);

// The steepness of the ground at each cell: its angle from the horizontal, 0 for flat ground rising
// linearly to 255 for a vertical face (angle = value * 90 / 255 degrees).
Gray8Grid slope_mask(const Heightmap16& map, SurfaceScale scale);

// Four weight masks over the map's heights, lowest band first (low ground, middle ground, high ground,
// tops): band k is 255 at k / 3 of the way from the map's lowest sample to its highest and falls
// linearly to 0 a third of the way either side, so at every cell the two bands it lies between add up
// to exactly 255.
inline constexpr int HEIGHT_BANDS = 4;
std::array<Gray8Grid, HEIGHT_BANDS> height_band_masks(const Heightmap16& map);

// A weight grid (0 ... 1, clamped; an erosion's flow, wear or deposition) as an 8-bit mask of
// size x size, resampled with resize_lanczos, its rows reversed when `flip_y`.
Gray8Grid weight_mask(const FloatGrid& weights, int size, bool flip_y);

}  // namespace quarlen::engine
