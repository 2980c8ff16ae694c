#pragma once
// The fix pipeline: three steps that mend a heightmap, each taking a Heightmap16 and returning a new
// one (the input is left unchanged), and the job that runs them in order.

#include <algorithm>
#include <cmath>

#include "core/grid.h"
#include "core/log.h"
#include "core/rng.h"
#include "external_terrain_fix/fix_settings.h"

namespace quarlen::fix {

// The settings a fix reads, captured when it starts.
struct FixSettings {
    double beach_width_pct = BEACH_WIDTH_SETTING.initial;  // beach reach = pct / 100 x rows
    int max_rock_pct = static_cast<int>(MAX_ROCK_SETTING.initial);
};

// Step 1: a light map-wide blur, peak smoothing, fine noise drawn from `rng`, a linear beach ramp
// along every coast and a zero border of BORDER_WIDTH cells. The noise is drawn between the peak
// smoothing and its addition, one uniform per cell row by row (bands of rows in order, whichever thread
// draws them), so a seeded fix gives the same map whatever the thread count; `log` is only called on
// the calling thread.
Heightmap16 _internal_fix_and_smooth(const Heightmap16& heightmap, double beach_width_pct, Rng& rng, const LogFn& log);

// Step 2: counts rock (above ROCK_THRESHOLD) and soil (above SOIL_MIN, at most SOIL_MAX). When the rock
// fraction exceeds max_rock_pct / 100 and rock outnumbers soil, it logs the excess and turns
// int(rock cells x excess) rock cells, drawn at random from all rock cells, into soil just below
// SOIL_MAX (CONVERTED_ROCK_VALUE).
// A map where nothing is converted comes back exactly as it went in.
Heightmap16 _enforce_soil_vs_rock(const Heightmap16& heightmap, int max_rock_pct, Rng& rng, const LogFn& log);

// Step 3: every cell that differs by more than DROP_THRESHOLD from its left or upper neighbour takes
// its value from the map blurred with sigma DROP_BLUR_SIGMA.
Heightmap16 _smooth_sharp_drops(const Heightmap16& heightmap, const LogFn& log);

// The fix job's computation: logs "Running in-memory heightmap fixer..." and runs the three steps.
// A window stores the result, then builds the comparison image with _build_comparison_preview.
Heightmap16 run_fix_steps(const Heightmap16& before, const FixSettings& settings, Rng& rng, const LogFn& log);

// The beach reach in cells: beach_width_pct / 100 x rows, at least MIN_BEACH_REACH. Land cells closer
// to water than this (strictly) form the beach zone.
double beach_reach(double beach_width_pct, int rows);

// The stages of _internal_fix_and_smooth, in order, each working in place on the normalised map.
namespace stages {
void blur_map_wide(FloatGrid& grid);                                    // a light blur, then clip to [0, 1]
void smooth_peaks(FloatGrid& grid);                                     // cells above PEAK_THRESHOLD take a wider blur
void add_fine_noise(FloatGrid& grid, const DoubleGrid& blurred_noise);  // added, then clipped
void ramp_beaches(FloatGrid& grid, double beach_width_pct);             // nothing happens without a water cell
void clear_border(FloatGrid& grid);                                     // BORDER_WIDTH cells along every edge

// Whether cell (r, c) of the normalised map differs by more than DROP_THRESHOLD from its left or its
// upper neighbour (single precision); cells in column 0 and row 0 lack that neighbour.
inline bool is_sharp_drop(const FloatGrid& grid, int r, int c) {
    const float here = grid(r, c);
    const float horizontal = c > 0 ? std::fabs(here - grid(r, c - 1)) : 0.0f;
    const float vertical = r > 0 ? std::fabs(here - grid(r - 1, c)) : 0.0f;
    return std::max(horizontal, vertical) > static_cast<float>(DROP_THRESHOLD);
}
}  // namespace stages

}  // namespace quarlen::fix
