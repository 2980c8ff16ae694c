// The fix tool's UI-thread work, in the window at its opening size of 1300 x 900 (centre pane 1040 x
// 522): uploading a 1533 x 1533 16-bit PNG, the black mask, undo, a Beach Width movement (in grey and
// in relief), refitting the shown picture when the pane or the window changes size, and Export for
// Engine (how long its press holds the UI thread, and the whole export).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bench/support/quiet_stdout.h"
#include "core/blur.h"
#include "core/conversions.h"
#include "core/heightmap_io.h"
#include "core/resample.h"
#include "core/rng.h"
#include "external_terrain_fix/fix_pipeline.h"
#include "external_terrain_fix/fix_previews.h"
#include "external_terrain_fix/terrain_fix_app.h"
#include "ui/continuous_slider.h"
#include "ui/dialogs.h"
#include "ui/export_dialog.h"
#include "ui/preview_menu.h"
#include "ui/preview_planes.h"

using namespace quarlen;

namespace {

constexpr int kSize = fix::CANVAS_SIZE;

// Islands shaped like cones, some with a mountain on top, blurred into rounded land: coasts, slopes
// and high ground like a generated map.
Heightmap16 make_terrain() {
    Rng rng(2024);
    FloatGrid grid(kSize, kSize, 0.0f);
    for (int i = 0; i < 9; ++i) {
        const double cx = rng.random_int(kSize / 8, kSize - kSize / 8),
                     cy = rng.random_int(kSize / 8, kSize - kSize / 8);
        const double radius = kSize * (0.06 + 0.1 * rng.uniform());
        const double height = 0.4 + 0.5 * rng.uniform();
        for (int r = std::max(0, int(cy - radius)); r <= std::min(kSize - 1, int(cy + radius)); ++r)
            for (int c = std::max(0, int(cx - radius)); c <= std::min(kSize - 1, int(cx + radius)); ++c) {
                const double d = std::hypot(c - cx, r - cy);
                if (d < radius) grid(r, c) = std::max(grid(r, c), float(height * (1.0 - d / radius)));
            }
    }
    grid = blur_gaussian(grid, 4.0);
    for (float& v : grid) v = std::clamp(v, 0.0f, 1.0f);
    return quantize16_trunc(grid);
}

const Heightmap16& terrain() {
    static const Heightmap16 map = make_terrain();
    return map;
}

const PreviewImage& comparison() {
    static const PreviewImage image = [] {
        Rng rng(1);
        const Heightmap16 fixed = fix::run_fix_steps(terrain(), fix::FixSettings{}, rng, [](const std::string&) {});
        return fix::_build_comparison_preview(terrain(), fixed);
    }();
    return image;
}

// The terrain as a 16-bit PNG, written once.
const QString& terrain_file() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath("terrain.png");
        write_heightmap_file(file.toStdString(), terrain(), false);
        return file;
    }();
    return path;
}

// A shown fix window at 1300 x 900 holding the terrain (uploaded, as the user would).
struct ShownWindow {
    ShownWindow() {
        // At the opening size on a desktop: the offscreen platform's 800 x 800 screen would make it smaller.
        app.resize(TerrainFixApp::WINDOW_WIDTH, TerrainFixApp::WINDOW_HEIGHT);
        app.show();
        QApplication::processEvents();
        app.upload_heightmap_from_path(terrain_file());
    }
    bench::QuietStdout quiet;  // the window's log lines are kept out of the report
    TerrainFixApp app;
};

