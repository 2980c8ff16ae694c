// Speed of the fix computations on a 1533 x 1533 map, with the core helpers they spend time in.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "core/blur.h"
#include "core/conversions.h"
#include "core/distance.h"
#include "core/resample.h"
#include "core/rng.h"
#include "external_terrain_fix/black_mask.h"
#include "external_terrain_fix/fix_pipeline.h"
#include "external_terrain_fix/fix_previews.h"

using namespace quarlen;
using namespace quarlen::fix;

namespace {

// A callback that drops its messages, handed to the fix steps and the black mask so that the
// figures include no log output.
const LogFn NO_LOG = [](const std::string&) {};

// Islands shaped like cones, some with a mountain on top reaching above 0.85, blurred into rounded
// land: coasts, slopes, peaks and rock like a generated map.
Heightmap16 make_terrain() {
    const int size = CANVAS_SIZE;
    // The fixed seed gives the same islands in every process, so figures from separate runs stay
    // comparable.
    Rng rng(12345);
    FloatGrid grid(size, size, 0.0f);
    // Stamps a cone whose value falls linearly from height at the centre to 0 at the radius:
    // height 0.4 and radius 100 give 0.3 at distance 25. With add it is piled on the land already
    // there; otherwise the higher of the two stays.
    auto stamp_cone = [&](double cx, double cy, double radius, double height, bool add) {
        // The clamps are needed because a centre can lie 0.125 of the size from an edge while a
        // radius can reach 0.16 of it.
        const int r0 = std::max(0, int(cy - radius)), r1 = std::min(size - 1, int(cy + radius));
        const int c0 = std::max(0, int(cx - radius)), c1 = std::min(size - 1, int(cx + radius));
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const double d = std::hypot(c - cx, r - cy);
                // The box's corners lie outside the circle; there v would be negative and, with
                // add, would lower the land.
                if (d >= radius) continue;
                const float v = float(height * (1.0 - d / radius));
                grid(r, c) = add ? grid(r, c) + v : std::max(grid(r, c), v);
            }
    };
    // The order of the random draws fixes the map: another draw, or one left out, changes all that
    // follow, and with them the figures of the benchmarks using this terrain.
    for (int i = 0; i < 9; ++i) {
        const double cx = rng.random_int(size / 8, size - size / 8), cy = rng.random_int(size / 8, size - size / 8);
        const double radius = size * (0.06 + 0.1 * rng.uniform());
        stamp_cone(cx, cy, radius, 0.3 + 0.25 * rng.uniform(), false);
        // Even i, five of the nine islands, get a mountain at the same centre with 0.4 of the
        // radius. It must come after its island, since it adds to that height.
        if (i % 2 == 0) stamp_cone(cx, cy, radius * 0.4, 0.5 + 0.2 * rng.uniform(), true);
    }
    grid = blur_gaussian(grid, 4.0);
    // An island of up to 0.55 plus a mountain of up to 0.7 can reach 1.25 before the blur, and
    // more where cones overlap, so values are brought back to 0..1 before the 16-bit conversion.
    for (float& v : grid) v = std::clamp(v, 0.0f, 1.0f);
    return quantize16_trunc(grid);
}

// Built on the first call and then shared by the benchmarks through a const reference; one that
// needs another map must change its own copy.
const Heightmap16& terrain() {
    static const Heightmap16 map = make_terrain();
    return map;
}

// Uses the seed and settings of BM_FixSteps and is computed once, so the comparison benchmark does
// not repeat the fix in each iteration.
const Heightmap16& fixed_terrain() {
    static const Heightmap16 map = [] {
        Rng rng(1);
        return run_fix_steps(terrain(), FixSettings{}, rng, NO_LOG);
    }();
    return map;
}

// ---- The figures with targets ----

