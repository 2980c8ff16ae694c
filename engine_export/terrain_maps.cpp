/*
 * Turns a heightmap, or a grid of float weights, into 8-bit pictures for texturing. The normal map
 * and the slope mask share one gradient helper and need the scale in metres; the height bands
 * depend only on where a sample lies between the map's extremes. These three split their rows with
 * parallel_for and write each cell from unchanged input, so the order of the rows does not matter.
 */
#include "engine_export/terrain_maps.h"

#include <algorithm>
#include <cmath>

#include "core/parallel.h"
#include "core/resample.h"

namespace quarlen::engine {
namespace {

// The slope of the surface at (r, c) in metres per metre: along the columns (x) and down the rows.
struct Gradient {
    double along_x;
    double down_rows;
};

// Neighbours are clamped to the map and the difference is divided by the distance really spanned,
// two cells inside and one at an edge. Samples 100 and 300 either side, 2 m cells and 0.01 m a
// sample give 200 / 4 * 0.01 = 0.5. A map one cell across gets 0.
Gradient gradient_at(const Heightmap16& map, int r, int c, double metres_per_sample, double cell_m) {
    const int c0 = std::max(c - 1, 0), c1 = std::min(c + 1, map.cols() - 1);
    const int r0 = std::max(r - 1, 0), r1 = std::min(r + 1, map.rows() - 1);
    const double dx = c1 > c0 ? (double(map(r, c1)) - double(map(r, c0))) / ((c1 - c0) * cell_m) : 0.0;
    const double dy = r1 > r0 ? (double(map(r1, c)) - double(map(r0, c))) / ((r1 - r0) * cell_m) : 0.0;
    return {dx * metres_per_sample, dy * metres_per_sample};
}

std::uint8_t unit_to_byte(double n) { return static_cast<std::uint8_t>(std::lround((n + 1.0) * 127.5)); }

}  // namespace

ColorImage normal_map(const Heightmap16& map, SurfaceScale scale, bool green_down) {
    ColorImage picture(map.cols(), map.rows(), 3);
    const double metres_per_sample = scale.height_range_m / 65535.0;
    // A gradient, a square root, three divisions and roundings: some ten plain per-cell passes a cell.
    parallel_for(map.rows(), 10 * WORK_PER_CELL * map.cols(), [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (int r = static_cast<int>(r0); r < r1; ++r) {
            for (int c = 0; c < map.cols(); ++c) {
                const Gradient g = gradient_at(map, r, c, metres_per_sample, scale.cell_m);
                // The normal of z = h(x, y) is (-dh/dx, -dh/dy, 1); "up the picture" is against the rows.
                const double nx = -g.along_x, ny_up = g.down_rows, nz = 1.0;
                // With nz fixed at 1 the length is at least 1, so the divisions below never meet a
                // zero.
                const double length = std::sqrt(nx * nx + ny_up * ny_up + nz * nz);
                std::uint8_t* p = picture.pixel(c, r);
                p[0] = unit_to_byte(nx / length);
                p[1] = unit_to_byte((green_down ? -ny_up : ny_up) / length);
                p[2] = unit_to_byte(nz / length);
            }
        }
    });
    return picture;
}

Gray8Grid slope_mask(const Heightmap16& map, SurfaceScale scale) {
    Gray8Grid mask = Gray8Grid::uninitialized(map.rows(), map.cols());
    const double metres_per_sample = scale.height_range_m / 65535.0;
    constexpr double DEGREES = 180.0 / M_PI;
    // A gradient, a hypotenuse and an arc tangent: some twenty plain per-cell passes a cell.
    parallel_for(map.rows(), 20 * WORK_PER_CELL * map.cols(), [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (int r = static_cast<int>(r0); r < r1; ++r) {
            for (int c = 0; c < map.cols(); ++c) {
                const Gradient g = gradient_at(map, r, c, metres_per_sample, scale.cell_m);
                // The arc tangent of a length lies between 0 and 90 degrees, so the result fits a
                // byte: 30 degrees is stored as 85.
                const double angle = std::atan(std::hypot(g.along_x, g.down_rows)) * DEGREES;
                mask(r, c) = static_cast<std::uint8_t>(std::lround(angle / 90.0 * 255.0));
            }
        }
    });
    return mask;
}

std::array<Gray8Grid, HEIGHT_BANDS> height_band_masks(const Heightmap16& map) {
    std::array<Gray8Grid, HEIGHT_BANDS> bands;
    for (Gray8Grid& band : bands) band = Gray8Grid(map.rows(), map.cols(), 0);
    constexpr int STEPS = HEIGHT_BANDS - 1;
    const auto [lo, hi] = std::minmax_element(map.begin(), map.end());
    const double lowest = map.empty() ? 0.0 : *lo;
    // On a flat map a span of 1 avoids dividing by 0 and leaves t at 0, all weight in the lowest
    // band. An empty map has no extremes to read.
    const double span = map.empty() || *hi == *lo ? 1.0 : double(*hi) - lowest;
    parallel_for(map.rows(), 4 * WORK_PER_CELL * map.cols(), [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (int r = static_cast<int>(r0); r < r1; ++r) {
            for (int c = 0; c < map.cols(); ++c) {
                const double t = (map(r, c) - lowest) / span * STEPS;
                // The highest sample has t = 3. The cap pairs it with bands 2 and 3, all weight on
                // 3; without it, lower + 1 would pass the last band.
                const int lower = std::min(static_cast<int>(t), STEPS - 1);
                const auto upper_weight = static_cast<std::uint8_t>(std::lround((t - lower) * 255.0));
                bands[lower](r, c) = static_cast<std::uint8_t>(255 - upper_weight);
                bands[lower + 1](r, c) = upper_weight;
            }
        }
    });
    return bands;
}

Gray8Grid weight_mask(const FloatGrid& weights, int size, bool flip_y) {
    Gray8Grid bytes = Gray8Grid::uninitialized(weights.rows(), weights.cols());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // clamp lets NaN through and lround has no defined result for it, so NaN becomes 0 first.
        const float w = std::isnan(weights[i]) ? 0.0f : std::clamp(weights[i], 0.0f, 1.0f);
        bytes[i] = static_cast<std::uint8_t>(std::lround(double(w) * 255.0));
    }
    Gray8Grid mask = resize_lanczos(bytes, size, size);
    // Each row in the upper half swaps with its mirror; the middle row of an odd size stays.
    if (flip_y)
        for (int r = 0; r < size / 2; ++r) std::swap_ranges(mask.row(r), mask.row(r) + size, mask.row(size - 1 - r));
    return mask;
}

}  // namespace quarlen::engine
