#pragma once
// Parallel steps: how many threads a step uses, and the small pool of sleeping threads that runs it.
// Every parallel loop of the program goes through parallel_for, parallel_reduce or run_side_by_side.
//
// The policy, in one place. A step states its work in cell units (WORK_PER_CELL below); it then uses
//   min(work / THREAD_GRAIN, the thread limit, the cores this process may use, the cores not busy)
// threads, at least one. The cores the process may use are its CPU affinity (sched_getaffinity) and
// its cgroup CPU quota, read once. The cores not busy are the machine's cores less the other threads
// that are running or waiting to run (the runnable count in /proc/loadavg), read at most every few
// milliseconds; when the affinity leaves some of the machine's CPUs out, they are instead the idle time
// of the process's own CPUs plus its own CPU time over the last readings of /proc/stat (a spinner on one
// of those CPUs then counts, wherever the rest of the machine's load is), and until those readings are
// 12 ms apart its own cores less the machine's other runnable threads. `--threads N` (QUARLEN_THREADS
// in the windows) replaces that last figure by N.
//
// Waiting threads sleep at once (on a condition variable). The thread that starts a step works on it
// too, pieces are handed out as threads come free, and a step waits only for the threads that took
// part in it: a helper the system has not scheduled yet holds nothing up, it finds the step done.
//
// Results never depend on the thread count: a step's items are cut into pieces by its size and work
// alone, each piece is computed the same way on whichever thread runs it, and parallel_reduce
// combines the pieces' results in piece order. Steps may run at once (started by several threads, or
// inside another step's piece, such as a loop inside a side-by-side job): each gets the pool's threads
// that are free, and a thread waiting for its step's helpers works on another step meanwhile.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarlen {

// A cell unit: the work of one cell in a plain per-cell pass (load, a multiply or two, store, on the
// widest vectors), about a tenth of a nanosecond on one core while the cells are in the cache. A
// step's work is its items times their cost in these units; a row of a 1533-wide grid in such a pass
// costs 1533, and heavier passes count several units a cell.
inline constexpr double WORK_PER_CELL = 1.0;

// The work that pays for one more thread. bench_core's BM_ParallelPass measures it: on the 15-core
// machine of bench/RESULTS.md a second thread starts to pay at about 2^19 cells of the plain pass
// (45 us of work; waking a sleeping thread and having it join takes 15 to 20 us, each further thread
// about as much again), and at 2^20 cells two threads take 0.75 of the time for 1.5 times the CPU.
// Every thread of a step is given at least 2^20 units, so that no step spends more than about half
// as much CPU again as on one thread.
inline constexpr double THREAD_GRAIN = 1 << 20;

// Pieces a step is cut into are about this much work: small enough that a thread the system delays
// holds the others up little, large enough that handing them out costs nothing measurable.
inline constexpr double PIECE_WORK = THREAD_GRAIN / 8;

// Sets the most threads a step may use: 0 for automatic (the cores not busy), N >= 1 for N. Never
// more than the cores the process may use, whatever N is. The program calls it once, before any work.
void set_thread_limit(int threads);

// The thread count of `text` ("1", "8", ...): a whole number from 1 to 4096, or nothing.
std::optional<int> parse_thread_count(const std::string& text);

// Reads QUARLEN_THREADS (unset or "auto": automatic) and sets the limit; returns a warning to print
// when the value is not a thread count (the limit then stays automatic), else an empty string.
std::string apply_thread_limit_from_environment();

// The cores this process may use: its CPU affinity, lowered to its cgroup's CPU quota.
int usable_cores();

// How many threads a step of `work` cell units uses now.
int threads_for(double work);

// The index of the calling thread within the step it works on: 0 for the thread that started the step
// (and outside any step), 1 ... threads - 1 for the pool's helpers.
int worker_index();

// The most threads a step can have (the index of a helper is below it).
int max_step_threads();

// `threads` threads for every step that has that many pieces, whatever its work and the machine's
// load, and parallel_for's steps cut into at least 4 x threads pieces (parallel_reduce keeps its own),
// until called again with 0 (the normal policy). Tests pin thread counts with it, beyond the cores
// too, so that the splits of small grids are exercised; it returns the previous setting.
int force_thread_count(int threads);

