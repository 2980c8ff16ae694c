#include "core/parallel.h"

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/internal/core_load.h"

namespace quarlen {
namespace {

constexpr int kMostThreads = 4096;

// ---- What the process may use --------------------------------------------------------------------

int online_cores() { return std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN))); }

// The CPUs of the process's affinity mask, in order; empty when it cannot be read.
std::vector<int> affinity_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

int affinity_cores() {
    const std::vector<int> cpus = affinity_cpus();
    return cpus.empty() ? online_cores() : static_cast<int>(cpus.size());
}

// Whole cores of a quota of `quota` microseconds per `period` (rounded up: 1.5 cores may run two
// threads), or nothing for no quota.
std::optional<int> quota_cores(double quota, double period) {
    if (!(quota > 0) || !(period > 0)) return std::nullopt;
    return std::max(1, static_cast<int>(std::ceil(quota / period)));
}

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The smallest CPU quota of the process's cgroup and the cgroups above it: cgroup v2's cpu.max ("max
// 100000" or "QUOTA PERIOD"), or cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us.
std::optional<int> cgroup_cores() {
    std::ifstream cgroups("/proc/self/cgroup");
    std::optional<int> cores;
    const auto lower = [&](std::optional<int> c) {
        if (c && (!cores || *c < *cores)) cores = c;
    };
    for (std::string line; std::getline(cgroups, line);) {
        // "ID:CONTROLLERS:PATH"; v2 has the ID 0 and no controllers.
        const std::size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        const bool v2 = controllers.empty();
        const bool v1_cpu = (',' + controllers + ',').find(",cpu,") != std::string::npos;
        if (!v2 && !v1_cpu) continue;
        const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + controllers;
        for (;;) {
            const std::string folder = root + path;
            if (v2) {
                std::istringstream max(first_line(folder + "/cpu.max"));
                std::string quota;
                double period = 0;
                if (max >> quota >> period && quota != "max") lower(quota_cores(std::atof(quota.c_str()), period));
            } else {
                lower(quota_cores(std::atof(first_line(folder + "/cpu.cfs_quota_us").c_str()),
                                  std::atof(first_line(folder + "/cpu.cfs_period_us").c_str())));
            }
            if (path.empty() || path == "/") break;
            path = path.substr(0, path.find_last_of('/'));
        }
    }
    return cores;
}

// ---- How busy the machine is ----------------------------------------------------------------------

// Threads of the whole machine running or waiting to run now, the calling one included: the first
// number of the fourth field of /proc/loadavg ("0.52 0.58 0.59 3/1204 56789"); 1 when unreadable.
int runnable_threads() {
    const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    char text[128];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return 1;
    const char* end = text + got;
    const char* p = text;
    for (int field = 0; field < 3 && p < end; ++field) {
        while (p < end && *p != ' ') ++p;
        while (p < end && *p == ' ') ++p;
    }
    int running = 1;
    std::from_chars(p, end, running);
    return std::max(1, running);
}

// The text of /proc/stat, or nothing when it cannot be read (about 2 KB on 15 CPUs).
std::optional<std::string> read_proc_stat() {
    const int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
    close(fd);
    if (got < 0 || text.empty()) return std::nullopt;
    return text;
}

double own_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::int64_t steady_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The free cores among the process's own CPUs, for a process whose affinity leaves out some of the
// machine's CPUs (where a busy process on its CPUs is a small part of the machine's runnable count).
// It compares /proc/stat with a reading taken earlier: the first at program start, so that a short
// command has a figure by its first steps. /proc/stat counts in ticks (10 ms at the usual 100 a
// second); a CPU that is idle all along moves by at least the whole ticks of the interval, more than
// half of it once the interval is over one tick, while a fully busy CPU's idle count does not move at
// all. So from kLeastTicks on, a spinning neighbour reads as a busy core and an idle CPU beside one
// thread of ours reads as more than 1.5 free cores (rounded: 2). Waiting longer would leave a short
// command's first steps (10 to 30 ms after it starts) on the guess made before a figure. The earlier
// reading moves up to the latest every kRebaseTicks, so that the figure follows the load.
class OwnCpusLoad {
public:
    static OwnCpusLoad& instance() {
        static OwnCpusLoad* const load = new OwnCpusLoad;  // never destroyed: any thread may ask at exit
        return *load;
    }

    // True when the process may run on fewer CPUs than the machine has online.
    bool applies() const { return applies_; }

    // The free cores by the latest readings, or nothing before there is a figure or when /proc/stat
    // cannot be read. Never waits: a thread that finds another reading takes the latest figure.
    std::optional<int> free_cores() {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (lock.owns_lock()) update();
        const int free = free_.load(std::memory_order_relaxed);
        return free > 0 ? std::optional<int>(free) : std::nullopt;
    }

private:
    static constexpr double kLeastTicks = 1.2;
    static constexpr double kRebaseTicks = 10;

    OwnCpusLoad() : cpus_(affinity_cpus()) {
        applies_ = !cpus_.empty() && static_cast<int>(cpus_.size()) < online_cores();
        const long ticks = sysconf(_SC_CLK_TCK);
        tick_seconds_ = ticks > 0 ? 1.0 / double(ticks) : 0.01;
        if (applies_) take_base();
    }

    // Under the mutex.
    void take_base() {
        if (std::optional<std::string> text = read_proc_stat()) {
            base_ = std::move(*text);
            base_at_ = steady_nanoseconds();
            base_cpu_ = own_cpu_seconds();
        }
    }

    // Under the mutex.
    void update() {
        if (base_.empty()) {
            take_base();
            return;
        }
        const std::int64_t now = steady_nanoseconds();
        const double elapsed = double(now - base_at_) * 1e-9;
        if (elapsed < kLeastTicks * tick_seconds_) return;
        // The counters move once a tick: a reading within a tick of the last one would tell nothing new.
        if (free_.load(std::memory_order_relaxed) > 0 && double(now - read_at_) * 1e-9 < tick_seconds_) return;
        read_at_ = now;
        const double cpu = own_cpu_seconds();
        const std::optional<std::string> text = read_proc_stat();
        const std::optional<int> free =
            text ? core_load::free_cores_between(base_, *text, cpus_, 1 / tick_seconds_, elapsed, cpu - base_cpu_)
                 : std::nullopt;
        free_.store(free.value_or(0), std::memory_order_relaxed);
        if (text && elapsed >= kRebaseTicks * tick_seconds_) {
            base_ = *text;
            base_at_ = now;
            base_cpu_ = cpu;
        }
    }

    const std::vector<int> cpus_;
    bool applies_ = false;
    double tick_seconds_ = 0.01;
    std::atomic<int> free_{0};  // 0: no figure
    std::mutex mutex_;
    // Guarded by the mutex: the earlier reading.
    std::string base_;
    std::int64_t base_at_ = 0;
    double base_cpu_ = 0;
    std::int64_t read_at_ = 0;  // the latest reading
};

// Takes the first reading of the process's CPUs at program start.
[[maybe_unused]] const bool own_cpus_load_started = (OwnCpusLoad::instance(), true);

// The cores not busy, at least 1; read again after kLoadTtl. For a process that may use every CPU, the
// machine's cores less the other runnable threads. For a process on some of the machine's CPUs, the
// free ones among them (OwnCpusLoad) once there is a figure; before then, its own cores less the
// machine's other runnable threads, as if they all ran on its CPUs: a thread pinned beside it (a
// spinner on the same two cores) then keeps its first steps on one thread, as a figure later would,
// while on a quiet machine they still get every core. Assuming the others are elsewhere cost such a
// process 1 to 4 % beside a spinner on its cores; assuming them here costs at most the speed-up of its
// first 12 ms when they are elsewhere, and never makes it slower than one thread.
int idle_cores() {
    constexpr std::int64_t kLoadTtl = 5'000'000;  // nanoseconds: a few steps of a command share one reading
    static std::atomic<std::int64_t> read_at{std::numeric_limits<std::int64_t>::min() / 2};
    static std::atomic<int> idle{1};
    const std::int64_t now = steady_nanoseconds();
    if (now - read_at.load(std::memory_order_relaxed) > kLoadTtl) {
        OwnCpusLoad& own = OwnCpusLoad::instance();
        const std::optional<int> figure = own.applies() ? own.free_cores() : std::nullopt;
        const int cores = own.applies() ? usable_cores() : online_cores();
        idle.store(std::max(1, figure ? *figure : cores - (runnable_threads() - 1)), std::memory_order_relaxed);
        read_at.store(now, std::memory_order_relaxed);
    }
    return idle.load(std::memory_order_relaxed);
}

std::atomic<int> thread_limit{0};
std::atomic<int> forced_threads{0};

// ---- The pool ----------------------------------------------------------------------------------------

thread_local int current_worker = 0;

struct Step {
    Step(void (*run_piece)(void*, std::ptrdiff_t), void* piece_context, std::ptrdiff_t piece_count, int threads)
        : run(run_piece), context(piece_context), pieces(piece_count), wanted(threads) {}
    void (*const run)(void*, std::ptrdiff_t);
    void* const context;
    const std::ptrdiff_t pieces;
    std::atomic<std::ptrdiff_t> next{0};
    const int wanted;  // threads, the starting one included
    // Guarded by the pool's mutex:
    std::uint64_t opened = 0;  // when it was opened: steps opened later have larger numbers
    int joined = 1;
    int active = 0;  // helpers working on it now
    std::exception_ptr error;
    std::ptrdiff_t error_piece = 0;
};

// Runs the pieces of `step` that are left, as worker `index`; keeps the failure of the lowest piece.
void work_on(Step& step, int index, std::mutex& mutex) {
    const int outer_worker = current_worker;
    current_worker = index;
    for (std::ptrdiff_t p; (p = step.next.fetch_add(1, std::memory_order_relaxed)) < step.pieces;) {
        try {
            step.run(step.context, p);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!step.error || p < step.error_piece) {
                step.error = std::current_exception();
                step.error_piece = p;
            }
        }
    }
    current_worker = outer_worker;
}

