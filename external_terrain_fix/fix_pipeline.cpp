#include "external_terrain_fix/fix_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/blur.h"
#include "core/conversions.h"
#include "core/distance.h"
#include "core/grid_region.h"
#include "core/parallel.h"
#include "core/simd.h"
#include "external_terrain_fix/internal/cell_math.h"

namespace quarlen::fix {
namespace {

// Thresholds compared with single-precision grids are rounded to single precision.
constexpr float ISLAND_BASE_F = static_cast<float>(ISLAND_BASE);
constexpr float PEAK_THRESHOLD_F = static_cast<float>(PEAK_THRESHOLD);

std::ptrdiff_t cell_count(const FloatGrid& grid) { return static_cast<std::ptrdiff_t>(grid.size()); }

// The smallest 16-bit level whose normalised value is above `threshold` (65536 when none is), so that a
// comparison of normalize16(v) with a single-precision threshold becomes an integer comparison.
std::uint32_t first_level_above(float threshold) {
    std::uint32_t lo = 0, hi = 65536;  // answer in [lo, hi]
    while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        if (cell::normalized(static_cast<std::uint16_t>(mid)) > threshold)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

struct RockSoilCount {
    std::int64_t rock = 0;
    std::int64_t soil = 0;
};

RockSoilCount count_rock_and_soil(const Heightmap16& map) {
    const std::uint32_t rock_from = first_level_above(static_cast<float>(ROCK_THRESHOLD));
    const std::uint32_t soil_from = first_level_above(static_cast<float>(SOIL_MIN));
    const std::uint32_t soil_to = first_level_above(static_cast<float>(SOIL_MAX));  // exclusive
    return parallel_reduce(
        map.rows(), WORK_PER_CELL * map.cols(), RockSoilCount{},
        [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
            RockSoilCount count;
            for (int r = static_cast<int>(r0); r < r1; ++r) {
                const std::uint16_t* v = map.row(r);
                std::uint32_t row_rock = 0, row_soil = 0;  // 32-bit counts per row keep the loop vectorised
                for (int c = 0; c < map.cols(); ++c) {
                    row_rock += v[c] >= rock_from;
                    row_soil += (v[c] >= soil_from) & (v[c] < soil_to);
                }
                count.rock += row_rock;
                count.soil += row_soil;
            }
            return count;
        },
        [](RockSoilCount a, RockSoilCount b) {
            return RockSoilCount{a.rock + b.rock, a.soil + b.soil};
        });
}

std::string format_one_decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Marks the cells of row r at a sharp drop (the test of stages::is_sharp_drop, in loops that vectorise);
// returns whether there is one.
bool mark_sharp_drops(const FloatGrid& grid, int r, std::uint8_t* drop) {
    constexpr float threshold = static_cast<float>(DROP_THRESHOLD);
    const int cols = grid.cols();
    const float* row = grid.row(r);
    const float* above = r > 0 ? grid.row(r - 1) : row;  // row 0 has no upper neighbour: difference 0
    unsigned found = 0;
    for (int c = 0; c < cols; ++c) {
        const float horizontal = c > 0 ? std::fabs(row[c] - row[c - 1]) : 0.0f;
        const float vertical = std::fabs(row[c] - above[c]);
        drop[c] = std::max(horizontal, vertical) > threshold;
        found |= drop[c];
    }
    return found != 0;
}

// Step 2 on a map of its own: converted cells change in place, all others keep their value.
Heightmap16 balance_rock_and_soil(Heightmap16 heightmap, int max_rock_pct, Rng& rng, const LogFn& log) {
    const std::int64_t total = static_cast<std::int64_t>(heightmap.size());
    const RockSoilCount count = count_rock_and_soil(heightmap);
    const double rock_fraction = total > 0 ? static_cast<double>(count.rock) / static_cast<double>(total) : 0.0;
    const double allowed = max_rock_pct / 100.0;
    if (!(rock_fraction > allowed && count.rock > count.soil)) return heightmap;

    const double excess = rock_fraction - allowed;
    log("Excess rock detected: " + format_one_decimal(excess * 100.0) + "% -> converting some rock to soil");

    // Every rock cell is a candidate; int(candidates x excess) of them, drawn uniformly, become soil.
    const std::int64_t candidates = count.rock;
    const std::int64_t to_convert =
        std::min(static_cast<std::int64_t>(static_cast<double>(candidates) * excess), candidates);
    if (to_convert <= 0) return heightmap;

    const std::uint32_t rock_from = first_level_above(static_cast<float>(ROCK_THRESHOLD));
    std::vector<std::int64_t> rock_cells;
    rock_cells.reserve(static_cast<std::size_t>(candidates));
    for (std::int64_t i = 0; i < total; ++i)
        if (heightmap[static_cast<std::size_t>(i)] >= rock_from) rock_cells.push_back(i);

    const std::uint16_t soil_level = quantize16_trunc(FloatGrid(1, 1, static_cast<float>(CONVERTED_ROCK_VALUE)))[0];
    for (const std::int64_t pick : rng.sample_without_replacement(candidates, to_convert))
        heightmap[static_cast<std::size_t>(rock_cells[static_cast<std::size_t>(pick)])] = soil_level;
    log(std::to_string(to_convert) + " rock tiles converted to soil.");
    return heightmap;
}

// Step 3 on a map of its own: drop cells change in place, all others keep their value.
Heightmap16 smooth_sharp_drops(Heightmap16 heightmap, const LogFn& log) {
    const FloatGrid grid = normalize16(heightmap);
    BoolMask drops = BoolMask::uninitialized(grid.rows(), grid.cols());
    // Each cell is compared with its eight neighbours.
    const unsigned any_drop = parallel_reduce(
        grid.rows(), 4 * WORK_PER_CELL * grid.cols(), 0u,
        [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
            unsigned any = 0;
            for (int r = static_cast<int>(r0); r < r1; ++r) any |= mark_sharp_drops(grid, r, drops.row(r));
            return any;
        },
        [](unsigned a, unsigned b) { return a | b; });
    // The blur is needed only at the drops, so it runs only around them.
    if (any_drop)
        visit_blurred_at(grid, DROP_BLUR_SIGMA, drops, [&](int r, int c, float smoothed) {
            heightmap(r, c) = cell::quantized_trunc(cell::clip_unit(smoothed));
        });
    log("Sharp drop smoothing applied.");
    return heightmap;
}

// The per-cell passes of the internal smoothing, each compiled for every instruction set (run through
// sum_over_blocks, which gives them their widest vectors).

// g[i] = clip(g[i], 0, 1).
QUARLEN_INLINE std::ptrdiff_t clip_cells(float* __restrict g, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) g[i] = cell::clip_unit(g[i]);
    return 0;
}

// peak[i] = g[i] > the peak threshold.
QUARLEN_INLINE std::ptrdiff_t mark_peak_cells(const float* __restrict g, std::uint8_t* __restrict peak,
                                              std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) peak[i] = g[i] > PEAK_THRESHOLD_F;
    return 0;
}

// g[i] = clip(g[i] + z[i], 0, 1), the sum formed in double precision and rounded to single when stored.
QUARLEN_INLINE std::ptrdiff_t add_noise_cells(float* __restrict g, const double* __restrict z, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) g[i] = cell::clip_unit(static_cast<float>(static_cast<double>(g[i]) + z[i]));
    return 0;
}

