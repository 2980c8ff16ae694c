// The droplet lane kernel (erosion/internal/droplet_lanes_kernel.h) in 16 lanes of AVX-512F, with the
// gathers and scatters of that instruction set. This file alone is built with -mavx512f.

#include <immintrin.h>

#include "erosion/internal/droplet_lanes.h"

namespace {

struct Ops {
    static constexpr int LANES = 16;
    typedef float F __attribute__((vector_size(64)));
    typedef int I __attribute__((vector_size(64)));
    static __mmask16 mask(I m) { return _mm512_test_epi32_mask(__m512i(m), __m512i(m)); }
    static F gather(const float* z, I at, I m) {
        return F(_mm512_mask_i32gather_ps(_mm512_setzero_ps(), mask(m), __m512i(at), z, 4));
    }
    static void scatter(float* z, I at, F v, I m) { _mm512_mask_i32scatter_ps(z, mask(m), __m512i(at), __m512(v), 4); }
    static F sqrt(F v) { return F(_mm512_maskz_sqrt_ps(0xffff, __m512(v))); }
};

}  // namespace

#include "erosion/internal/droplet_lanes_kernel.h"

namespace quarlen::erosion::lanes {

void step_lanes_avx512(const LaneRun& run, LaneState& state) { Kernel<Ops>::step(run, state, 0); }

}  // namespace quarlen::erosion::lanes