void BM_FixSteps(benchmark::State& state) {
    for (auto _ : state) {
        // Seeding inside the loop makes each iteration start from the same random state and so
        // repeat the same work.
        Rng rng(1);
        benchmark::DoNotOptimize(run_fix_steps(terrain(), FixSettings{}, rng, NO_LOG));
    }
}
// Real time counts work on all threads, where the default CPU time would cover the main thread
// alone.
BENCHMARK(BM_FixSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComparisonPreview(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(_build_comparison_preview(terrain(), fixed_terrain()));
}
BENCHMARK(BM_ComparisonPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: beach width in tenths of a percent (1 = the default 0.1 %, 200 = the maximum 20 %).
void BM_StrengthPreview(benchmark::State& state) {
    const FloatGrid grid = normalize16(terrain());
    // Arguments are integers, so the division must be by 10.0: 1 gives 0.1, where dividing by 10
    // would give 0.
    const double beach_width = state.range(0) / 10.0;
    for (auto _ : state) benchmark::DoNotOptimize(build_strength_preview(grid, 100, beach_width));
}
BENCHMARK(BM_StrengthPreview)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlackMask(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(black_mask(terrain(), 0.3, static_cast<int>(state.range(0)), NO_LOG));
}
BENCHMARK(BM_BlackMask)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Where the time goes: each fix step, then the core helpers the computations call ----

void BM_Step1_InternalFixAndSmooth(benchmark::State& state) {
    for (auto _ : state) {
        Rng rng(1);
        benchmark::DoNotOptimize(_internal_fix_and_smooth(terrain(), 0.1, rng, NO_LOG));
    }
}
BENCHMARK(BM_Step1_InternalFixAndSmooth)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Step2_EnforceSoilVsRock(benchmark::State& state) {
    // Step 1 runs here, outside the loop, so that only step 2 is timed.
    const Heightmap16 input = [] {
        Rng rng(1);
        return _internal_fix_and_smooth(terrain(), 0.1, rng, NO_LOG);
    }();
    for (auto _ : state) {
        Rng rng(1);
        benchmark::DoNotOptimize(_enforce_soil_vs_rock(input, 25, rng, NO_LOG));
    }
}
BENCHMARK(BM_Step2_EnforceSoilVsRock)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 0: the map as step 2 leaves it (smooth: no sharp drop, so no blur is needed);
// arg 1: the same map with a cliff cut into it, so that the sigma-2 blur runs.
void BM_Step3_SmoothSharpDrops(benchmark::State& state) {
    Heightmap16 input = [] {
        Rng rng(1);
        return _enforce_soil_vs_rock(_internal_fix_and_smooth(terrain(), 0.1, rng, NO_LOG), 25, rng, NO_LOG);
    }();
    // The cliff is a single column at full height, 766 on a 1533-wide map, written into this
    // benchmark's own input and not into the shared terrain.
    if (state.range(0) == 1)
        for (int r = 0; r < input.rows(); ++r) input(r, CANVAS_SIZE / 2) = 65535;
    for (auto _ : state) benchmark::DoNotOptimize(_smooth_sharp_drops(input, NO_LOG));
}
BENCHMARK(BM_Step3_SmoothSharpDrops)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: sigma (1 map-wide, 2 sharp drops, 5 peaks).
void BM_Core_BlurGaussianFloat(benchmark::State& state) {
    const FloatGrid grid = normalize16(terrain());
    for (auto _ : state) benchmark::DoNotOptimize(blur_gaussian(grid, static_cast<double>(state.range(0))));
}
BENCHMARK(BM_Core_BlurGaussianFloat)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Core_Normalize16(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(normalize16(terrain()));
}
BENCHMARK(BM_Core_Normalize16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Core_Quantize16Trunc(benchmark::State& state) {
    const FloatGrid grid = normalize16(terrain());
    for (auto _ : state) benchmark::DoNotOptimize(quantize16_trunc(grid));
}
BENCHMARK(BM_Core_Quantize16Trunc)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Core_UniformNoise(benchmark::State& state) {
    // Unlike in the fix steps above, the generator is made once, so its seeding stays out of the
    // time.
    Rng rng(1);
    for (auto _ : state) benchmark::DoNotOptimize(uniform_noise(rng, CANVAS_SIZE, CANVAS_SIZE));
}
BENCHMARK(BM_Core_UniformNoise)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Core_BlurGaussianDoubleSigma3(benchmark::State& state) {
    Rng rng(1);
    const DoubleGrid noise = uniform_noise(rng, CANVAS_SIZE, CANVAS_SIZE);
    for (auto _ : state) benchmark::DoNotOptimize(blur_gaussian(noise, 3.0));
}
BENCHMARK(BM_Core_BlurGaussianDoubleSigma3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Core_DistanceToZero(benchmark::State& state) {
    const FloatGrid grid = normalize16(terrain());
    BoolMask land(grid.rows(), grid.cols());
    // One flat index serves both grids because they have the same shape. The comparison is strict:
    // a cell at exactly 0.02f is not land.
    for (std::size_t i = 0; i < grid.size(); ++i) land[i] = grid[i] > 0.02f;
    for (auto _ : state) benchmark::DoNotOptimize(distance_to_zero(land));
}
BENCHMARK(BM_Core_DistanceToZero)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Core_ResizeLanczosChangeStrip(benchmark::State& state) {
    // The target is twice the map's width, 3066 columns for 1533, and as high as the helper gives
    // for this map size.
    const Gray8Grid levels(CANVAS_SIZE, CANVAS_SIZE, 100);
    const int strip = comparison_strip_height(CANVAS_SIZE);
    for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos(levels, 2 * CANVAS_SIZE, strip));
}
BENCHMARK(BM_Core_ResizeLanczosChangeStrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Core_BlurImageGaussianRadius5(benchmark::State& state) {
    const Heightmap16 map = terrain();
    for (auto _ : state) benchmark::DoNotOptimize(blur_image_gaussian(map, 5.0));
}
BENCHMARK(BM_Core_BlurImageGaussianRadius5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main. The BENCHMARK lines register their functions during static initialisation, before
// main starts; a function without such a line would not be run.
BENCHMARK_MAIN();
