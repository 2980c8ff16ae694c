// Many cores and busy machines: whole quarlen-cli runs at one thread, two, all the cores this benchmark
// may use and the automatic default, in turn, alone and while the other cores are busy with a load of
// the benchmark's own (one spinning process per core but one, each ended after its case and in any
// case after LOAD_SECONDS); and a batch of BATCH `generate` runs with as many at once as there are
// cores, with the default threads and with --threads 1, beside the same batch of processes that only
// fault in a `generate`'s fresh memory (the floor the machine's memory sets). Wall and CPU times (all threads) are
// counters; the aggregates give their median, and min and max the spread. Run it under `taskset -c 0,1` for the
// two-core figures: the cores it may use are its CPU affinity.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/process_runs.h"
#include "core/process_memory.h"

namespace {

namespace fs = std::filesystem;
using quarlen::bench::ProcessRun;
using quarlen::bench::run_process;
using quarlen::bench::time_runs_by_hand;

constexpr int RUNS = 9;           // timed runs of each case
constexpr int BATCH = 30;         // generate runs in the batch
constexpr int LOAD_SECONDS = 60;  // the longest a spinning process lives, whatever happens to us

int cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// One spinning process per core but one while alive; each also ends by itself after LOAD_SECONDS.
class BusyLoad {
public:
    explicit BusyLoad(int processes) {
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid < 0) throw std::runtime_error("fork failed");
            if (pid == 0) {
                alarm(LOAD_SECONDS);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            pids_.push_back(pid);
        }
    }
    ~BusyLoad() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::vector<pid_t> pids_;
};

std::optional<quarlen::bench::Inputs> made_inputs;

const quarlen::bench::Inputs& inputs() {
    if (!made_inputs) made_inputs = quarlen::bench::make_inputs(QUARLEN_CLI, "quarlen-threads");
    return *made_inputs;
}

struct Command {
    const char* name;
    std::vector<std::string> args;  // "MAP" and "MASK800" stand for the inputs
};

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
        {"generate", {"generate", "--seed", "7", "-o", "a.tif"}},
        {"fix_comparison", {"fix", "MAP", "-o", "f.png", "--seed", "3", "--comparison", "c.png"}},
        {"patch", {"patch", "MASK800", "-o", "p.tif", "--seed", "5"}},
        {"reshuffle", {"reshuffle", "MASK800", "-o", "r.tif", "--seed", "5"}},
    };
    return all;
}

// The command line of `command` with `threads` threads (0: the automatic default).
std::vector<std::string> command_line(const Command& command, int threads) {
    std::vector<std::string> argv{QUARLEN_CLI};
    if (threads > 0) argv.insert(argv.end(), {"--threads", std::to_string(threads)});
    for (const std::string& a : command.args)
        argv.push_back(a == "MAP" ? inputs().map : a == "MASK800" ? inputs().mask : a);
    return argv;
}

// The thread counts compared: one, the automatic default, two, and all the cores (0: automatic).
std::vector<int> thread_counts() {
    std::vector<int> counts{1, 0};
    if (cores() >= 2) counts.push_back(2);
    if (cores() > 2) counts.push_back(cores());
    return counts;
}

std::string label(int threads) { return threads ? std::to_string(threads) : std::string("auto"); }

// Each run starts the command once at every thread count in turn (1, auto, 2, all: paired, so that a
// change in the machine's load hits them alike). The manual time is the automatic run's wall time;
// the counters give every count's wall and CPU time, and the ratios of the automatic run to one thread.
void run_command_case(benchmark::State& state, const Command& command, bool busy) {
    const std::vector<int> counts = thread_counts();
    static std::set<std::string> warmed;
    if (warmed.insert(command.name).second)  // fills the page cache
        for (int threads : counts) run_process(command_line(command, threads), inputs().folder, false);
    std::optional<BusyLoad> load;
    if (busy) load.emplace(cores() - 1);
    std::map<int, ProcessRun> runs;
    for (auto _ : state) {
        for (int threads : counts) {
            runs[threads] = run_process(command_line(command, threads), inputs().folder, false);
            if (runs[threads].exit_code != 0) {
                state.SkipWithError(("exit code " + std::to_string(runs[threads].exit_code)).c_str());
                return;
            }
        }
        state.SetIterationTime(runs[0].wall_ms / 1e3);
    }
    for (int threads : counts) {
        state.counters["wall_ms_" + label(threads)] = runs[threads].wall_ms;
        state.counters["cpu_ms_" + label(threads)] = runs[threads].cpu_ms;
    }
    state.counters["wall_auto_to_1"] = runs[0].wall_ms / runs[1].wall_ms;
    state.counters["cpu_auto_to_1"] = runs[0].cpu_ms / runs[1].cpu_ms;
    state.counters["cores"] = cores();
}