namespace parallel_internal {

// A step: `pieces` calls of run(context, piece) on up to `threads` threads, piece numbers 0 ...
// pieces - 1. An exception of a piece is rethrown once all pieces are done (the lowest piece's).
void run_pieces(std::ptrdiff_t pieces, int threads, void (*run)(void*, std::ptrdiff_t), void* context);

// The threads and pieces of a step of `n` items of `cost` cell units each. The pieces depend on n and
// cost alone, but for force_thread_count, which cuts finer unless `fixed_pieces`.
struct Split {
    int threads;
    std::ptrdiff_t pieces;
};
Split split_for(std::ptrdiff_t n, double cost, bool fixed_pieces);

}  // namespace parallel_internal

// Runs body(begin, end) over consecutive ranges that cover [0, n), on as many threads as n items of
// `cost` cell units each pay for. Ranges run at the same time; each item belongs to exactly one.
template <class Body>
void parallel_for(std::ptrdiff_t n, double cost, const Body& body) {
    if (n <= 0) return;
    const parallel_internal::Split split = parallel_internal::split_for(n, cost, false);
    if (split.threads <= 1) {  // the same items in one range: no piece boundary changes a result here
        body(std::ptrdiff_t(0), n);
        return;
    }
    struct Context {
        const Body* body;
        std::ptrdiff_t n, pieces;
    } context{&body, n, split.pieces};
    parallel_internal::run_pieces(
        split.pieces, split.threads,
        [](void* c, std::ptrdiff_t p) {
            const Context& s = *static_cast<const Context*>(c);
            (*s.body)(s.n * p / s.pieces, s.n * (p + 1) / s.pieces);
        },
        &context);
}

// piece(begin, end) over ranges covering [0, n) as parallel_for gives them, each returning a T; the
// results are combined with combine(a, b) from left to right in the ranges' order, starting from
// `identity`, so a sum of floating-point values too is the same on any number of threads.
template <class T, class Piece, class Combine>
T parallel_reduce(std::ptrdiff_t n, double cost, T identity, const Piece& piece, const Combine& combine) {
    if (n <= 0) return identity;
    const parallel_internal::Split split = parallel_internal::split_for(n, cost, true);
    struct Context {
        const Piece* piece;
        std::vector<std::optional<T>> results;
        std::ptrdiff_t n, pieces;
    } context{&piece, std::vector<std::optional<T>>(static_cast<std::size_t>(split.pieces)), n, split.pieces};
    parallel_internal::run_pieces(
        split.pieces, split.threads,
        [](void* c, std::ptrdiff_t p) {
            Context& s = *static_cast<Context*>(c);
            s.results[static_cast<std::size_t>(p)].emplace((*s.piece)(s.n * p / s.pieces, s.n * (p + 1) / s.pieces));
        },
        &context);
    T total = std::move(identity);
    for (std::optional<T>& r : context.results) total = combine(std::move(total), std::move(*r));
    return total;
}

// Runs `first` and `second` at the same time when a second thread is free (one after the other, first
// first, when not), so that a serial job such as drawing noise overlaps other work. Steps inside
// either job share the threads left free. A failure in either is rethrown once both have finished.
template <class First, class Second>
void run_side_by_side(First&& first, Second&& second) {
    struct Jobs {
        First* first;
        Second* second;
    } jobs{&first, &second};
    parallel_internal::run_pieces(
        2, threads_for(2 * THREAD_GRAIN),
        [](void* c, std::ptrdiff_t p) {
            Jobs& j = *static_cast<Jobs*>(c);
            if (p == 0)
                (*j.first)();
            else
                (*j.second)();
        },
        &jobs);
}

// One T per thread of a step, made on first use on that thread from the constructor's arguments (kept
// by value): per-thread buffers of a parallel loop. Made outside the step; local() inside its body,
// not inside the body of a step started from there (the thread has another index in that one).
template <class T>
class PerThread {
public:
    template <class... Args>
    explicit PerThread(Args... args)
        : make_([=] { return std::make_unique<T>(args...); }), slots_(static_cast<std::size_t>(max_step_threads())) {}
    T& local() {
        std::unique_ptr<T>& slot = slots_[static_cast<std::size_t>(worker_index())];
        if (!slot) slot = make_();
        return *slot;
    }

private:
    std::function<std::unique_ptr<T>()> make_;
    std::vector<std::unique_ptr<T>> slots_;
};

}  // namespace quarlen
