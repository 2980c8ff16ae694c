// The procedural generation job and its parts on the full 1533 x 1533 canvas, seeded so that every
// iteration does the same work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "core/blur.h"
#include "core/conversions.h"
#include "core/distance.h"
#include "core/rng.h"
#include "terrain_gui/generation.h"

using namespace quarlen;
using namespace quarlen::generation;

namespace {

// BM_GenerateHeightmap, BM_PlaceFeatures and BM_Smoothing reseed with this in each iteration, so
// their draws repeat exactly. The two uniform noise benchmarks seed once and run on: their values
// differ between iterations, but the number of cells filled does not.
constexpr std::uint32_t SEED = 1;

// The normalised feature grid of a seeded run: the smoothing's input.
FloatGrid features(int islands, int mountains) {
    Rng rng(SEED);
    return place_features(islands, mountains, rng, nullptr);
}

// The work grid as the beach easing meets it: features blurred into land and clipped to [0, 1].
FloatGrid land_before_easing(int islands, int mountains) {
    FloatGrid arr = blur_gaussian(features(islands, mountains), ISLAND_SMOOTHNESS);
    for (float& v : arr) v = std::clamp(v, 0.0f, 1.0f);
    return arr;
}

void BM_GenerateHeightmap(benchmark::State& state) {
    // The first Args value is the island count and the second the mountain count. The 10 stays
    // fixed, as in BM_Smoothing and BM_EaseBeaches, so only the features vary between the runs.
    const GenerationSettings settings{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 10};
    for (auto _ : state) {
        // Drawing advances the generator, so one made outside the loop would give every iteration
        // a different map and a different amount of work.
        Rng rng(SEED);
        benchmark::DoNotOptimize(generate_heightmap(settings, rng, nullptr));
    }
}
// UseRealTime goes by wall-clock time; the default, the main thread's CPU time, would leave out
// any work done on other threads.
BENCHMARK(BM_GenerateHeightmap)->Args({5, 3})->Args({250, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlaceFeatures(benchmark::State& state) {
    for (auto _ : state) {
        Rng rng(SEED);
        benchmark::DoNotOptimize(
            place_features(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), rng, nullptr));
    }
}
BENCHMARK(BM_PlaceFeatures)->Args({5, 3})->Args({250, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Smoothing(benchmark::State& state) {
    // Built before the loop so that placing the features is not timed with the smoothing.
    const FloatGrid input = features(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        Rng rng(SEED);
        benchmark::DoNotOptimize(_internal_fix_and_smooth(input, 10, rng, nullptr));
    }
}
BENCHMARK(BM_Smoothing)->Args({5, 3})->Args({250, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the smoothing, one by one.

void BM_UniformNoise(benchmark::State& state) {
    Rng rng(SEED);
    for (auto _ : state) benchmark::DoNotOptimize(uniform_noise(rng, CANVAS_SIZE, CANVAS_SIZE));
}
BENCHMARK(BM_UniformNoise)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same noise drawn from std::mt19937 one output at a time, as uniform_noise did before it drew
// whole state blocks.
void BM_UniformNoiseStdEngine(benchmark::State& state) {
    std::mt19937 engine(SEED);
    for (auto _ : state) {
        DoubleGrid noise(CANVAS_SIZE, CANVAS_SIZE);
        for (double& v : noise) {
            // The two draws are separate statements because their order matters: the first output
            // gives the upper 27 bits, the second the lower 26.
            const std::uint32_t a = static_cast<std::uint32_t>(engine()) >> 5;
            const std::uint32_t b = static_cast<std::uint32_t>(engine()) >> 6;
            // Joins both parts into a 53-bit integer, a * 2^26 + b, and divides by 2^53, so the
            // result is at least 0 and below 1. A first output of 2^31 gives a = 2^26; with b = 0
            // that is 2^52 / 2^53 = 0.5.
            v = (a * 67108864.0 + b) / 9007199254740992.0;
        }
        benchmark::DoNotOptimize(noise);
    }
}
BENCHMARK(BM_UniformNoiseStdEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IslandBlur(benchmark::State& state) {
    const FloatGrid input = features(5, 3);
    for (auto _ : state) benchmark::DoNotOptimize(blur_gaussian(input, ISLAND_SMOOTHNESS));
}
BENCHMARK(BM_IslandBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoiseBlur(benchmark::State& state) {
    Rng rng(SEED);
    // This grid holds doubles, so the blur timed here is the double one, whereas BM_IslandBlur
    // times floats.
    const DoubleGrid noise = uniform_noise(rng, CANVAS_SIZE, CANVAS_SIZE);
    for (auto _ : state) benchmark::DoNotOptimize(blur_gaussian(noise, 3.0));
}
BENCHMARK(BM_NoiseBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LandDistance(benchmark::State& state) {
    const FloatGrid arr = land_before_easing(5, 3);
    BoolMask land(arr.rows(), arr.cols());
    // A cell exactly at the base is not land. The cast keeps the comparison in float: against a
    // double, a rounded cell could pass as higher, as 0.1f > 0.1 does.
    for (std::size_t i = 0; i < arr.size(); ++i) land[i] = arr[i] > static_cast<float>(ISLAND_BASE);
    for (auto _ : state) benchmark::DoNotOptimize(distance_to_zero(land));
}
BENCHMARK(BM_LandDistance)->Unit(benchmark::kMillisecond)->UseRealTime();

// Land mask, distance transform and the cosine easing together.
void BM_EaseBeaches(benchmark::State& state) {
    const FloatGrid input = land_before_easing(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int beach_px = beach_px_for(10, CANVAS_SIZE, CANVAS_SIZE);
    for (auto _ : state) {
        state.PauseTiming();
        // The easing works in place, so each iteration needs an uneased copy; the pause keeps the
        // copying out of the time.
        FloatGrid arr = input;
        state.ResumeTiming();
        ease_beaches(arr, beach_px);
        benchmark::DoNotOptimize(arr);
    }
}
BENCHMARK(BM_EaseBeaches)->Args({5, 3})->Args({250, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Quantize(benchmark::State& state) {
    const FloatGrid arr = land_before_easing(5, 3);
    for (auto _ : state) benchmark::DoNotOptimize(quantize16_trunc(arr));
}
BENCHMARK(BM_Quantize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
