#pragma once
// The droplets of several tiles stepped side by side in the lanes of a vector (erosion/hydraulic.cpp
// says when and why). This header is what hydraulic.cpp and the kernels share: plain numbers and
// pointers, no library types, because each kernel is built in a file of its own for its instruction set
// (droplet_lanes_avx512.cpp, droplet_lanes_avx2.cpp, droplet_lanes_sse2.cpp), and nothing such a file
// makes may be taken for the same thing made elsewhere.

#include <cstdint>

namespace quarlen::erosion::lanes {

inline constexpr int MOST_LANES = 16;

// What every droplet of a run shares (the fields of hydraulic.cpp's DropletRun), and the brush as lists.
struct LaneRun {
    float* z;
    int rows, cols;
    float sea, lowest, top;
    float inertia, steering;
    float capacity, erosion_rate, deposition_rate, keep_water, min_slope, gravity;
    float step, step_m, area;
    float inverse_step, inverse_step_m, inverse_area;
    float last_x, last_y;
    int brush_reach;  // the largest row or column step of the brush
    int brush_nodes;
    const int* brush_rows;
    const int* brush_cols;
    const int* brush_offsets;  // rows * grid cols + cols
    const float* brush_weights;
};

// The droplets in the lanes. The kernels read and write the map only in the lanes that step (masked
// gathers and scatters), so an idle lane touches nothing.
struct LaneState {
    float x[MOST_LANES], y[MOST_LANES], dir_x[MOST_LANES], dir_y[MOST_LANES];
    float speed[MOST_LANES], water[MOST_LANES], sediment[MOST_LANES];
    std::int32_t steps_left[MOST_LANES];
    std::int32_t busy[MOST_LANES];    // -1: the lane has a droplet under way, 0: none
    std::int32_t common[MOST_LANES];  // set by a kernel: -1 where it stepped the lane's droplet, else 0
};

// One step of every busy lane whose droplet takes the common step: it moves on (not off the map, not into
// the sea, with life left), and lays sediment down (if it does) on two by two nodes. Such a lane is
// stepped exactly as step_droplet steps a droplet; every other lane is left as it was (common 0), for the
// caller to step alone. 16 lanes (AVX-512F), 8 (AVX2) and 4 (plain x86-64).
void step_lanes_avx512(const LaneRun& run, LaneState& state);
void step_lanes_avx2(const LaneRun& run, LaneState& state);
void step_lanes_sse2(const LaneRun& run, LaneState& state);

}  // namespace quarlen::erosion::lanes
