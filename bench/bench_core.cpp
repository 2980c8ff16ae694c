// Speed of the core numerics on the sizes the windows use: blur, distance transform, resampling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/blur.h"
#include "core/distance.h"
#include "core/parallel.h"
#include "core/resample.h"

using namespace quarlen;

namespace {

constexpr int kMap = 1533;

// The fastest repetition beside the median: on a machine shared with other work, it shows what the
// code does when it has the cores to itself.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

template <class T>
Grid<T> random_grid(int rows, int cols, double lo, double hi, std::uint32_t seed = 1) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    Grid<T> g(rows, cols);
    for (T& v : g) v = static_cast<T>(dist(gen));
    return g;
}

// A land mask like the generator's: a few dozen round islands of random size in open water.
BoolMask island_mask(int size) {
    std::mt19937 gen(5);
    BoolMask mask(size, size, 0);
    for (int i = 0; i < 40; ++i) {
        const int r = 30 + static_cast<int>(gen() % 150);
        const int cx = static_cast<int>(gen() % size), cy = static_cast<int>(gen() % size);
        for (int y = std::max(0, cy - r); y < std::min(size, cy + r); ++y)
            for (int x = std::max(0, cx - r); x < std::min(size, cx + r); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) mask(y, x) = 1;
    }
    return mask;
}

void BM_BlurFloat(benchmark::State& state) {
    const FloatGrid grid = random_grid<float>(kMap, kMap, 0.0, 1.0);
    const double sigma = static_cast<double>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(blur_gaussian(grid, sigma));
}
BENCHMARK(BM_BlurFloat)
    ->ComputeStatistics("min", fastest)
    ->ArgName("sigma")
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(5)
    ->Arg(25)
    ->Unit(benchmark::kMillisecond);

void BM_BlurDouble(benchmark::State& state) {
    const DoubleGrid grid = random_grid<double>(kMap, kMap, 0.0, 0.01);
    const double sigma = static_cast<double>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(blur_gaussian(grid, sigma));
}
BENCHMARK(BM_BlurDouble)
    ->ComputeStatistics("min", fastest)
    ->ArgName("sigma")
    ->Arg(3)
    ->Arg(12)
    ->Unit(benchmark::kMillisecond);

void BM_BlurImageGaussian(benchmark::State& state) {
    const Heightmap16 image = random_grid<std::uint16_t>(kMap, kMap, 0.0, 65535.0);
    for (auto _ : state) benchmark::DoNotOptimize(blur_image_gaussian(image, 5));
}
BENCHMARK(BM_BlurImageGaussian)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond);

void BM_DistanceToZero(benchmark::State& state) {
    const BoolMask land = island_mask(kMap);
    for (auto _ : state) benchmark::DoNotOptimize(distance_to_zero(land));
}
BENCHMARK(BM_DistanceToZero)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond);

ColorImage random_rgb(int width, int height) {
    ColorImage image(width, height, 3);
    std::mt19937 gen(3);
    for (auto& v : image.pixels) v = static_cast<std::uint8_t>(gen());
    return image;
}

// The generator's preview of a 1533 x 1533 map fitted into its pane.
void BM_ResizeRgbPreview(benchmark::State& state) {
    const ColorImage preview = random_rgb(kMap, kMap);
    for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos(preview, 596, 596));
}
BENCHMARK(BM_ResizeRgbPreview)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond);

// A wide picture (the comparison image) fitted into a pane.
void BM_ResizeRgbWide(benchmark::State& state) {
    const ColorImage wide = random_rgb(3066, 1788);
    for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos(wide, 895, 522));
}
BENCHMARK(BM_ResizeRgbWide)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond);

// The draw window's save: its 800 x 800 map enlarged to 1533 x 1533.
void BM_Resize16Enlarge(benchmark::State& state) {
    const Heightmap16 map = random_grid<std::uint16_t>(800, 800, 0.0, 65535.0);
    for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos(map, kMap, kMap));
}
BENCHMARK(BM_Resize16Enlarge)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond);

// A 1533 x 1533 grey image brought into the draw window.
void BM_ResizeGreyShrink(benchmark::State& state) {
    const Gray8Grid grey = random_grid<std::uint8_t>(kMap, kMap, 0.0, 255.0);
    for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos(grey, 800, 800));
}
BENCHMARK(BM_ResizeGreyShrink)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond);

// The draw canvas: the 800 x 800 overlay stretched to a 1040 x 780 canvas, whole and after a stamp
// of brush size 20 (41 rows).
void BM_PlanFullRedraw(benchmark::State& state) {
    const Gray8Grid overlay = random_grid<std::uint8_t>(800, 800, 0.0, 255.0);
    LanczosPlan plan(800, 800, 1040, 780);
    ColorImage canvas;
    for (auto _ : state) {
        plan.run(overlay, canvas);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
}
BENCHMARK(BM_PlanFullRedraw)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond);

void BM_PlanBrushUpdate(benchmark::State& state) {
    const Gray8Grid overlay = random_grid<std::uint8_t>(800, 800, 0.0, 255.0);
    LanczosPlan plan(800, 800, 1040, 780);
    ColorImage canvas;
    plan.run(overlay, canvas);
    for (auto _ : state) benchmark::DoNotOptimize(plan.update_rows(overlay, 380, 421, canvas));
}
BENCHMARK(BM_PlanBrushUpdate)->ComputeStatistics("min", fastest)->Unit(benchmark::kMicrosecond);

// The grain of the thread policy: a plain per-cell pass (one multiply and a store per float cell) over
// state.range(0) cells, as one parallel step on state.range(1) threads. A second thread pays where its
// time falls below the one-thread time; core/parallel.h's THREAD_GRAIN is set from where that happens.
void BM_ParallelPass(benchmark::State& state) {
    const std::ptrdiff_t cells = state.range(0);
    const int threads = static_cast<int>(state.range(1));
    std::vector<float> in(static_cast<std::size_t>(cells), 1.5f), out(in.size());
    const int previous = force_thread_count(threads);
    for (auto _ : state) {
        parallel_for(cells, WORK_PER_CELL, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
            for (std::ptrdiff_t i = b; i < e; ++i) out[i] = in[i] * 0.75f;
        });
        benchmark::DoNotOptimize(out.data());
    }
    force_thread_count(previous);
}
BENCHMARK(BM_ParallelPass)
    ->ArgsProduct({{1 << 15, 1 << 16, 1 << 17, 1 << 18, 1 << 19, 1 << 20}, {1, 2, 4}})
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
