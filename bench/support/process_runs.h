#pragma once
// Whole processes for the benchmarks that time what a user waits for (bench_cold, bench_threads):
// running one and reading the system's accounting of it, and the inputs they share.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quarlen::bench {

struct ProcessRun {
    double wall_ms = 0;
    double cpu_ms = 0;  // all threads, user and system
    double minor_faults = 0;
    double peak_mib = 0;
    int exit_code = -1;
    std::string output;  // standard output, when asked for
};

// Runs `argv` in `folder` and waits for it; standard output is kept when `keep_output`, else
// discarded, and standard error goes where ours goes.
ProcessRun run_process(const std::vector<std::string>& argv, const std::filesystem::path& folder, bool keep_output);

// The inputs of the whole-process cases, in a temporary folder of their own: `map` made by
// `<cli> generate --seed 1`, `mask` an 800 x 800 painted mask (a large island with a soft rim, a
// smaller one and a stroke between them).
struct Inputs {
    std::filesystem::path folder;
    std::string map;
    std::string mask;
};

// Makes the inputs in a new folder /tmp/<name>-XXXXXX with the quarlen-cli at `cli`.
Inputs make_inputs(const std::string& cli, const std::string& name);

// Sets up a registered case whose runs each time one process by hand (state.SetIterationTime): one
// iteration a run, `runs` runs, milliseconds, and the smallest and largest run beside the aggregates.
void time_runs_by_hand(benchmark::internal::Benchmark* registered, int runs);

}  // namespace quarlen::bench
