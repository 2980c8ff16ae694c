/*
 * Detects the processor's widest supported vector set once, then lowers it to an adjustable
 * process-wide cap on each query.
 */
#include "core/simd.h"

#include <algorithm>
#include <atomic>

namespace quarlen {
namespace {

SimdLevel best_supported() {
    // Widest first, since AVX-512 processors also report AVX2.
    if (__builtin_cpu_supports("avx512f")) return SimdLevel::avx512;
    if (__builtin_cpu_supports("avx2")) return SimdLevel::avx2;
    return SimdLevel::sse2;
}

std::atomic<int> level_limit{static_cast<int>(SimdLevel::avx512)};

}  // namespace

SimdLevel simd_level() {
    static const SimdLevel best = best_supported();
    // The lower value wins: a cap of avx512 (2) on an AVX2 processor (1) still gives avx2.
    return static_cast<SimdLevel>(std::min(static_cast<int>(best), level_limit.load(std::memory_order_relaxed)));
}

SimdLevel set_simd_level_limit(SimdLevel limit) {
    return static_cast<SimdLevel>(level_limit.exchange(static_cast<int>(limit)));
}

}  // namespace quarlen
