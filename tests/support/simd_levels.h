#pragma once
// Pinning the vectorised inner loops to one instruction set, so tests can compare the builds.

#include <vector>

#include "core/simd.h"

namespace quarlen::test {

// Restricts the inner loops to one instruction set while alive.
class SimdLimit {
public:
    explicit SimdLimit(SimdLevel level) : previous_(set_simd_level_limit(level)) {}
    ~SimdLimit() { set_simd_level_limit(previous_); }
    SimdLimit(const SimdLimit&) = delete;
    SimdLimit& operator=(const SimdLimit&) = delete;

private:
    SimdLevel previous_;
};

// Every instruction set this processor runs, lowest first; the last is the one used by default.
inline std::vector<SimdLevel> available_simd_levels() {
    const SimdLimit no_limit(SimdLevel::avx512);
    const SimdLevel best = simd_level();
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avx512})
        if (level <= best) levels.push_back(level);
    return levels;
}

}  // namespace quarlen::test
