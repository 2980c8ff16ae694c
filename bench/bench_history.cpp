// The history's cost on the UI thread: compressing a window's state into a snapshot at every change,
// and restoring one, for the fix tool's 1533 x 1533 map and the draw window's 800 x 800 state.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/blur.h"
#include "core/conversions.h"
#include "core/history.h"
#include "core/resample.h"
#include "core/rng.h"
#include "draw_mode/draw_state.h"
#include "terrain_gui/generation.h"

using namespace quarlen;

namespace {

// A generated map: islands, mountains, beaches and fine noise, as the fix tool holds it.
const Heightmap16& generated_map() {
    static const Heightmap16 map = [] {
        Rng rng(11);
        return generation::generate_heightmap({40, 10, 10}, rng, [](const std::string&) {});
    }();
    return map;
}

void BM_CompressMap1533(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(std::make_shared<const CompressedGrid>(generated_map()));
    const CompressedGrid compressed(generated_map());
    state.counters["ratio"] = double(generated_map().size() * 2) / double(compressed.stored_bytes());
}
BENCHMARK(BM_CompressMap1533)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestoreMap1533(benchmark::State& state) {
    const CompressedGrid compressed(generated_map());
    for (auto _ : state) benchmark::DoNotOptimize(compressed.restore<std::uint16_t>());
}
BENCHMARK(BM_RestoreMap1533)->Unit(benchmark::kMillisecond)->UseRealTime();

// The draw window after a patch of an uploaded map and a stroke: the snapshot of every stroke.
draw::DrawState patched_state() {
    HeightmapImport imported;
    const Heightmap16 small = resize_lanczos(generated_map(), draw::CANVAS_SIZE, draw::CANVAS_SIZE);
    imported.heightmap = small;
    imported.normalized = normalize16(small);
    draw::DrawState state;
    state.upload(imported, "map.png");
    draw::BrushEvent stroke;
    stroke.canvas_width = stroke.canvas_height = draw::CANVAS_SIZE;
    stroke.x = stroke.y = 400;
    state.stamp(stroke);
    state.commit();
    return state;
}

void BM_DrawSnapshot(benchmark::State& state) {
    const draw::DrawState drawn = patched_state();
    for (auto _ : state) benchmark::DoNotOptimize(drawn.snapshot());
    std::size_t bytes = 0;
    for (const auto& part : drawn.snapshot())
        if (part) bytes += part->stored_bytes();
    state.counters["snapshot_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_DrawSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbnailMap1533(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(history_thumbnail(generated_map()));
}
BENCHMARK(BM_ThumbnailMap1533)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