// Refit of the 3066 x 1788 comparison image into the 1040 x 522 pane (shown at 895 x 522): the pane
// alternates between 1040 x 522 and 1040 x 521 so that every change resamples the remembered image.
void BM_RefitComparisonInPane(benchmark::State& state) {
    ShownWindow w;
    w.app.show_preview_pil(comparison());
    bool taller = false;
    for (auto _ : state) {
        w.app.findChild<QFrame*>("center_frame")->resize(1040, taller ? 522 : 521);
        taller = !taller;
        benchmark::DoNotOptimize(w.app.preview_image());
    }
    w.app.findChild<QFrame*>("center_frame")->resize(1040, 522);
    if (w.app.preview_image()->size() != QSize(895, 522))
        state.SkipWithError("the comparison is not shown at 895 x 522");
}
BENCHMARK(BM_RefitComparisonInPane)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resampling alone, as the window does it (two distinct planes) and as one RGB image.
void BM_ResampleComparisonPlanes(benchmark::State& state) {
    const PreviewPlanes planes(comparison());
    for (auto _ : state) benchmark::DoNotOptimize(planes.resized(895, 522));
}
BENCHMARK(BM_ResampleComparisonPlanes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleComparisonRgb(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos(comparison(), 895, 522));
}
BENCHMARK(BM_ResampleComparisonRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

// A drag of the window's edge: the regions are placed again and the strength preview is refitted.
void BM_RefitOnWindowResize(benchmark::State& state) {
    ShownWindow w;
    w.app.update_beach_overlay();
    bool larger = false;
    for (auto _ : state) {
        w.app.resize(larger ? 1310 : 1300, larger ? 910 : 900);
        larger = !larger;
        benchmark::DoNotOptimize(w.app.preview_image());
    }
}
BENCHMARK(BM_RefitOnWindowResize)->Unit(benchmark::kMillisecond)->UseRealTime();

// Upload of a 1533 x 1533 16-bit PNG: read, store, strength preview, fit, status and log.
void BM_UploadPng16(benchmark::State& state) {
    ShownWindow w;
    for (auto _ : state) {
        w.app.upload_heightmap_from_path(terrain_file());
        benchmark::DoNotOptimize(w.app.state().generated_16bit());
    }
}
BENCHMARK(BM_UploadPng16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Apply Black Mask at the default settings (darkness 0.3, radius 5) on the terrain.
void BM_ApplyBlackMask(benchmark::State& state) {
    ShownWindow w;
    for (auto _ : state) {
        state.PauseTiming();
        w.app.upload_heightmap_from_path(terrain_file());
        state.ResumeTiming();
        w.app.apply_black_mask();
    }
}
BENCHMARK(BM_ApplyBlackMask)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Undo(benchmark::State& state) {
    ShownWindow w;
    w.app.apply_black_mask();  // the snapshot to go back to
    for (auto _ : state) w.app.undo();
}
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond)->UseRealTime();

// One movement of the Beach Width slider: strength preview with the beach zone (distance field
// included) and its fit. Items per second is the number of redraws a drag can show per second.
// BM_BeachWidthMovementRelief: the same with the preview in relief (the relief drawn on each movement).
void beach_width_movements(benchmark::State& state, render::PreviewStyle style) {
    ShownWindow w;
    w.app.preview_menu().set_style(style);
    ContinuousSlider* beach = w.app.findChild<ContinuousSlider*>("Beach Width (%)");
    if (!beach) {
        state.SkipWithError("no Beach Width slider");
        return;
    }
    double width = 2.0;
    for (auto _ : state) {
        beach->set_value(width);
        width = width == 2.0 ? 2.5 : 2.0;
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_BeachWidthMovement(benchmark::State& state) { beach_width_movements(state, render::PreviewStyle::grey); }
void BM_BeachWidthMovementRelief(benchmark::State& state) {
    beach_width_movements(state, render::PreviewStyle::relief);
}
BENCHMARK(BM_BeachWidthMovement)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BeachWidthMovementRelief)->Unit(benchmark::kMillisecond)->UseRealTime();

// Answers Export for Engine with Unreal at 4033 x 4033 with the normal map and the masks, into a
// scratch folder; every other dialog is cancelled.
class ExportAnswers : public Dialogs {
public:
    ExportAnswers() { set_dialogs(this); }
    ~ExportAnswers() override { set_dialogs(nullptr); }
    QString open_file(QWidget*, const QString&, const QStringList&) override { return {}; }
    QString save_file(QWidget*, const QString&, const QString&, const QStringList&) override { return {}; }
    void information(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString&) override { failed = true; }
    void open_url(const QUrl&) override {}
    SaveChoice ask_save_changes(QWidget*) override { return SaveChoice::discard; }
    std::optional<ExportChoice> ask_export(QWidget*, const ExportChoice&) override {
        ExportChoice choice;
        choice.settings.engine = engine::Engine::unreal;
        choice.settings.size = 4033;
        choice.settings.height_range_m = 800;
        choice.settings.normal_map = choice.settings.masks = true;
        choice.path = dir.filePath("export.png");
        return choice;
    }
    QTemporaryDir dir;
    bool failed = false;
};

// How long a press of "Export for Engine..." keeps the UI thread (the window frozen); the rest of the
// export, until the window has its result, is left out of the time. BM_ExportForEngineWhole: from the
// press until the window has its result.
void export_presses(benchmark::State& state, bool whole) {
    ShownWindow w;
    ExportAnswers answers;
    QPushButton* button = w.app.findChild<QPushButton*>("btn_export");
    if (!button) {
        state.SkipWithError("no Export for Engine button");
        return;
    }
    const auto ended = [&] { return w.app.cursor().shape() != Qt::BusyCursor; };
    for (auto _ : state) {
        button->click();
        if (!whole) state.PauseTiming();
        // Sleeps until the next event (without a time bound: with one, processEvents does not wait).
        while (!ended()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!whole) state.ResumeTiming();
    }
    if (answers.failed) state.SkipWithError("the export failed");
}
void BM_ExportForEnginePress(benchmark::State& state) { export_presses(state, false); }
void BM_ExportForEngineWhole(benchmark::State& state) { export_presses(state, true); }
BENCHMARK(BM_ExportForEnginePress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExportForEngineWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The export remembers its choices with the program's settings: those of this run go to a scratch folder.
    QTemporaryDir settings_folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_folder.path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
