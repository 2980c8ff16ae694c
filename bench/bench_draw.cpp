// Draw mode at the window's size (800 x 800): terrain synthesis, patch, reshuffle, the enlargement
// for saving and single brush stamps.
#include <benchmark/benchmark.h>

#include "draw_mode/draw_state.h"

using namespace quarlen;
using namespace quarlen::draw;

namespace {

// An irregular painted island with soft edges, as a user might paint it.
FloatGrid painted_island() {
    FloatGrid painting(CANVAS_SIZE, CANVAS_SIZE, 0.0f);
    BrushEvent e;
    e.canvas_width = e.canvas_height = CANVAS_SIZE;
    e.brush_size = 60;
    e.intensity = 0.1;
    for (int i = 0; i < 12; ++i) {
        e.x = 250 + 25 * i;
        e.y = 300 + (i % 4) * 40;
        for (int k = 0; k < 4; ++k) stamp_brush(painting, e);
    }
    return painting;
}

// Land on every cell, as after uploading a whole map: a smooth ramp from 0.05 to 0.95.
FloatGrid painted_everywhere() {
    FloatGrid painting(CANVAS_SIZE, CANVAS_SIZE);
    for (int r = 0; r < CANVAS_SIZE; ++r)
        for (int c = 0; c < CANVAS_SIZE; ++c) painting(r, c) = 0.05f + 0.9f * float(r + c) / (2 * CANVAS_SIZE);
    return painting;
}

// Argument 0: an island in the middle; 1: land everywhere.
FloatGrid painting_for(const benchmark::State& st) {
    return st.range(0) == 0 ? painted_island() : painted_everywhere();
}

// A state whose painting is `painting`, given as an upload whose normalised grid it is.
DrawState painted_state(const FloatGrid& painting) {
    HeightmapImport imported;
    imported.heightmap = Heightmap16(CANVAS_SIZE, CANVAS_SIZE, 0);
    imported.normalized = painting;
    DrawState state;
    state.upload(imported, "painting.png");
    return state;
}

void BM_GenerateTerrain(benchmark::State& st) {
    const FloatGrid painting = painting_for(st);
    Rng rng(5);
    for (auto _ : st) benchmark::DoNotOptimize(generate_terrain(painting, TerrainSettings{}, rng));
}

void BM_Patch(benchmark::State& st) {
    DrawState state = painted_state(painting_for(st));
    Rng rng(5);
    for (auto _ : st) benchmark::DoNotOptimize(state.patch(TerrainSettings{}, rng));
}

void BM_Reshuffle(benchmark::State& st) {
    DrawState state = painted_state(painting_for(st));
    Rng rng(5);
    state.patch(TerrainSettings{}, rng);
    for (auto _ : st) benchmark::DoNotOptimize(state.reshuffle(TerrainSettings{}, rng));
}

void BM_EnlargeForSave(benchmark::State& st) {
    DrawState state = painted_state(painted_island());
    Rng rng(5);
    state.patch(TerrainSettings{}, rng);
    for (auto _ : st) benchmark::DoNotOptimize(enlarge_for_save(state.generated_16bit()));
}

// One stamp of size 200 in the middle of the raster (a 401 x 401 window).
void stamp_bench(benchmark::State& st, const char* tool) {
    FloatGrid overlay = painted_island();
    BrushEvent e;
    e.canvas_width = e.canvas_height = CANVAS_SIZE;
    e.x = e.y = 400;
    e.brush_size = 200;
    e.tool = tool;
    for (auto _ : st) benchmark::DoNotOptimize(stamp_brush(overlay, e));
}
void BM_StampBrush(benchmark::State& st) { stamp_bench(st, "brush"); }
void BM_StampSmoothSigma30(benchmark::State& st) { stamp_bench(st, "smooth_sigma30"); }

// The mouse release: the copies of the overlay and the threshold.
void BM_Commit(benchmark::State& st) {
    DrawState state = painted_state(painted_island());
    for (auto _ : st) benchmark::DoNotOptimize(state.commit());
}

}  // namespace

BENCHMARK(BM_GenerateTerrain)
    ->ArgName("everywhere")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Patch)
    ->ArgName("everywhere")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Reshuffle)
    ->ArgName("everywhere")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_EnlargeForSave)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_StampBrush)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_StampSmoothSigma30)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Commit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_MAIN();
