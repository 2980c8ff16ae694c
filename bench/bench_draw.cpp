// Draw mode at the window's size (800 x 800): terrain synthesis, patch, reshuffle, the enlargement
// for saving, single brush stamps by every path (the brush options' beside the flat stamp's) and the
// stamps of a continuous stroke.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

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

// One stamp in the middle of the raster by each path, the flat stamp and the window blurs as before the
// brush options beside the new paths. Argument: the brush size.
void BM_Stamp(benchmark::State& st, const char* tool, double soft_edge, bool blur_inside) {
    FloatGrid overlay = painted_island();
    BrushEvent e;
    e.canvas_width = e.canvas_height = CANVAS_SIZE;
    e.x = e.y = 400;
    e.brush_size = double(st.range(0));
    e.tool = tool;
    e.options.soft_edge = soft_edge;
    e.options.blur_inside_brush = blur_inside;
    for (auto _ : st) benchmark::DoNotOptimize(stamp_brush(overlay, e));
}

// Continuous Stroke: motion events 100 cells apart, each filled with stamps a quarter of the brush size
// apart (20 stamps per event at size 20, 2 at size 200); "per_stamp" is the time of one of them.
void BM_ContinuousStroke(benchmark::State& st) {
    FloatGrid overlay = painted_island();
    BrushEvent e;
    e.canvas_width = e.canvas_height = CANVAS_SIZE;
    e.y = 400;
    e.brush_size = double(st.range(0));
    e.options.continuous_stroke = true;
    const int per_event = static_cast<int>(std::ceil(100.0 / std::max(1.0, int(e.brush_size) / 4.0)));
    std::optional<BrushEvent> previous;
    std::int64_t i = 0;
    for (auto _ : st) {
        e.x = (i++ % 2) ? 450 : 350;
        benchmark::DoNotOptimize(stamp_stroke_segment(overlay, previous, e));
        previous = e;
    }
    st.counters["per_stamp"] = benchmark::Counter(double(st.iterations()) * per_event,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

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
BENCHMARK_CAPTURE(BM_Stamp, brush_flat, "brush", 0.0, false)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Stamp, brush_soft_edge_50, "brush", 50.0, false)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Stamp, blur_window, "blur", 0.0, false)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Stamp, blur_inside_brush, "blur", 0.0, true)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Stamp, reduce_noise_window, "reduce_noise", 0.0, false)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Stamp, reduce_noise_inside_brush, "reduce_noise", 0.0, true)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Stamp, smooth_sigma30_window, "smooth_sigma30", 0.0, false)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Stamp, smooth_sigma30_inside_brush, "smooth_sigma30", 0.0, true)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ContinuousStroke)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Commit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_MAIN();
