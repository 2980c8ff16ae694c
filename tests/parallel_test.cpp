// The parallel steps: every item once, reductions in order whatever the threads, failures carried back,
// steps inside steps and from several threads at once, and the thread counts the policy picks.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/internal/core_load.h"
#include "core/parallel.h"
#include "tests/support/code_paths.h"

using namespace quarlen;

namespace {

// Thread counts to try: the program's own choice, then pinned ones.
std::vector<int> counts() {
    std::vector<int> all{0};
    for (int t : test::pinned_thread_counts()) all.push_back(t);
    return all;
}

TEST(ParallelFor, EveryItemOnceInRangesThatCoverTheStep) {
    for (int threads : counts())
        for (const std::ptrdiff_t n :
             {std::ptrdiff_t(1), std::ptrdiff_t(5), std::ptrdiff_t(1000), std::ptrdiff_t(3'000'000)}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n) + " items");
            const test::ThreadCount pinned(threads);
            std::vector<std::atomic<int>> seen(static_cast<std::size_t>(n));
            std::atomic<int> bad_ranges{0};
            parallel_for(n, WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
                if (!(0 <= begin && begin < end && end <= n)) ++bad_ranges;
                for (std::ptrdiff_t i = begin; i < end; ++i) ++seen[static_cast<std::size_t>(i)];
            });
            EXPECT_EQ(bad_ranges.load(), 0);
            for (std::ptrdiff_t i = 0; i < n; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)].load(), 1) << i;
        }
    int calls = 0;
    parallel_for(0, WORK_PER_CELL, [&](std::ptrdiff_t, std::ptrdiff_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(ParallelReduce, CombinesThePiecesInOrderOnAnyNumberOfThreads) {
    // Joining the items' digits is neither commutative nor split-proof unless the pieces are combined
    // left to right; a floating-point sum must come out the same to the last bit.
    const std::ptrdiff_t n = 400'000;
    std::string reference;
    for (std::ptrdiff_t i = 0; i < n; ++i) reference += char('0' + i % 10);
    const auto sum = [&] {
        return parallel_reduce(
            n, WORK_PER_CELL, 0.0,
            [](std::ptrdiff_t b, std::ptrdiff_t e) {
                double s = 0;
                for (std::ptrdiff_t i = b; i < e; ++i) s += 1.0 / double(i + 1);
                return s;
            },
            [](double a, double b) { return a + b; });
    };
    const double automatic = sum();
    for (int threads : counts()) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const test::ThreadCount pinned(threads);
        const std::string joined = parallel_reduce(
            n, WORK_PER_CELL, std::string(),
            [](std::ptrdiff_t b, std::ptrdiff_t e) {
                std::string s;
                for (std::ptrdiff_t i = b; i < e; ++i) s += char('0' + i % 10);
                return s;
            },
            [](std::string a, const std::string& b) { return a + b; });
        EXPECT_TRUE(joined == reference);
        EXPECT_EQ(sum(), automatic);
    }
}

TEST(ParallelFor, AFailureComesBackAfterEveryPieceRan) {
    for (int threads : counts()) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const test::ThreadCount pinned(threads);
        std::atomic<std::ptrdiff_t> done{0};
        try {
            parallel_for(1'000'000, WORK_PER_CELL, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
                done += e - b;
                if (b <= 10 && 10 < e) throw std::runtime_error("at 10");
                if (b <= 900'000 && 900'000 < e) throw std::runtime_error("at 900000");
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "at 10");  // the failure of the lowest piece
        }
        EXPECT_EQ(done.load(), 1'000'000);
    }
}

TEST(ParallelFor, StepsInsideStepsAndFromSeveralThreadsAllFinish) {
    const test::ThreadCount pinned(4);
    const auto nested_total = [] {
        return parallel_reduce(
            64, THREAD_GRAIN, std::int64_t(0),
            [](std::ptrdiff_t b, std::ptrdiff_t e) {
                std::int64_t total = 0;
                for (std::ptrdiff_t i = b; i < e; ++i)
                    total += parallel_reduce(
                        100, THREAD_GRAIN, std::int64_t(0),
                        [&](std::ptrdiff_t b2, std::ptrdiff_t e2) { return std::int64_t(i) * (e2 - b2); },
                        [](std::int64_t x, std::int64_t y) { return x + y; });
                return total;
            },
            [](std::int64_t x, std::int64_t y) { return x + y; });
    };
    const std::int64_t expected = 100 * (63 * 64 / 2);
    std::vector<std::int64_t> results(3);
    std::vector<std::thread> callers;
    for (std::size_t t = 0; t < results.size(); ++t)
        callers.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) results[t] += nested_total();
        });
    for (std::thread& c : callers) c.join();
    for (std::int64_t r : results) EXPECT_EQ(r, 20 * expected);
}

