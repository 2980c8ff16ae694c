// The droplet lane kernel (erosion/internal/droplet_lanes_kernel.h) in 4 lanes of plain x86-64 (SSE2),
// which has no gathers or scatters: the loads and stores go one lane at a time.

#include <emmintrin.h>

#include "erosion/internal/droplet_lanes.h"

namespace {

struct Ops {
    static constexpr int LANES = 4;
    typedef float F __attribute__((vector_size(16)));
    typedef int I __attribute__((vector_size(16)));
    static F gather(const float* z, I at, I m) {
        F v = {};
        for (int l = 0; l < LANES; ++l)
            if (m[l]) v[l] = z[at[l]];
        return v;
    }
    static void scatter(float* z, I at, F v, I m) {
        for (int l = 0; l < LANES; ++l)
            if (m[l]) z[at[l]] = v[l];
    }
    static F sqrt(F v) { return F(_mm_sqrt_ps(__m128(v))); }
};

}  // namespace

#include "erosion/internal/droplet_lanes_kernel.h"

namespace quarlen::erosion::lanes {

void step_lanes_sse2(const LaneRun& run, LaneState& state) { Kernel<Ops>::step(run, state, 0); }

}  // namespace quarlen::erosion::lanes
