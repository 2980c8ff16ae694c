// The droplet lane kernel (erosion/internal/droplet_lanes_kernel.h) in 8 lanes of AVX2, with its gathers
// (it has no scatter: the stores go one lane at a time). This file alone is built with -mavx2.

#include <immintrin.h>

#include "erosion/internal/droplet_lanes.h"

namespace {

struct Ops {
    static constexpr int LANES = 8;
    typedef float F __attribute__((vector_size(32)));
    typedef int I __attribute__((vector_size(32)));
    static F gather(const float* z, I at, I m) {
        return F(_mm256_mask_i32gather_ps(_mm256_setzero_ps(), z, __m256i(at), _mm256_castsi256_ps(__m256i(m)), 4));
    }
    static void scatter(float* z, I at, F v, I m) {
        for (int l = 0; l < LANES; ++l)
            if (m[l]) z[at[l]] = v[l];
    }
    static F sqrt(F v) { return F(_mm256_sqrt_ps(__m256(v))); }
};

}  // namespace

#include "erosion/internal/droplet_lanes_kernel.h"

namespace quarlen::erosion::lanes {

void step_lanes_avx2(const LaneRun& run, LaneState& state) { Kernel<Ops>::step(run, state, 0); }

}  // namespace quarlen::erosion::lanes