// What one run of a batch is: `generate` at a thread setting (0: automatic), or, as the floor the
// machine sets, a process that only faults in as much fresh memory as a `generate` and exits.
struct BatchRun {
    int threads = 0;
    bool memory_only = false;
};

std::vector<std::string> generate_argv(int threads, int seed) {
    std::vector<std::string> argv{QUARLEN_CLI};
    if (threads > 0) argv.insert(argv.end(), {"--threads", std::to_string(threads)});
    argv.insert(argv.end(),
                {"generate", "--seed", std::to_string(seed), "-o", "batch" + std::to_string(seed) + ".tif"});
    return argv;
}

// The fresh memory of one `generate`: its peak resident memory less that of a run that does nothing.
std::size_t generate_fresh_bytes() {
    const double peak = run_process(generate_argv(1, 1), inputs().folder, false).peak_mib;
    const double idle = run_process({QUARLEN_CLI, "--help"}, inputs().folder, false).peak_mib;
    return static_cast<std::size_t>(std::max(0.0, peak - idle) * 1024 * 1024);
}

// In a forked child: takes `bytes` of grid storage as the program does (a block of transparent huge
// pages), writes every page of it and exits.
[[noreturn]] void fault_in_and_exit(std::size_t bytes) {
    try {
        quarlen::reserve_grid_storage({bytes});
    } catch (...) {
        _exit(1);
    }
    _exit(0);
}

// Starts one run of the batch in `folder`; returns its process.
pid_t start_batch_run(const BatchRun& kind, int seed, const std::string& folder, std::size_t fresh_bytes) {
    std::vector<std::string> argv = generate_argv(kind.threads, seed);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (kind.memory_only) fault_in_and_exit(fresh_bytes);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || chdir(folder.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// BATCH runs (seeds 1 ... BATCH), cores() at a time as `xargs -P` starts them: the manual time is the
// whole batch's wall time, cpu_ms the CPU time of all its runs. Each batch of `generate` runs is
// paired with one run of the same command alone just before it (single_ms), and to_ideal is the
// batch's time over (BATCH / cores) x single_ms: what perfect scaling across processes would take.
void run_batch_case(benchmark::State& state, BatchRun kind) {
    const int parallel = cores();
    // The inputs' folder is made here, in this process: a child that made it would run a generate of
    // its own before every timed one.
    const std::string folder = inputs().folder.string();
    const std::size_t fresh_bytes = kind.memory_only ? generate_fresh_bytes() : 0;
    double cpu_ms = 0, single_ms = 0, wall_ms = 0;
    for (auto _ : state) {
        if (!kind.memory_only) single_ms = run_process(generate_argv(kind.threads, 1), folder, false).wall_ms;
        const auto start = std::chrono::steady_clock::now();
        std::vector<pid_t> running;
        cpu_ms = 0;
        int started = 0, finished = 0;
        while (finished < BATCH) {
            while (started < BATCH && static_cast<int>(running.size()) < parallel) {
                running.push_back(start_batch_run(kind, started + 1, folder, fresh_bytes));
                ++started;
            }
            int status = 0;
            rusage usage{};
            const pid_t done = wait4(-1, &status, 0, &usage);
            if (done < 0) throw std::runtime_error("wait failed");
            std::erase(running, done);
            ++finished;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                state.SkipWithError("a batch run failed");
                return;
            }
            const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
            cpu_ms += ms(usage.ru_utime) + ms(usage.ru_stime);
        }
        wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall_ms / 1e3);
    }
    state.counters["cpu_ms"] = cpu_ms;
    state.counters["parallel"] = parallel;
    if (kind.memory_only) {
        state.counters["fresh_mib"] = double(fresh_bytes) / (1024 * 1024);
    } else {
        state.counters["single_ms"] = single_ms;
        state.counters["to_ideal"] = wall_ms / (double(BATCH) / parallel * single_ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (bool busy : {false, true})
        for (const Command& c : commands())
            time_runs_by_hand(benchmark::RegisterBenchmark(
                                  (std::string("BM_Threads/") + c.name + (busy ? "/busy" : "/alone")).c_str(),
                                  [&c, busy](benchmark::State& state) { run_command_case(state, c, busy); }),
                              RUNS);
    const std::pair<const char*, BatchRun> batches[] = {
        {"auto", {0, false}}, {"threads1", {1, false}}, {"memory_only", {1, true}}};
    for (const auto& [name, kind] : batches)
        time_runs_by_hand(
            benchmark::RegisterBenchmark((std::string("BM_Batch30/") + name).c_str(),
                                         [kind](benchmark::State& state) { run_batch_case(state, kind); }),
            3);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (made_inputs) fs::remove_all(made_inputs->folder);
    return 0;
}