// Helper threads that sleep until a step wants them. Made on first use and kept for the life of the
// process (never destroyed, so that no exit waits for them).
//
// Several steps may be open at once: steps started by different threads, and steps started inside a
// step's piece (the jobs of run_side_by_side, a blur inside a tile loop). A free helper joins the newest
// open step that has pieces left and room for another thread, so a step inside a step gets the threads
// the outer one leaves free; and a thread whose step waits for its helpers helps another step
// meanwhile instead of sleeping: one opened after its own (such as a step inside a helper's piece),
// never an older one, whose piece may be the long job of a side-by-side step that the waiting thread is
// itself in the middle of (the step it waits in would then finish only after that job). A thread only
// ever waits for helpers that are running pieces, and pieces always finish, so no wait goes round in a
// circle.
class Pool {
public:
    static Pool& instance() {
        static Pool* const pool = new Pool;
        return *pool;
    }

    void run(Step& step) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Helpers are made as steps first want them. When the system will not make another thread, the
        // step runs with the helpers there are (at worst on the calling thread alone).
        while (helpers_ < step.wanted - 1) {
            try {
                std::thread(&Pool::serve, this).detach();
            } catch (const std::system_error&) {
                break;
            }
            ++helpers_;
        }
        step.opened = ++steps_opened_;
        open_.push_back(&step);
        const bool owners_waiting = waiting_owners_ > 0;
        lock.unlock();
        wake_.notify_one();  // each helper that joins wakes the next one wanted
        if (owners_waiting) finished_.notify_all();

