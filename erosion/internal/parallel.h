#pragma once
// The erosion's parallel steps on the program's thread pool (core/parallel.h): what a cell or a droplet
// step costs in the pool's cell units, so that each step takes the threads its work pays for, and a loop
// over the parts a routing is cut into.

#include <cstddef>

#include "core/parallel.h"

namespace quarlen::erosion {

// Costs in cell units (a tenth of a nanosecond), from bench_erosion on one core: a droplet step takes
// about 45 ns alone and 20 ns in the lanes of a vector, a cell of a thermal iteration about 0.8 ns, a cell
// of a routing or river pass (a walk along receivers, a priority queue, a few divisions) a nanosecond or so.
inline constexpr double DROPLET_STEP_WORK = 450;
inline constexpr double DROPLET_LANE_STEP_WORK = 200;
inline constexpr double THERMAL_CELL_WORK = 8;
inline constexpr double ROUTING_CELL_WORK = 10;
// A cell of a depression's region: joined into its region and walked (about 12 ns), and flooded (a
// priority queue, its neighbours, the cells around the region: about 100 ns), timed in a Full run.
inline constexpr double REGION_CELL_WORK = 120;
inline constexpr double FLOOD_CELL_WORK = 1000;

// Runs body(p) for every part p in [first, last), side by side; the parts hold about `cells` cells in
// all, each of `cell_work` units.
template <class Body>
void for_each_part(int first, int last, double cells, double cell_work, const Body& body) {
    const int parts = last - first;
    if (parts <= 0) return;
    parallel_for(parts, cell_work * cells / parts, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t p = begin; p < end; ++p) body(first + static_cast<int>(p));
    });
}

}  // namespace quarlen::erosion
