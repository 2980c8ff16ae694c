// Speed of erosion on the generated map (quarlen-cli generate --islands 40 --mountains 10 --seed 11) at
// 1533 x 1533, and of the "Full" preset also on its Lanczos enlargements to 3066 and 4033, with the peak
// memory of a Full run in a process of its own (quarlen_erosion_memory). Measure on two cores:
// taskset -c 0,1.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include "core/parallel.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "core/heightmap_io.h"
#include "core/parallel.h"
#include "core/resample.h"
#include "core/simd.h"
#include "erosion/erosion.h"
#include "terrain_gui/generation.h"

using namespace quarlen;
using namespace quarlen::erosion;

namespace {

const LogFn NO_LOG = [](const std::string&) {};

// The generated map, enlarged to `size` when that is not its own.
const Heightmap16& generated(int size) {
    static std::map<int, Heightmap16> maps;
    auto it = maps.find(size);
    if (it == maps.end()) {
        Rng rng(11);
        generation::GenerationSettings settings;
        settings.island_nodes = 40;
        settings.num_mountains = 10;
        Heightmap16 map = generation::generate_heightmap(settings, rng, NO_LOG);
        if (size != map.cols()) map = resize_lanczos(map, size, size);
        it = maps.emplace(size, std::move(map)).first;
    }
    return it->second;
}

ErosionTerrain generated_terrain() {
    const ErosionSettings defaults;
    return terrain_from_map(generated(generation::CANVAS_SIZE), defaults.world_size_km, defaults.height_range_m,
                            defaults.sea_level_pct / 100.0);
}

// The peak resident memory of a Full run on the map in a fresh process, in bytes per cell.
double peak_bytes_per_cell(const Heightmap16& map) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("quarlen-erosion-memory-" + std::to_string(getpid()) + ".r16");
    write_heightmap_file(file.string(), map, false);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    const std::string size = std::to_string(map.cols());
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        execl(QUARLEN_EROSION_MEMORY, QUARLEN_EROSION_MEMORY, file.c_str(), size.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string output;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove(file);
    double cells = 0, peak_kib = 0;
    if (std::sscanf(output.c_str(), "cells %lf peak_kib %lf", &cells, &peak_kib) != 2)
        throw std::runtime_error("quarlen_erosion_memory reported nothing");
    return peak_kib * 1024.0 / cells;
}

ErosionSettings preset(ErosionPreset p) {
    ErosionSettings s;
    s.preset = p;
    return s;
}

}  // namespace

// 1,000,000 droplets of lifetime 32 with a brush of radius 2 cells, stepping one cell.
void run_droplets_1m(benchmark::State& state) {
    const ErosionTerrain start = generated_terrain();
    DropletParams params;
    params.lifetime = 32;
    params.brush_radius = 2;
    params.step = 1;
    constexpr double DROPLETS = 1e6;
    for (auto _ : state) {
        state.PauseTiming();
        ErosionTerrain t = start;
        Rng rng(1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(erode_droplets(t, params, static_cast<std::int64_t>(DROPLETS), rng));
    }
    state.counters["droplets/s/core"] = benchmark::Counter(
        DROPLETS * static_cast<double>(state.iterations()) / usable_cores(), benchmark::Counter::kIsRate);
}

void BM_Droplets1M(benchmark::State& state) { run_droplets_1m(state); }
BENCHMARK(BM_Droplets1M)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the instruction set limited to a level (0 plain x86-64: 4 lanes, 1 AVX2: 8 lanes, 2
// AVX-512: 16 lanes; a level the processor lacks runs its best one), to compare the lane widths.
void BM_Droplets1MAtLevel(benchmark::State& state) {
    const SimdLevel before = set_simd_level_limit(static_cast<SimdLevel>(state.range(0)));
    state.SetLabel(std::to_string(simd_bytes(simd_level()) / 4) + " lanes");
    run_droplets_1m(state);
    set_simd_level_limit(before);
}
BENCHMARK(BM_Droplets1MAtLevel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One river step (routing with depressions, drainage, implicit incision, diffusion) with the defaults'
// step, on the map as a run finds it after its first ten steps.
void BM_RiversStep(benchmark::State& state) {
    const ErosionSettings defaults;
    const ErosionPlan plan = plan_erosion(defaults, generation::CANVAS_SIZE, generation::CANVAS_SIZE);
    ErosionTerrain start = generated_terrain();
    Rng rng(1);
    roughen_land(start, plan.roughness_m, rng);
    FlowRouting routing;
    for (int s = 0; s < 10; ++s) rivers_step(start, plan.rivers, routing);
    for (auto _ : state) {
        state.PauseTiming();
        ErosionTerrain t = start;
        state.ResumeTiming();
        benchmark::DoNotOptimize(rivers_step(t, plan.rivers, routing));
    }
}
BENCHMARK(BM_RiversStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThermalIteration(benchmark::State& state) {
    const ErosionTerrain t = generated_terrain();
    const std::vector<std::int32_t> coast = coast_cells(t);
    FloatGrid out = FloatGrid::uninitialized(t.rows(), t.cols());
    for (auto _ : state) benchmark::DoNotOptimize(thermal_iteration(t, out, 33, coast));
}
BENCHMARK(BM_ThermalIteration)->Unit(benchmark::kMillisecond)->UseRealTime();

// A preset at 100 % through erode(), masks included. Arg: the preset.
void BM_Preset(benchmark::State& state) {
    const auto p = static_cast<ErosionPreset>(state.range(0));
    state.SetLabel(preset_info(p).name);
    for (auto _ : state) {
        Rng rng(1);
        benchmark::DoNotOptimize(erode(generated(generation::CANVAS_SIZE), preset(p), rng));
    }
}
BENCHMARK(BM_Preset)
    ->Arg(static_cast<int>(ErosionPreset::rivers))
    ->Arg(static_cast<int>(ErosionPreset::hydraulic))
    ->Arg(static_cast<int>(ErosionPreset::thermal))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// "Full" at 100 % on the map at a size, with the time per cell and the peak memory per cell of a run in
// a process of its own. Arg: the size.
void BM_FullPreset(benchmark::State& state) {
    const Heightmap16& map = generated(static_cast<int>(state.range(0)));
    const double cells = static_cast<double>(map.size());
    for (auto _ : state) {
        Rng rng(1);
        benchmark::DoNotOptimize(erode(map, preset(ErosionPreset::full), rng));
    }
    state.counters["time/cell"] = benchmark::Counter(cells * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak B/cell"] = peak_bytes_per_cell(map);
}
BENCHMARK(BM_FullPreset)->Arg(1533)->Arg(3066)->Arg(4033)->Unit(benchmark::kMillisecond)->UseRealTime();

// "Full" at 100 % at 1533 with the thread limit of --threads N (0: automatic, as by default), to compare
// one thread with two (taskset -c 0,1: N = 2 uses both however busy the rest of the machine is; automatic
// leaves out the cores other work keeps busy). Arg: N.
void BM_FullPresetThreads(benchmark::State& state) {
    const Heightmap16& map = generated(generation::CANVAS_SIZE);
    set_thread_limit(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Rng rng(1);
        benchmark::DoNotOptimize(erode(map, preset(ErosionPreset::full), rng));
    }
    set_thread_limit(0);
}
BENCHMARK(BM_FullPresetThreads)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
