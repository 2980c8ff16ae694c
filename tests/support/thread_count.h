#pragma once
// Pinning the OpenMP thread count, so tests can compare results across thread counts.

#include <omp.h>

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

}  // namespace quarlen::test
