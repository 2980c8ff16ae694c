// The generator window's UI-thread work: fitting the full-size preview into the centre pane.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "core/conversions.h"
#include "core/resample.h"
#include "terrain_gui/terrain_app.h"
#include "ui/qt_image.h"

namespace {

// A 1533 x 1533 grey preview with detail at every scale, like a generated map's.
quarlen::PreviewImage sample_preview() {
    quarlen::Heightmap16 map(1533, 1533);
    for (int y = 0; y < map.rows(); ++y)
        for (int x = 0; x < map.cols(); ++x) map(y, x) = static_cast<std::uint16_t>((x * 37 + y * 91 + x * y) % 65536);
    return quarlen::grey_preview(quarlen::normalize16(map));
}

// What the window does when a generation delivers its preview: remember it, fit it (596 x 596),
// resample it and show it.
void BM_ShowPreview1533InPane(benchmark::State& state) {
    quarlen::TerrainApp app(quarlen::default_theme());
    const quarlen::PreviewImage preview = sample_preview();
    for (auto _ : state) {
        app.show_preview_pil(preview);
        benchmark::DoNotOptimize(app.preview_image());
    }
}
BENCHMARK(BM_ShowPreview1533InPane)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resampling alone, the bulk of the fit.
void BM_ResizeLanczos1533To596(benchmark::State& state) {
    const quarlen::PreviewImage preview = sample_preview();
    for (auto _ : state) benchmark::DoNotOptimize(quarlen::resize_lanczos(preview, 596, 596));
}
BENCHMARK(BM_ResizeLanczos1533To596)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