TEST(PerThread, EachThreadOfAStepHasItsOwn) {
    const test::ThreadCount pinned(3);
    PerThread<std::vector<int>> owned(std::size_t(1));
    std::mutex mutex;
    std::map<std::thread::id, std::set<const void*>> seen;  // the objects each thread was given
    parallel_for(3000, THREAD_GRAIN, [&](std::ptrdiff_t, std::ptrdiff_t) {
        std::vector<int>& mine = owned.local();
        const std::lock_guard<std::mutex> lock(mutex);
        seen[std::this_thread::get_id()].insert(&mine);
    });
    std::set<const void*> all;
    for (const auto& [thread, objects] : seen) {
        EXPECT_EQ(objects.size(), 1u);  // the same one every time on one thread
        all.insert(objects.begin(), objects.end());
    }
    EXPECT_EQ(all.size(), seen.size());  // and never one another thread has
}

TEST(SideBySide, BothJobsRunAndTheFirstGoesFirstOnOneThread) {
    for (int threads : counts()) {
        const test::ThreadCount pinned(threads);
        std::vector<int> order;
        std::atomic<int> ran{0};
        run_side_by_side(
            [&] {
                ++ran;
                if (threads == 1) order.push_back(1);
            },
            [&] {
                ++ran;
                if (threads == 1) order.push_back(2);
            });
        EXPECT_EQ(ran.load(), 2) << threads;
        if (threads == 1) {
            EXPECT_EQ(order, (std::vector<int>{1, 2}));
        }
    }
    EXPECT_THROW(run_side_by_side([] {}, [] { throw std::logic_error("second"); }), std::logic_error);
}

