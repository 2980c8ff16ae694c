// Maps at their own size through the pipeline (what --keep-size does): reading a 16-bit PNG, the relief
// picture and the engine export with its normal map and masks, at 1009 to 8129 samples a side, to show
// the cost per cell stays flat; the 8-bit step smoothing at the windows' size; an SRTM tile with voids
// read through GDAL.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "core/elevation.h"
#include "core/heightmap_io.h"
#include "core/parallel.h"
#include "engine_export/engine_export.h"
#include "external_terrain_fix/deterrace.h"
#include "render/relief.h"

using namespace quarlen;

namespace {

// Rolling hills with a sea, the same shape at every size.
Heightmap16 hills(int size) {
    Heightmap16 map(size, size);
    parallel_for(size, 30 * WORK_PER_CELL * size, [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (int r = static_cast<int>(r0); r < r1; ++r)
            for (int c = 0; c < size; ++c) {
                const double x = double(c) / size, y = double(r) / size;
                const double h = 0.5 + 0.25 * std::sin(x * 19.0) * std::cos(y * 13.0) + 0.2 * std::sin((x + y) * 41.0);
                map(r, c) = static_cast<std::uint16_t>(std::clamp(h - 0.2, 0.0, 1.0) * 65535.0);
            }
    });
    return map;
}

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// A PNG of `size` x `size` hills, written once per size.
const std::string& map_file(int size) {
    static std::map<int, std::string> files;
    auto& path = files[size];
    if (path.empty()) {
        path = scratch().filePath(QString("hills_%1.png").arg(size)).toStdString();
        write_heightmap_file(path, hills(size), true);
    }
    return path;
}

void per_cell(benchmark::State& state, int size) {
    state.counters["ns_per_cell"] = benchmark::Counter(
        double(size) * size * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadKeepSize(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::string& file = map_file(size);
    for (auto _ : state) benchmark::DoNotOptimize(read_heightmap_image(file, KEEP_SIZE, KEEP_SIZE, {}));
    per_cell(state, size);
}

void BM_ReliefKeepSize(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Heightmap16 map = hills(size);
    for (auto _ : state) benchmark::DoNotOptimize(render::render_relief(map, {}, size, size));
    per_cell(state, size);
}

// Unreal at the map's own size: the heightmap, its normal map and five masks, written as PNG files.
void BM_ExportKeepSize(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Heightmap16 map = hills(size);
    engine::ExportSettings settings;
    settings.engine = engine::Engine::unreal;
    settings.size = size;
    settings.normal_map = state.range(1) != 0;
    settings.masks = state.range(1) != 0;
    const std::string out = scratch().filePath("export.png").toStdString();
    for (auto _ : state) benchmark::DoNotOptimize(engine::export_for_engine(map, settings, out));
    per_cell(state, size);
}

void BM_Deterrace(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    Heightmap16 steps = hills(size);
    for (std::uint16_t& v : steps) v = static_cast<std::uint16_t>(v & 0xFF00);
    for (auto _ : state) benchmark::DoNotOptimize(fix::deterrace(steps));
    per_cell(state, size);
}

// An SRTM tile of 3601 x 3601 (1 arc-second), big-endian 16-bit heights with a void of 200 cells
// across, as the file is: read through GDAL, its void filled, stretched and kept at its size.
void BM_SrtmTile(benchmark::State& state) {
    constexpr int SIZE = 3601;
    const std::string file = scratch().filePath("N45E006.hgt").toStdString();
    {
        const Heightmap16 map = hills(SIZE);
        std::ofstream out(file, std::ios::binary);
        for (int r = 0; r < SIZE; ++r)
            for (int c = 0; c < SIZE; ++c) {
                const bool void_cell = std::hypot(c - 1800.0, r - 1200.0) < 100;
                const int v = void_cell ? -32768 : map(r, c) / 20;
                const char bytes[2] = {char((v >> 8) & 0xFF), char(v & 0xFF)};
                out.write(bytes, 2);
            }
    }
    for (auto _ : state) benchmark::DoNotOptimize(read_heightmap_image(file, KEEP_SIZE, KEEP_SIZE, {}));
    per_cell(state, SIZE);
}

}  // namespace

BENCHMARK(BM_ReadKeepSize)->Arg(1009)->Arg(2017)->Arg(4033)->Arg(8129)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReliefKeepSize)->Arg(1009)->Arg(2017)->Arg(4033)->Arg(8129)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportKeepSize)
    ->Args({1009, 0})
    ->Args({2017, 0})
    ->Args({4033, 0})
    ->Args({8129, 0})
    ->Args({1009, 1})
    ->Args({2017, 1})
    ->Args({4033, 1})
    ->Args({8129, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deterrace)->Arg(1533)->Arg(4033)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrtmTile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
