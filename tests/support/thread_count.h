#pragma once
// Pinning the OpenMP thread count, so tests can compare results across thread counts.

#include <omp.h>

#include <string>

#include "tests/support/simd_levels.h"

namespace quarlen::test {

// Runs the parallel loops on `count` threads while alive; the count before comes back after.
class ThreadCount {
public:
    explicit ThreadCount(int count) : before_(omp_get_max_threads()) { omp_set_num_threads(count); }
    ~ThreadCount() { omp_set_num_threads(before_); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

private:
    int before_;
};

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