// A thread that waits for the helpers of a step inside one job never takes the other job meanwhile:
// the job it is in would then finish only after the other (the two would run one after the other).
TEST(SideBySide, AThreadInTheMiddleOfOneJobNeverTakesTheOther) {
    const test::ThreadCount pinned(2);
    static thread_local bool inside_first_job = false;
    std::atomic<int> taken_inside{0};
    for (int round = 0; round < 10; ++round)
        run_side_by_side(
            [&] {
                inside_first_job = true;
                // Pieces long enough that the thread finishing its own waits for the helper's.
                parallel_for(8, THREAD_GRAIN, [](std::ptrdiff_t, std::ptrdiff_t) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                });
                inside_first_job = false;
            },
            [&] {
                if (inside_first_job) ++taken_inside;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
    EXPECT_EQ(taken_inside.load(), 0);
}

TEST(ThreadPolicy, AsManyThreadsAsTheWorkPaysForWithinTheLimitAndTheCores) {
    const int cores = usable_cores();
    ASSERT_GE(cores, 1);
    EXPECT_EQ(threads_for(0), 1);
    EXPECT_EQ(threads_for(THREAD_GRAIN), 1);  // one grain pays for no second thread
    set_thread_limit(1000);
    EXPECT_EQ(threads_for(2 * THREAD_GRAIN), std::min(2, cores));
    EXPECT_EQ(threads_for(1e12), cores);  // never more than the cores the process may use
    set_thread_limit(1);
    EXPECT_EQ(threads_for(1e12), 1);
    set_thread_limit(0);
    const int automatic = threads_for(1e12);
    EXPECT_GE(automatic, 1);
    EXPECT_LE(automatic, cores);
    {
        const test::ThreadCount pinned(5);  // tests may go beyond the cores
        EXPECT_EQ(threads_for(1), 5);
    }
    EXPECT_EQ(threads_for(THREAD_GRAIN), 1);
}

TEST(ThreadPolicy, ThreadCountsAreWholeNumbersFromOne) {
    const struct {
        const char* text;
        std::optional<int> count;
    } cases[] = {{"1", 1},
                 {"16", 16},
                 {"4096", 4096},
                 {"0", std::nullopt},
                 {"-1", std::nullopt},
                 {"", std::nullopt},
                 {"2.5", std::nullopt},
                 {"8 ", std::nullopt},
                 {"x", std::nullopt},
                 {"4097", std::nullopt},
                 {"99999999999", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(parse_thread_count(c.text), c.count) << "'" << c.text << "'";
}

// /proc/stat text with a line for each CPU of `idle` (CPU, idle ticks, iowait ticks), among the lines
// around them that the count must skip: the all-CPU line, the interrupt counts, the context switches.
std::string proc_stat(const std::vector<std::array<long, 3>>& idle) {
    std::string text = "cpu  13468210 95 1392327 10762885 8655 0 6611 51480 0 0\n";
    for (const auto& [cpu, idle_ticks, iowait_ticks] : idle)
        text += "cpu" + std::to_string(cpu) + " 1202898 0 108254 " + std::to_string(idle_ticks) + " " +
                std::to_string(iowait_ticks) + " 0 921 3355 0 0\n";
    return text + "intr 96107 0 9 0\nctxt 7348811\nbtime 1798860000\nprocs_running 3\n";
}

TEST(CoreLoad, TheProcessCpusFreeForItOverAnInterval) {
    // Two CPUs, 6 and 7, read 50 ms (5 ticks) apart at 100 ticks a second.
    const std::vector<int> cpus{6, 7};
    const struct {
        const char* what;
        std::vector<std::array<long, 3>> before, after;
        double own_cpu_seconds;
        std::optional<int> free;
    } cases[] = {
        {"both idle", {{6, 1000, 50}, {7, 2000, 60}}, {{6, 1005, 50}, {7, 2005, 60}}, 0.0, 2},
        {"waiting on the disk is idle", {{6, 1000, 50}, {7, 2000, 60}}, {{6, 1002, 53}, {7, 2000, 65}}, 0.0, 2},
        {"one of ours on 7, 6 idle", {{6, 1000, 50}, {7, 2000, 60}}, {{6, 1005, 50}, {7, 2000, 60}}, 0.05, 2},
        {"idle counts a tick short", {{6, 1000, 50}, {7, 2000, 60}}, {{6, 1004, 50}, {7, 2000, 60}}, 0.05, 2},
        {"two of ours, no one else", {{6, 1000, 50}, {7, 2000, 60}}, {{6, 1000, 50}, {7, 2000, 60}}, 0.1, 2},
        {"a spinner on 6, one of ours on 7", {{6, 1000, 50}, {7, 2000, 60}}, {{6, 1000, 50}, {7, 2000, 60}}, 0.05, 1},
        {"two of ours beside a spinner", {{6, 1000, 50}, {7, 2000, 60}}, {{6, 1000, 50}, {7, 2000, 60}}, 0.067, 1},
        {"a spinner on 6, 7 idle", {{6, 1000, 50}, {7, 2000, 60}}, {{6, 1000, 50}, {7, 2005, 60}}, 0.0, 1},
        {"both busy with others: still one", {{6, 1000, 50}, {7, 2000, 60}}, {{6, 1000, 50}, {7, 2000, 60}}, 0.0, 1},
        {"other CPUs do not count",
         {{5, 0, 0}, {6, 1000, 50}, {7, 2000, 60}, {8, 0, 0}},
         {{5, 5, 0}, {6, 1000, 50}, {7, 2000, 60}, {8, 5, 0}},
         0.05,
         1},
        {"a CPU's line missing after", {{6, 1000, 50}, {7, 2000, 60}}, {{6, 1005, 50}}, 0.0, std::nullopt},
        {"a CPU's line missing before", {{7, 2000, 60}}, {{6, 1005, 50}, {7, 2005, 60}}, 0.0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            core_load::free_cores_between(proc_stat(c.before), proc_stat(c.after), cpus, 100, 0.05, c.own_cpu_seconds),
            c.free)
            << c.what;
}

TEST(CoreLoad, UnreadableTextGivesNoFigure) {
    const std::vector<int> cpus{0};
    const std::string good = "cpu0 1 2 3 4 5 6 7\n";
    for (const char* bad : {"", "cpu0 1 2 3\n", "cpu0 1 2 x 4 5\n", "cpu 1 2 3 4 5\n", "cpu1 1 2 3 4 5\n"}) {
        EXPECT_EQ(core_load::idle_ticks(bad, cpus), std::nullopt) << "'" << bad << "'";
        EXPECT_EQ(core_load::free_cores_between(good, bad, cpus, 100, 0.05, 0), std::nullopt) << "'" << bad << "'";
    }
    EXPECT_EQ(core_load::idle_ticks(good, cpus), 9.0);
    EXPECT_EQ(core_load::idle_ticks("cpu0 1 2 3 4 5", cpus), 9.0);                        // no newline at the end
    EXPECT_EQ(core_load::free_cores_between(good, good, cpus, 100, 0, 0), std::nullopt);  // no interval
}

}  // namespace