        work_on(step, 0, mutex_);

        lock.lock();
        std::erase(open_, &step);  // no helper joins from now on
        while (step.active > 0) {
            if (Step* other = wanting_help(step.opened)) {
                help(*other, lock);
                continue;
            }
            ++waiting_owners_;
            finished_.wait(lock);
            --waiting_owners_;
        }
    }

private:
    // The newest open step opened after `after` with pieces left and room for another thread, or none.
    // Under the mutex.
    Step* wanting_help(std::uint64_t after = 0) const {
        for (auto it = open_.rbegin(); it != open_.rend() && (*it)->opened > after; ++it)
            if ((*it)->joined < (*it)->wanted && (*it)->next.load(std::memory_order_relaxed) < (*it)->pieces)
                return *it;
        return nullptr;
    }

    // Joins `step` as a helper until its pieces are gone; called and returns with `lock` held.
    void help(Step& step, std::unique_lock<std::mutex>& lock) {
        const int index = step.joined++;
        ++step.active;
        const bool more_wanted = wanting_help() != nullptr;
        lock.unlock();
        if (more_wanted) wake_.notify_one();
        work_on(step, index, mutex_);
        lock.lock();
        if (--step.active == 0) finished_.notify_all();
    }

    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The step is taken as the wait found it: its last pieces may be claimed (without the mutex)
            // before this helper gets to them, and it then leaves at once.
            Step* step = nullptr;
            wake_.wait(lock, [&] { return (step = wanting_help()) != nullptr; });
            help(*step, lock);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;      // helpers: a step wants threads
    std::condition_variable finished_;  // owners: a helper left a step, or a step opened to help with
    std::vector<Step*> open_;           // steps that may still take helpers, oldest first
    int helpers_ = 0;
    int waiting_owners_ = 0;
    std::uint64_t steps_opened_ = 0;
};

}  // namespace

void set_thread_limit(int threads) { thread_limit.store(std::clamp(threads, 0, kMostThreads)); }

std::optional<int> parse_thread_count(const std::string& text) {
    int value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (text.empty() || ec != std::errc() || ptr != last || value < 1 || value > kMostThreads) return std::nullopt;
    return value;
}

std::string apply_thread_limit_from_environment() {
    const char* value = std::getenv("QUARLEN_THREADS");
    if (!value || !*value || std::string(value) == "auto") return "";
    const std::optional<int> threads = parse_thread_count(value);
    if (!threads)
        return "Warning: QUARLEN_THREADS='" + std::string(value) +
               "' is not a thread count (a whole number from 1, or auto); the threads are chosen automatically.";
    set_thread_limit(*threads);
    return "";
}