// land[i] = g[i] > the land threshold; returns the number of water cells.
QUARLEN_INLINE std::ptrdiff_t mark_land_cells(const float* __restrict g, std::uint8_t* __restrict land,
                                              std::ptrdiff_t n) {
    std::ptrdiff_t water = 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const bool is_land = g[i] > ISLAND_BASE_F;
        land[i] = is_land;
        water += !is_land;
    }
    return water;
}

}  // namespace

double beach_reach(double beach_width_pct, int rows) {
    const double fraction = beach_width_pct / 100.0;
    return std::max(fraction * rows, MIN_BEACH_REACH);
}

namespace stages {

void blur_map_wide(FloatGrid& grid) {
    grid = blur_gaussian(std::move(grid), ISLAND_SMOOTHNESS / 30.0);
    float* g = grid.data();
    sum_over_blocks(cell_count(grid), [&](std::ptrdiff_t begin, std::ptrdiff_t count) {
        return simd_dispatch<clip_cells>(g + begin, count);
    });
}

void smooth_peaks(FloatGrid& grid) {
    BoolMask peaks = BoolMask::uninitialized(grid.rows(), grid.cols());
    const float* g = grid.data();
    std::uint8_t* is_peak = peaks.data();
    sum_over_blocks(cell_count(grid), [&](std::ptrdiff_t begin, std::ptrdiff_t count) {
        return simd_dispatch<mark_peak_cells>(g + begin, is_peak + begin, count);
    });
    // The blur is needed only at the peaks, so it runs only around them; the values there are those
    // of blurring the whole map.
    visit_blurred_at(grid, PEAK_BLUR_SIGMA, peaks, [&](int r, int c, float smoothed) { grid(r, c) = smoothed; });
}

void add_fine_noise(FloatGrid& grid, const DoubleGrid& blurred_noise) {
    const double* z = blurred_noise.data();
    float* g = grid.data();
    sum_over_blocks(cell_count(grid), [&](std::ptrdiff_t begin, std::ptrdiff_t count) {
        return simd_dispatch<add_noise_cells>(g + begin, z + begin, count);
    });
}

void ramp_beaches(FloatGrid& grid, double beach_width_pct) {
    const float* g = grid.data();
    BoolMask land = BoolMask::uninitialized(grid.rows(), grid.cols());  // every cell is marked
    std::uint8_t* is_land = land.data();
    const std::ptrdiff_t water = sum_over_blocks(cell_count(grid), [&](std::ptrdiff_t begin, std::ptrdiff_t count) {
        return simd_dispatch<mark_land_cells>(g + begin, is_land + begin, count);
    });
    // Without a water cell there is no coast to measure from, so there is no beach zone.
    if (water == 0) return;
    const double reach = beach_reach(beach_width_pct, grid.rows());
    distances_below_by_rows(land, reach, [&](int r, const double* d) {
        float* row = grid.row(r);
        const std::uint8_t* row_land = land.row(r);
        for (int c = 0; c < grid.cols(); ++c) {
            if (!row_land[c] || !(d[c] < reach)) continue;
            // The difference in single precision; the ratio, product and sum in double precision.
            const float above_base = row[c] - ISLAND_BASE_F;
            const double ramped = ISLAND_BASE + static_cast<double>(above_base) * (d[c] / reach);
            row[c] = static_cast<float>(cell::clip_unit(ramped));
        }
    });
}

void clear_border(FloatGrid& grid) {
    const int rows = grid.rows(), cols = grid.cols();
    const int band_rows = std::min(BORDER_WIDTH, rows), band_cols = std::min(BORDER_WIDTH, cols);
    for (int r = 0; r < rows; ++r) {
        float* row = grid.row(r);
        if (r < band_rows || r >= rows - band_rows) {
            std::fill(row, row + cols, 0.0f);
            continue;
        }
        std::fill(row, row + band_cols, 0.0f);
        std::fill(row + cols - band_cols, row + cols, 0.0f);
    }
}

}  // namespace stages

