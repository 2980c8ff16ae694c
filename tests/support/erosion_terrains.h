#pragma once
// Small terrains in world units for the erosion tests, and the volume of their land.

#include <functional>

#include "erosion/terrain.h"

namespace quarlen::test {

struct TerrainWorld {
    double cell_m;      // width of a cell
    float sea_level_m;  // cells at or below are sea
    float top_m;        // the top of the height scale
};

// A rows x cols terrain with the heights height(row, column), in metres.
inline erosion::ErosionTerrain terrain_of(int rows, int cols, const std::function<float(int, int)>& height,
                                          const TerrainWorld& world) {
    erosion::ErosionTerrain t;
    t.height = FloatGrid(rows, cols);
    t.cell_m = world.cell_m;
    t.sea_level_m = world.sea_level_m;
    t.top_m = world.top_m;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) t.height(r, c) = height(r, c);
    return t;
}

// The volume of the land above the bottom of the scale, in cubic metres.
inline double land_volume(const erosion::ErosionTerrain& t) {
    double sum = 0;
    for (const float h : t.height)
        if (h > t.sea_level_m) sum += h;
    return sum * t.cell_m * t.cell_m;
}

}  // namespace quarlen::test
