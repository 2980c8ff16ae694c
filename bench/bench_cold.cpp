// What a user waits for: whole quarlen-cli processes, and the first action in a freshly started
// window (quarlen_first_click), each run a new process. The manual time of a run is the process's
// wall time (for a window, the action until its picture was painted); the counters give its CPU time
// (all threads, user and system), minor page faults and peak resident memory. One run of each case
// before the timed ones fills the page cache, so the figures are those of a fresh process, not of a
// cold disk. The inputs are made once: MAP by `generate --seed 1`, MASK800 a painted 8-bit mask.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/process_runs.h"

namespace {

namespace fs = std::filesystem;
using quarlen::bench::ProcessRun;
using quarlen::bench::run_process;
using quarlen::bench::time_runs_by_hand;

constexpr int RUNS = 11;  // timed runs of each case

// The value after "<key> " in the driver's output.
double reported(const std::string& output, const std::string& key) {
    const std::size_t at = output.find(key + " ");
    if (at == std::string::npos) throw std::runtime_error("the driver did not report " + key);
    return std::stod(output.substr(at + key.size() + 1));
}

std::optional<quarlen::bench::Inputs> made_inputs;

const quarlen::bench::Inputs& inputs() {
    if (!made_inputs) made_inputs = quarlen::bench::make_inputs(QUARLEN_CLI, "quarlen-cold");
    return *made_inputs;
}

enum class Kind { cli, window };

struct ColdCase {
    const char* name;
    Kind kind;
    std::vector<std::string> args;  // after the program; "MAP" and "MASK800" stand for the inputs
    double target_ms;
};

std::vector<std::string> command_line(const ColdCase& c) {
    std::vector<std::string> argv{c.kind == Kind::cli ? QUARLEN_CLI : QUARLEN_FIRST_CLICK};
    for (const std::string& a : c.args) argv.push_back(a == "MAP" ? inputs().map : a == "MASK800" ? inputs().mask : a);
    return argv;
}

void run_cold_case(benchmark::State& state, const ColdCase& c) {
    // The CLI writes into the inputs' folder; a window starts where the program starts, beside its
    // assets.
    const fs::path folder = c.kind == Kind::cli ? inputs().folder : fs::path(QUARLEN_PROGRAM_DIR);
    const std::vector<std::string> argv = command_line(c);
    static std::set<std::string> warmed;
    if (warmed.insert(c.name).second) run_process(argv, folder, c.kind == Kind::window);

    ProcessRun run;
    for (auto _ : state) {
        run = run_process(argv, folder, c.kind == Kind::window);
        if (run.exit_code != 0) {
            state.SkipWithError(("exit code " + std::to_string(run.exit_code)).c_str());
            return;
        }
        state.SetIterationTime((c.kind == Kind::cli ? run.wall_ms : reported(run.output, "first_action_ms")) / 1e3);
    }
    state.counters["cpu_ms"] = run.cpu_ms;
    state.counters["faults"] = run.minor_faults;
    state.counters["peak_MiB"] = run.peak_mib;
    state.counters["target_ms"] = c.target_ms;
    if (c.kind == Kind::window) {
        state.counters["process_ms"] = run.wall_ms;
        state.counters["startup_ms"] = reported(run.output, "startup_ms");
    }
}

const std::vector<ColdCase>& cold_cases() {
    static const std::vector<ColdCase> cases = {
        {"cli_help", Kind::cli, {"--help"}, 10},
        {"cli_generate", Kind::cli, {"generate", "--seed", "7", "-o", "a.tif"}, 90},
        {"cli_generate_crowded",
         Kind::cli,
         {"generate", "--seed", "11", "--islands", "250", "--mountains", "10", "-o", "a.tif"},
         120},
        {"cli_generate_png", Kind::cli, {"generate", "--seed", "7", "-o", "a.png"}, 130},
        {"cli_fix_comparison", Kind::cli, {"fix", "MAP", "-o", "f.png", "--seed", "3", "--comparison", "c.png"}, 160},
        {"cli_fix_tif", Kind::cli, {"fix", "MAP", "-o", "f.tif", "--seed", "3"}, 120},
        {"cli_black_mask_preview", Kind::cli, {"black-mask", "MAP", "-o", "b.png", "--preview", "p.png"}, 110},
        {"cli_preview", Kind::cli, {"preview", "MAP", "-o", "p.png", "--beach-width", "5"}, 80},
        {"cli_patch", Kind::cli, {"patch", "MASK800", "-o", "a.tif", "--seed", "5"}, 70},
        {"cli_reshuffle", Kind::cli, {"reshuffle", "MASK800", "-o", "a.tif", "--seed", "5"}, 100},
        {"window_first_generate", Kind::window, {"generate"}, 150},
        {"window_first_fix", Kind::window, {"fix", "MAP"}, 250},
        {"window_first_upload", Kind::window, {"upload", "MAP"}, 80},
    };
    return cases;
}

}  // namespace

int main(int argc, char** argv) {
    // A window without a display runs on Qt's offscreen platform, as in the tests.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (const ColdCase& c : cold_cases()) {
        time_runs_by_hand(benchmark::RegisterBenchmark((std::string("BM_Cold/") + c.name).c_str(),
                                                       [&c](benchmark::State& state) { run_cold_case(state, c); }),
                          RUNS);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (made_inputs) fs::remove_all(made_inputs->folder);
    return 0;
}
