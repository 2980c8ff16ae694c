/*
 * Converts a 16-bit height map into a terrain in metres and back, and finds the land cells that
 * touch the sea. The scale is fixed on the way in: cell size, top and sea level are set together
 * with the heights, and the way back divides by that same top, so changing it in between rescales
 * the whole map. Both conversions work cell by cell in parallel ranges, while the coast search is
 * a serial scan.
 */
#include "erosion/terrain.h"
#include "erosion/internal/parallel.h"

#include <cmath>
#include <cstdint>

namespace quarlen::erosion {

ErosionTerrain terrain_from_map(const Heightmap16& map, double world_size_km, double height_range_m, double sea_level) {
    if (map.empty()) throw std::invalid_argument("erosion needs a map with at least one cell");
    // The finite test also turns away NaN and infinity, which would otherwise spread into every
    // height or distance.
    if (!(std::isfinite(world_size_km) && world_size_km > 0))
        throw std::invalid_argument("the world size must be a positive number of kilometres");
    if (!(std::isfinite(height_range_m) && height_range_m > 0))
        throw std::invalid_argument("the height range must be a positive number of metres");
    if (!(std::isfinite(sea_level) && sea_level >= 0 && sea_level <= 1))
        throw std::invalid_argument("the sea level must lie between 0 and 1");
    ErosionTerrain terrain;
    // Cells are square and the world size spans the columns: 100 km over 1000 columns gives 100 m,
    // whatever the number of rows.
    terrain.cell_m = world_size_km * 1000.0 / map.cols();
    terrain.top_m = static_cast<float>(height_range_m);
    // The sea level arrives as a fraction of the range: 0.25 of 2000 m is stored as 500 m.
    terrain.sea_level_m = static_cast<float>(sea_level * height_range_m);
    terrain.height = FloatGrid::uninitialized(map.rows(), map.cols());
    // Sample 65535 lands on the top of the range, hence 65535 steps and not 65536.
    const double metres_per_sample = height_range_m / 65535.0;
    const std::uint16_t* in = map.data();
    float* out = terrain.height.data();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(map.size());
    parallel_for(n, WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t i = begin; i < end; ++i) out[i] = static_cast<float>(in[i] * metres_per_sample);
    });
    return terrain;
}

Heightmap16 terrain_to_map(const ErosionTerrain& terrain) {
    Heightmap16 map = Heightmap16::uninitialized(terrain.rows(), terrain.cols());
    const double samples_per_metre = 65535.0 / static_cast<double>(terrain.top_m);
    const float* in = terrain.height.data();
    std::uint16_t* out = map.data();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(map.size());
    parallel_for(n, 2 * WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t i = begin; i < end; ++i) {
            // Rounds to the nearest sample, since a float height can lie a hair below the sample
            // it came from and plain truncation would then lose one step.
            double v = std::nearbyint(static_cast<double>(in[i]) * samples_per_metre);
            v = v > 0.0 ? v : 0.0;  // NaN never reaches here; written so that the loop vectorises
            // Both limits must come before the cast, because converting a double outside the
            // 16-bit range is undefined.
            v = v < 65535.0 ? v : 65535.0;
            out[i] = static_cast<std::uint16_t>(v);
        }
    });
    return map;
}

// Diagonal contact counts as coast. The result holds row-major cell indices in ascending order,
// each once, and is empty when no land touches sea.
std::vector<std::int32_t> coast_cells(const ErosionTerrain& terrain) {
    const int rows = terrain.rows(), cols = terrain.cols();
    const FloatGrid& h = terrain.height;
    std::vector<std::int32_t> coast;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (terrain.is_sea(h(r, c))) continue;
            bool by_sea = false;
            // The break below leaves only the inner loop, so the flag is tested here to end the
            // outer one too.
            for (int dr = -1; dr <= 1 && !by_sea; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int nr = r + dr, nc = c + dc;
                    // Beyond the map counts as no sea, so land on the edge is coast only if a
                    // neighbour inside the map is sea.
                    if (nr < 0 || nc < 0 || nr >= rows || nc >= cols) continue;
                    if (terrain.is_sea(h(nr, nc))) {
                        by_sea = true;
                        break;
                    }
                }
            // Widened before multiplying so that the product is not computed in int; row 2, column
            // 5 of a map 100 wide gives 205.
            if (by_sea) coast.push_back(static_cast<std::int32_t>(static_cast<std::ptrdiff_t>(r) * cols + c));
        }
    return coast;
}

}  // namespace quarlen::erosion
