#pragma once
// Every instruction set and several thread counts in turn, for tests that compare the bytes computed on
// each.

#include <string>

#include "tests/support/code_paths.h"

namespace quarlen::test {

// Runs run(what) under every instruction set of this processor and 1, 2 and 15 threads, where `what` names
// the combination ("level 1, 2 threads") for the failure messages.
template <class Run>
void for_each_simd_level_and_thread_count(const Run& run) {
    for (const SimdLevel level : available_simd_levels())
        for (const int threads : {1, 2, 15}) {
            const SimdLimit limit(level);
            const ThreadCount use(threads);
            run("level " + std::to_string(static_cast<int>(level)) + ", " + std::to_string(threads) + " threads");
        }
}

}  // namespace quarlen::test
