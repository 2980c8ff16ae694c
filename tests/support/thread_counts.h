#pragma once
// Pinning the number of threads of every parallel step, so tests can compare the splits.

#include <vector>

#include "core/parallel.h"

namespace quarlen::test {

// Every parallel step runs on exactly `threads` threads, cut finely, whatever its size and the
// machine's load, while alive.
class ThreadCount {
public:
    explicit ThreadCount(int threads) : previous_(force_thread_count(threads)) {}
    ~ThreadCount() { force_thread_count(previous_); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

private:
    int previous_;
};

// The thread counts results are compared at: one, two, and more than most machines have cores (the
// splits then differ from every count the program picks by itself).
inline std::vector<int> pinned_thread_counts() { return {1, 2, 7}; }

}  // namespace quarlen::test