Heightmap16 _internal_fix_and_smooth(const Heightmap16& heightmap, double beach_width_pct, Rng& rng, const LogFn& log) {
    log("Starting internal smoothing...");
    // The noise needs nothing of the map, so it is drawn (one number after another, on one thread) while
    // the map is blurred and its peaks smoothed; the log lines follow in the steps' order.
    FloatGrid grid;
    DoubleGrid noise;
    run_side_by_side(
        [&] {
            grid = normalize16(heightmap);
            stages::blur_map_wide(grid);
            stages::smooth_peaks(grid);
        },
        [&] {
            noise =
                blur_gaussian_uniform_noise(rng, heightmap.rows(), heightmap.cols(), NOISE_AMPLITUDE, NOISE_BLUR_SIGMA);
        });
    log("Map-wide Gaussian blur applied.");
    log("Mountain peaks smoothed.");
    stages::add_fine_noise(grid, noise);
    noise = DoubleGrid();  // its storage serves the steps below
    log("Noise added.");
    stages::ramp_beaches(grid, beach_width_pct);
    log("Beach smoothing complete.");
    stages::clear_border(grid);
    log("Internal smoothing task complete.");
    return quantize16_trunc(grid);
}

Heightmap16 _enforce_soil_vs_rock(const Heightmap16& heightmap, int max_rock_pct, Rng& rng, const LogFn& log) {
    return balance_rock_and_soil(Heightmap16(heightmap), max_rock_pct, rng, log);
}

Heightmap16 _smooth_sharp_drops(const Heightmap16& heightmap, const LogFn& log) {
    return smooth_sharp_drops(Heightmap16(heightmap), log);
}

Heightmap16 run_fix_steps(const Heightmap16& before, const FixSettings& settings, Rng& rng, const LogFn& log) {
    log("Running in-memory heightmap fixer...");
    Heightmap16 fixed = _internal_fix_and_smooth(before, settings.beach_width_pct, rng, log);
    fixed = balance_rock_and_soil(std::move(fixed), settings.max_rock_pct, rng, log);
    return smooth_sharp_drops(std::move(fixed), log);
}

}  // namespace quarlen::fix