int usable_cores() {
    static const int cores = [] {
        int c = affinity_cores();
        if (const std::optional<int> quota = cgroup_cores()) c = std::min(c, *quota);
        return std::clamp(c, 1, kMostThreads);
    }();
    return cores;
}

int threads_for(double work) {
    if (const int forced = forced_threads.load(std::memory_order_relaxed)) return forced;
    if (!(work >= 2 * THREAD_GRAIN)) return 1;
    const int by_work = static_cast<int>(std::min(work / THREAD_GRAIN, double(kMostThreads)));
    const int limit = thread_limit.load(std::memory_order_relaxed);
    const int cap = std::min(usable_cores(), limit > 0 ? limit : idle_cores());
    return std::clamp(by_work, 1, cap);
}

int worker_index() { return current_worker; }

int max_step_threads() { return std::max(usable_cores(), forced_threads.load()); }

int force_thread_count(int threads) { return forced_threads.exchange(std::clamp(threads, 0, kMostThreads)); }

namespace parallel_internal {

Split split_for(std::ptrdiff_t n, double cost, bool fixed_pieces) {
    const double work = double(n) * std::max(cost, 0.0);
    const double natural = std::clamp(std::ceil(work / PIECE_WORK), 1.0, double(n));
    std::ptrdiff_t pieces = static_cast<std::ptrdiff_t>(natural);
    const int threads = threads_for(work);
    if (forced_threads.load(std::memory_order_relaxed) && !fixed_pieces)
        pieces = std::max(pieces, std::min<std::ptrdiff_t>(n, 4 * std::ptrdiff_t(threads)));
    return {static_cast<int>(std::min<std::ptrdiff_t>(threads, pieces)), pieces};
}

void run_pieces(std::ptrdiff_t pieces, int threads, void (*run)(void*, std::ptrdiff_t), void* context) {
    const int wanted =
        static_cast<int>(std::clamp<std::ptrdiff_t>(std::min<std::ptrdiff_t>(threads, pieces), 1, kMostThreads));
    Step step(run, context, pieces, wanted);
    if (wanted > 1) {
        Pool::instance().run(step);
    } else {
        // On the calling thread alone, every piece even after a failure (as on several threads).
        for (std::ptrdiff_t p = 0; p < pieces; ++p) {
            try {
                run(context, p);
            } catch (...) {
                if (!step.error) step.error = std::current_exception();
            }
        }
    }
    if (step.error) std::rethrow_exception(step.error);
}

}  // namespace parallel_internal

namespace core_load {

std::optional<double> idle_ticks(std::string_view proc_stat, const std::vector<int>& cpus) {
    std::vector<bool> found(cpus.size(), false);
    double ticks = 0;
    while (!proc_stat.empty()) {
        const std::size_t end = std::min(proc_stat.find('\n'), proc_stat.size());
        const std::string_view line = proc_stat.substr(0, end);
        proc_stat.remove_prefix(std::min(end + 1, proc_stat.size()));
        // "cpuN user nice system idle iowait ...": the fourth and fifth counts.
        if (!line.starts_with("cpu")) continue;
        const char* p = line.data() + 3;
        const char* const last = line.data() + line.size();
        int cpu = -1;
        const auto [after_id, id_error] = std::from_chars(p, last, cpu);
        if (id_error != std::errc() || after_id == p) continue;  // the "cpu" line of all CPUs
        const auto slot = std::find(cpus.begin(), cpus.end(), cpu);
        if (slot == cpus.end()) continue;
        p = after_id;
        unsigned long long counts[5] = {};
        for (unsigned long long& count : counts) {
            while (p < last && *p == ' ') ++p;
            const auto [next, error] = std::from_chars(p, last, count);
            if (error != std::errc()) return std::nullopt;
            p = next;
        }
        found[static_cast<std::size_t>(slot - cpus.begin())] = true;
        ticks += double(counts[3]) + double(counts[4]);
    }
    if (cpus.empty() || std::find(found.begin(), found.end(), false) != found.end()) return std::nullopt;
    return ticks;
}

std::optional<int> free_cores_between(std::string_view before, std::string_view after, const std::vector<int>& cpus,
                                      double ticks_per_second, double elapsed_seconds, double own_cpu_seconds) {
    const std::optional<double> idle_before = idle_ticks(before, cpus), idle_after = idle_ticks(after, cpus);
    if (!idle_before || !idle_after || !(elapsed_seconds > 0) || !(ticks_per_second > 0)) return std::nullopt;
    const double idle_seconds = std::max(0.0, *idle_after - *idle_before) / ticks_per_second;
    const double free = (idle_seconds + std::max(0.0, own_cpu_seconds)) / elapsed_seconds;
    return static_cast<int>(std::clamp(std::lround(free), 1L, static_cast<long>(cpus.size())));
}

}  // namespace core_load
}  // namespace quarlen
