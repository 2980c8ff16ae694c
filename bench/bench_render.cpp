// Speed of the pictures: shaded relief of a full map, and 3D frames while orbiting and at rest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "core/rng.h"
#include "render/relief.h"
#include "render/terrain_scene.h"
#include "terrain_gui/generation.h"

using namespace quarlen;

namespace {

// The fastest repetition beside the median: on a machine shared with other work, it shows what the
// code does when it has the cores to itself.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// A generated map at the generator's defaults, the same every run.
const Heightmap16& default_map() {
    static const Heightmap16 map = [] {
        Rng rng(7);
        return generation::generate_heightmap(generation::GenerationSettings{}, rng, [](const std::string&) {});
    }();
    return map;
}

void BM_Relief1533(benchmark::State& state) {
    const Heightmap16& map = default_map();
    benchmark::DoNotOptimize(render::render_relief(map));  // warm: tables, pages, threads
    for (auto _ : state) benchmark::DoNotOptimize(render::render_relief(map));
}
BENCHMARK(BM_Relief1533)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The relief at the size the generator's centre pane shows a map (shaded at full size, then resampled).
void BM_Relief1533To596(benchmark::State& state) {
    const Heightmap16& map = default_map();
    for (auto _ : state) benchmark::DoNotOptimize(render::render_relief(map, {}, 596, 596));
}
BENCHMARK(BM_Relief1533To596)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond)->UseRealTime();

// Building what the 3D view draws from a new map (relief texture, meshes).
void BM_SceneBuild(benchmark::State& state) {
    const Heightmap16& map = default_map();
    for (auto _ : state) benchmark::DoNotOptimize(render::TerrainScene(map));
}
BENCHMARK(BM_SceneBuild)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame at 1280 x 720 per iteration, the camera turned 3 degrees further each time, as while the
// user drags to orbit (coarse mesh) or at rest (fine mesh).
void BM_OrbitFrame(benchmark::State& state) {
    const render::MeshDetail detail = state.range(0) == 0 ? render::MeshDetail::moving : render::MeshDetail::still;
    const render::TerrainScene scene(default_map());
    render::SceneRenderer renderer;
    render::OrbitCamera camera;
    for (auto _ : state) {
        camera.yaw += 3.0;
        benchmark::DoNotOptimize(renderer.render(scene, camera, 1280, 720, detail).pixels.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrbitFrame)
    ->ComputeStatistics("min", fastest)
    ->ArgName("still")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Close to the ground, looking along it: the most surface on screen, much of it near the camera.
void BM_OrbitFrameLow(benchmark::State& state) {
    const render::TerrainScene scene(default_map());
    render::SceneRenderer renderer;
    render::OrbitCamera camera{0.0, 12.0, 0.5, 0.0, 0.0};
    for (auto _ : state) {
        camera.yaw += 3.0;
        benchmark::DoNotOptimize(renderer.render(scene, camera, 1280, 720, render::MeshDetail::moving).pixels.data());
    }
}
BENCHMARK(BM_OrbitFrameLow)->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
