#include "draw_mode/terrain_synthesis.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/blur.h"
#include "core/distance.h"
#include "core/grid_region.h"
#include "core/parallel.h"

namespace quarlen::draw {
namespace {

// Weight of the edge fade for each whole-cell distance to the nearest raster edge, in double precision:
// rising linearly from 0 at the edge to 1 at edge_fade_width cells (a width below 1 counts as 1).
std::vector<double> edge_fade_weights(int max_distance, int edge_fade_width) {
    const double width = std::max(double(edge_fade_width), 1.0);
    std::vector<double> weights(static_cast<std::size_t>(max_distance) + 1);
    for (int d = 0; d <= max_distance; ++d) weights[d] = std::clamp(d / width, 0.0, 1.0);
    return weights;
}

// Where land was found by raise_land: how many cells and the rectangle around them.
struct LandExtent {
    std::ptrdiff_t cells = 0;
    CellRect box;
};

// The intensity grid's land cells raised in proportion to their intensity, intensity 1 to
// LAND_HEIGHT_FACTOR of highland_max (in the input's precision); also fills the water mask (1 = water)
// and the land mask as 1.0 / 0.0 floats.
template <class T>
LandExtent raise_land(const Grid<T>& input, double highland_max, FloatGrid& terrain, BoolMask& water,
                      FloatGrid& land_weight) {
    const T height = static_cast<T>(highland_max);
    const T factor = static_cast<T>(LAND_HEIGHT_FACTOR);
    const int rows = input.rows(), cols = input.cols();
    const auto rows_extent = [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        LandExtent extent{0, CellRect{rows, 0, cols, 0}};
        for (int r = static_cast<int>(r0); r < r1; ++r) {
            const T* in = input.row(r);
            float* t = terrain.row(r);
            std::uint8_t* w = water.row(r);
            float* lw = land_weight.row(r);
            int first = cols, last = -1;
            for (int c = 0; c < cols; ++c) {
                const bool land = in[c] > T(0);
                w[c] = land ? 0 : 1;
                lw[c] = land ? 1.0f : 0.0f;
                t[c] = land ? static_cast<float>(in[c] * height * factor) : 0.0f;
                if (land) {
                    first = std::min(first, c);
                    last = c;
                }
            }
            if (last >= 0) {
                extent.cells += std::count(w, w + cols, 0);
                extent.box = {std::min(extent.box.row0, r), std::max(extent.box.row1, r + 1),
                              std::min(extent.box.col0, first), std::max(extent.box.col1, last + 1)};
            }
        }
        return extent;
    };
    const auto joined = [](const LandExtent& a, const LandExtent& b) {
        return LandExtent{a.cells + b.cells,
                          CellRect{std::min(a.box.row0, b.box.row0), std::max(a.box.row1, b.box.row1),
                                   std::min(a.box.col0, b.box.col0), std::max(a.box.col1, b.box.col1)}};
    };
    // No land leaves the rectangle at {rows, 0, cols, 0}.
    return parallel_reduce(rows, 3 * WORK_PER_CELL * cols, LandExtent{0, CellRect{rows, 0, cols, 0}}, rows_extent,
                           joined);
}

// The small-hill noise, scaled to small_hill_noise of highland_max and blurred by NOISE_SIGMA, on the
// cells of `box`, as a grid of the box's size; only the part of the noise that reaches the box is scaled.
DoubleGrid blurred_hill_noise(const DoubleGrid& noise, const TerrainSettings& s, const CellRect& box) {
    const CellRect reach = grown(box, gaussian_radius(NOISE_SIGMA), noise.rows(), noise.cols());
    DoubleGrid scaled = crop(noise, reach);
    parallel_for(static_cast<std::ptrdiff_t>(scaled.size()), WORK_PER_CELL,
                 [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
                     for (std::ptrdiff_t i = begin; i < end; ++i)
                         scaled[i] = scaled[i] * s.small_hill_noise * s.highland_max;
                 });
    const CellRect inner{box.row0 - reach.row0, box.row1 - reach.row0, box.col0 - reach.col0, box.col1 - reach.col0};
    return blur_within(scaled, NOISE_SIGMA, inner);
}

// Small hills: the blurred noise (given on the cells of `box`) added to the land cells only.
void add_small_hills(FloatGrid& terrain, const BoolMask& water, const DoubleGrid& hills, const CellRect& box) {
    parallel_for(box.rows(), WORK_PER_CELL * box.cols(), [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (int r = static_cast<int>(r0); r < r1; ++r) {
            float* t = terrain.row(box.row0 + r) + box.col0;
            const std::uint8_t* w = water.row(box.row0 + r) + box.col0;
            const double* h = hills.row(r);
            for (int c = 0; c < box.cols(); ++c)
                if (!w[c]) t[c] = static_cast<float>(double(t[c]) + h[c]);
        }
    });
}

// The rim: water cells within beach_width of the coast take the land heights blurred across it, weighted
// by their distance from the coast over the band's width. `distance` covers the rectangle `band`,
// which holds every cell within beach_width of the land.
void add_coast_rim(FloatGrid& terrain, const DoubleGrid& distance, const CellRect& band, int beach_width) {
    // Water cells hold 0.0 at this point, so the terrain already equals terrain x land mask.
    const FloatGrid edge_height = blur_within(terrain, RIM_SIGMA, band);
    const double width = beach_width;
    const double divisor = std::max(width, 1.0);
    parallel_for(band.rows(), WORK_PER_CELL * band.cols(), [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (int r = static_cast<int>(r0); r < r1; ++r) {
            float* t = terrain.row(band.row0 + r) + band.col0;
            const double* d = distance.row(r);
            const float* e = edge_height.row(r);
            for (int c = 0; c < band.cols(); ++c)
                if (d[c] > 0.0 && d[c] <= width)
                    t[c] = static_cast<float>(static_cast<double>(e[c]) * (d[c] / divisor));
        }
    });
}

// Coast feathering, edge fade and the final clip in one pass.
void feather_fade_and_clip(FloatGrid& terrain, const FloatGrid& feathered_mask, int edge_fade_width,
                           double highland_max) {
    const int rows = terrain.rows(), cols = terrain.cols();
    const std::vector<double> fade = edge_fade_weights(std::max(rows, cols) / 2, edge_fade_width);
    const float top = static_cast<float>(highland_max);
    parallel_for(rows, 2 * WORK_PER_CELL * cols, [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (int r = static_cast<int>(r0); r < r1; ++r) {
            const int row_distance = std::min(r, rows - 1 - r);
            float* t = terrain.row(r);
            const float* f = feathered_mask.row(r);
            for (int c = 0; c < cols; ++c) {
                const int distance = std::min(row_distance, std::min(c, cols - 1 - c));
                const float feathered = t[c] * f[c];
                const float faded = static_cast<float>(double(feathered) * fade[distance]);
                t[c] = std::min(std::max(faded, 0.0f), top);
            }
        }
    });
}

// Every step works on the whole grid as described in the header; blurs and the distance field are
// computed only over the rectangles where their results can matter (around the land, and the land
// with its beach band), which gives the same values as over the whole grid.
template <class T>
FloatGrid generate_terrain_impl(const Grid<T>& input, const TerrainSettings& s, Rng& rng, double smooth_sigma) {
    const int rows = input.rows(), cols = input.cols();
    FloatGrid terrain(rows, cols, 0.0f);
    BoolMask water(rows, cols);
    FloatGrid land_weight(rows, cols);
    const LandExtent land = raise_land(input, s.highland_max, terrain, water, land_weight);
    if (land.cells == 0) return terrain;  // no land: all 0, and no random numbers drawn

    // With land and water both present some water cell touches the land at distance 1, so the band
    // is non-empty exactly when beach_width >= 1; a narrower band never holds a water cell.
    const bool has_water = land.cells < static_cast<std::ptrdiff_t>(terrain.size());
    const bool has_rim = has_water && s.beach_width >= 1;
    // Every water cell within beach_width of land lies in `band`, and every land cell too, so the
    // distances inside it are those of the whole grid.
    const CellRect band = has_rim ? grown(land.box, s.beach_width, rows, cols) : land.box;

    // Drawing the noise is serial: the distance field and the feathering mask, which depend only on
    // the land, are made on the other thread meanwhile.
    DoubleGrid noise, distance;
    run_side_by_side([&] { noise = uniform_noise(rng, rows, cols); },
                     [&] {
                         if (has_rim) distance = distance_to_zero(crop(water, band));
                         blur_support_in_place(land_weight, FEATHER_SIGMA, land.box);
                     });
    add_small_hills(terrain, water, blurred_hill_noise(noise, s, land.box), land.box);
    if (has_rim) add_coast_rim(terrain, distance, band, s.beach_width);

    // The terrain is 0 outside the band now; the land weights become the feathering mask.
    blur_support_in_place(terrain, smooth_sigma, band);
    feather_fade_and_clip(terrain, land_weight, s.edge_fade_width, s.highland_max);
    return terrain;
}

}  // namespace

FloatGrid generate_terrain(const FloatGrid& draw_mask, const TerrainSettings& settings, Rng& rng, double smooth_sigma) {
    return generate_terrain_impl(draw_mask, settings, rng, smooth_sigma);
}

FloatGrid generate_terrain(const DoubleGrid& draw_mask, const TerrainSettings& settings, Rng& rng,
                           double smooth_sigma) {
    return generate_terrain_impl(draw_mask, settings, rng, smooth_sigma);
}

}  // namespace quarlen::draw
