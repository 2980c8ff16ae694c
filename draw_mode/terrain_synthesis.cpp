#include "terrain_synthesis.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "blur.h"
#include "distance.h"
#include "side_by_side.h"

namespace quarlen::draw {
namespace {

// Weight of the edge fade for each whole-cell distance to the nearest raster edge:
// clip(distance / max(edge_fade_width, 1), 0, 1) in double precision.
std::vector<double> edge_fade_weights(int max_distance, int edge_fade_width) {
    const double width = std::max(double(edge_fade_width), 1.0);
    std::vector<double> weights(static_cast<std::size_t>(max_distance) + 1);
    for (int d = 0; d <= max_distance; ++d) weights[d] = std::clamp(d / width, 0.0, 1.0);
    return weights;
}

// The intensity grid's land cells raised to input x highland_max x 0.8 (in the input's precision);
// also fills the water mask (1 = water) and the land mask as 1.0 / 0.0 floats. Returns the land count.
template <class T>
std::ptrdiff_t raise_land(const Grid<T>& input, double highland_max, FloatGrid& terrain, BoolMask& water,
                          FloatGrid& land_weight) {
    const T height = static_cast<T>(highland_max);
    const T factor = static_cast<T>(LAND_HEIGHT_FACTOR);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(input.size());
    std::ptrdiff_t land_cells = 0;
#pragma omp parallel for schedule(static) reduction(+ : land_cells)
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const T v = input[i];
        const bool land = v > T(0);
        water[i] = land ? 0 : 1;
        land_weight[i] = land ? 1.0f : 0.0f;
        terrain[i] = land ? static_cast<float>(v * height * factor) : 0.0f;
        land_cells += land ? 1 : 0;
    }
    return land_cells;
}

// Uniform noise scaled to small_hill_noise x highland_max (before its blur).
DoubleGrid scaled_noise(int rows, int cols, const TerrainSettings& s, Rng& rng) {
    DoubleGrid noise = uniform_noise(rng, rows, cols);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(noise.size());
#pragma omp parallel for schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i) noise[i] = noise[i] * s.small_hill_noise * s.highland_max;
    return noise;
}

// Small hills: the blurred noise added to the land cells only.
void add_small_hills(FloatGrid& terrain, const BoolMask& water, const DoubleGrid& blurred_noise) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(terrain.size());
#pragma omp parallel for schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i)
        if (!water[i]) terrain[i] = static_cast<float>(double(terrain[i]) + blurred_noise[i]);
}

// The rim: water cells within beach_width of the coast take the σ 3 blurred land heights, weighted
// by their distance from the coast over the band's width.
void add_coast_rim(FloatGrid& terrain, const DoubleGrid& distance, int beach_width) {
    // Water cells hold 0.0 at this point, so the terrain already equals terrain x land mask.
    const FloatGrid edge_height = blur_gaussian(terrain, RIM_SIGMA);
    const double band = beach_width;
    const double divisor = std::max(band, 1.0);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(terrain.size());
#pragma omp parallel for schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double d = distance[i];
        if (d > 0.0 && d <= band) terrain[i] = static_cast<float>(edge_height[i] * (d / divisor));
    }
}

// Coast feathering, edge fade and the final clip in one pass.
void feather_fade_and_clip(FloatGrid& terrain, const FloatGrid& feathered_mask, int edge_fade_width,
                           double highland_max) {
    const int rows = terrain.rows(), cols = terrain.cols();
    const std::vector<double> fade = edge_fade_weights(std::max(rows, cols) / 2, edge_fade_width);
    const float top = static_cast<float>(highland_max);
#pragma omp parallel for schedule(static)
    for (int r = 0; r < rows; ++r) {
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
}

template <class T>
FloatGrid generate_terrain_impl(const Grid<T>& input, const TerrainSettings& s, Rng& rng, double smooth_sigma) {
    const int rows = input.rows(), cols = input.cols();
    FloatGrid terrain(rows, cols, 0.0f);
    BoolMask water(rows, cols);
    FloatGrid land_weight(rows, cols);
    const std::ptrdiff_t land_cells = raise_land(input, s.highland_max, terrain, water, land_weight);
    if (land_cells == 0) return terrain;  // no land: all 0, and no random numbers drawn

    // With land and water both present some water cell touches the land at distance 1, so the band
    // is non-empty exactly when beach_width >= 1; a narrower band never holds a water cell.
    const bool has_water = land_cells < static_cast<std::ptrdiff_t>(terrain.size());
    const bool has_rim = has_water && s.beach_width >= 1;

    // Drawing the noise is serial: the distance field and the feathering mask, which depend only on
    // the land, are made on the other thread meanwhile.
    DoubleGrid noise, distance;
    FloatGrid feathered_mask;
    run_side_by_side([&] { noise = scaled_noise(rows, cols, s, rng); },
                     [&] {
                         if (has_rim) distance = distance_to_zero(water);
                         feathered_mask = blur_gaussian(land_weight, FEATHER_SIGMA);
                     });
    add_small_hills(terrain, water, blur_gaussian(noise, NOISE_SIGMA));
    if (has_rim) add_coast_rim(terrain, distance, s.beach_width);

    terrain = blur_gaussian(terrain, smooth_sigma);
    feather_fade_and_clip(terrain, feathered_mask, s.edge_fade_width, s.highland_max);
    return terrain;
}

}  // namespace

FloatGrid generate_terrain(const FloatGrid& draw_mask, const TerrainSettings& settings, Rng& rng,
                           double smooth_sigma) {
    return generate_terrain_impl(draw_mask, settings, rng, smooth_sigma);
}

FloatGrid generate_terrain(const DoubleGrid& draw_mask, const TerrainSettings& settings, Rng& rng,
                           double smooth_sigma) {
    return generate_terrain_impl(draw_mask, settings, rng, smooth_sigma);
}

}  // namespace quarlen::draw
