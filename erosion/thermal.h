#pragma once
// Thermal erosion: loose material on slopes steeper than its angle of repose slides to the lower
// neighbours, piling up into screes at the foot of cliffs and rounding sharp crests, until the slopes
// settle at the talus angle.

#include "erosion/terrain.h"

namespace quarlen::erosion {

struct ThermalParams {
    double talus_angle_deg = 33;  // the steepest slope that stays, 0 ... 90 (exclusive)
    int iterations = 60;          // at most this many slides (fewer once the slopes have settled)
};

// The share of its excess over the talus height that moves across a pair of neighbours in one
// iteration. A cell gives at most 8/9 of its height above the sea that way, so land never sinks into it.
inline constexpr float THERMAL_RATE = 1.0f / 9.0f;

// What one iteration did.
struct ThermalStep {
    float largest_excess_m = 0;  // the largest height difference beyond the talus height, before it
    double to_sea_m3 = 0;        // material that slid into the sea
};

// One slide over the whole terrain, read from `terrain` and written to `out` (same shape): for every
// pair of neighbouring land cells (8 neighbours, a diagonal sqrt 2 cells away) whose height difference
// exceeds tan(talus) x distance, THERMAL_RATE of the excess moves from the higher to the lower one.
// A sea neighbour counts as ground at sea level and takes what slides into it; sea cells do not change.
// Land stays above the sea level.
// `coast` is coast_cells(terrain), where the material that reaches the sea is counted.
ThermalStep thermal_iteration(const ErosionTerrain& terrain, FloatGrid& out, double talus_angle_deg,
                              const std::vector<std::int32_t>& coast);

// Lets material slide for params.iterations iterations, or until no pair of neighbours stands more than a
// quarter of a 16-bit sample beyond its talus height (the slopes have settled); returns the volume in cubic
// metres that slid into the sea. The summed height of the land changes by exactly that, up to rounding.
double erode_thermal(ErosionTerrain& terrain, const ThermalParams& params, const ProcessProgress& progress = {});

}  // namespace quarlen::erosion
