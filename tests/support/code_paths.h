#pragma once
// Pinning the ways through the vectorised, parallel code (instruction set and thread count), so tests
// can compare them with each other.

#include <string>
#include <vector>

#include "core/parallel.h"
#include "tests/support/simd_levels.h"

namespace quarlen::test {

// Every parallel step runs on exactly `threads` threads, cut finely, whatever its size and the
// machine's load, while alive (0: the program's own choice).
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
// splits then differ from every count the program picks by itself on them).
inline std::vector<int> pinned_thread_counts() { return {1, 2, 7}; }

// One way through the code: an instruction set and a thread count (0: the program's own choice).
struct CodePath {
    SimdLevel level;
    int threads;
    std::string name() const {
        return "level " + std::to_string(static_cast<int>(level)) + ", " +
               (threads ? std::to_string(threads) + " threads" : std::string("automatic threads"));
    }
};

// Every instruction set on the program's own thread count, then the best one on each pinned count.
inline std::vector<CodePath> code_paths() {
    std::vector<CodePath> paths;
    for (SimdLevel level : available_simd_levels()) paths.push_back({level, 0});
    for (int threads : pinned_thread_counts()) paths.push_back({paths.back().level, threads});
    return paths;
}

// Runs the code on one path while alive.
class PinnedCodePath {
public:
    explicit PinnedCodePath(const CodePath& path) : simd_(path.level), threads_(path.threads) {}

private:
    SimdLimit simd_;
    ThreadCount threads_;
};

}  // namespace quarlen::test
