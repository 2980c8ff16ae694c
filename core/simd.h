#pragma once
// Run-time choice of the instruction set for every vectorised inner loop of the program. Its users:
// core/ (blur, resampling, the distance transform, grid conversions, the random-number blocks),
// terrain_gui/generation.cpp (cone stamping and the per-cell passes), external_terrain_fix/ (the fix
// steps' per-cell passes, the previews' grey and land rows) and erosion/ (droplets, river routing and
// diffusion, thermal sliding).
//
// Each inner loop is compiled for AVX-512, AVX2 and plain x86-64 (SSE2); `simd_level()` says which
// one to run. The loops are written so that every level computes exactly the same values (the same
// operations in the same order in every lane, no fused multiply-add), so the choice changes speed only.
//
// The choice is an ordinary function call made when a loop runs, not an ifunc resolved while the
// program loads (as `target_clones` would give): sanitizer run-times that start after the resolvers
// run (ThreadSanitizer) then work, and tests can pin each level with `set_simd_level_limit`.

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "core/parallel.h"

namespace quarlen {

enum class SimdLevel { sse2 = 0, avx2 = 1, avx512 = 2 };

// The best level this processor has, lowered to the limit if one is set.
SimdLevel simd_level();

// Caps the level (tests use it to compare the code paths with each other); returns the previous cap.
SimdLevel set_simd_level_limit(SimdLevel limit);

// Vector width in bytes of a level.
constexpr int simd_bytes(SimdLevel level) {
    return level == SimdLevel::avx512 ? 64 : level == SimdLevel::avx2 ? 32 : 16;
}

// A vector of Bytes / sizeof(T) lanes of T (GCC vector extension).
template <class T, int Bytes>
struct VectorOf {
    typedef T type __attribute__((vector_size(Bytes)));
};

// The vector width in bytes of the build a kernel runs in, for kernels that spell out their vectors
// (VectorOf) instead of leaving their loops to the compiler: such a kernel takes one as its first
// parameter, and simd_dispatch passes it (see there).
template <int Bytes>
struct SimdWidth {};

}  // namespace quarlen

// Everything an inner loop calls is forced inline, so that it is compiled for the instruction set of
// the loop that calls it.
#define QUARLEN_INLINE __attribute__((always_inline)) inline
#define QUARLEN_AVX512 __attribute__((target("avx512f")))
#define QUARLEN_AVX2 __attribute__((target("avx2")))

namespace quarlen {
namespace simd_internal {

// Kernel(args...), or Kernel(SimdWidth<simd_bytes(level)>{}, args...) for a kernel that takes the width.
template <auto Kernel, SimdLevel level, class... Args>
QUARLEN_INLINE auto call(Args... args) {
    using Width = SimdWidth<simd_bytes(level)>;
    if constexpr (std::is_invocable_v<decltype(Kernel), Width, Args...>)
        return Kernel(Width{}, args...);
    else
        return Kernel(args...);
}

template <auto Kernel, class... Args>
QUARLEN_AVX512 auto run_avx512(Args... args) {
    return call<Kernel, SimdLevel::avx512>(args...);
}
template <auto Kernel, class... Args>
QUARLEN_AVX2 auto run_avx2(Args... args) {
    return call<Kernel, SimdLevel::avx2>(args...);
}
template <auto Kernel, class... Args>
auto run_sse2(Args... args) {
    return call<Kernel, SimdLevel::sse2>(args...);
}

}  // namespace simd_internal

// Kernel(args...) in the build for `level`. Kernel is a function declared QUARLEN_INLINE whose loops
// the compiler vectorises: it is inlined into one wrapper per instruction set, so each wrapper's loops
// use that set's vectors. A kernel that spells out its vectors is instead a constant object whose call
// operator, declared QUARLEN_INLINE, is a template on the width and takes SimdWidth<Bytes> first: it is
// called with the width of the build it runs in (64, 32 or 16 bytes). The arguments are passed by
// value (pointers and numbers). Callers that run kernels many times on short spans take simd_level()
// once and pass it down.
template <auto Kernel, class... Args>
auto simd_dispatch_at(SimdLevel level, Args... args) {
    switch (level) {
        case SimdLevel::avx512:
            return simd_internal::run_avx512<Kernel>(args...);
        case SimdLevel::avx2:
            return simd_internal::run_avx2<Kernel>(args...);
        case SimdLevel::sse2:
            break;
    }
    return simd_internal::run_sse2<Kernel>(args...);
}

// Kernel(args...) in the build for simd_level().
template <auto Kernel, class... Args>
auto simd_dispatch(Args... args) {
    return simd_dispatch_at<Kernel>(simd_level(), args...);
}

// Runs count_in(begin, count) over consecutive blocks of n cells on every thread and returns the sum of
// what it returns. count_in calls a dispatched kernel, so the per-cell loops get the wide instruction
// sets' blends and masks; a kernel with nothing to count returns 0. The blocks are shared out as a
// step of n cells (parallel_reduce).
template <class Kernel>
std::ptrdiff_t sum_over_blocks(std::ptrdiff_t n, const Kernel& count_in) {
    constexpr std::ptrdiff_t BLOCK = 1 << 14;
    const std::ptrdiff_t blocks = (n + BLOCK - 1) / BLOCK;
    return parallel_reduce(
        blocks, BLOCK * WORK_PER_CELL, std::ptrdiff_t(0),
        [&](std::ptrdiff_t b0, std::ptrdiff_t b1) {
            std::ptrdiff_t total = 0;
            for (std::ptrdiff_t b = b0; b < b1; ++b) total += count_in(b * BLOCK, std::min(BLOCK, n - b * BLOCK));
            return total;
        },
        [](std::ptrdiff_t a, std::ptrdiff_t b) { return a + b; });
}

}  // namespace quarlen
