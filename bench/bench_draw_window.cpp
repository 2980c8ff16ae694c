// The draw window's per-event work: one mouse motion with the left button held, delivered to the
// canvas as the window system delivers it (stamp with the brush at size 20, canvas redraw, image set on
// the widget), at a canvas of 1040 x 780 pixels, with the grey picture and with the relief; and its
// parts, for comparison.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "bench/support/quiet_stdout.h"
#include "core/conversions.h"
#include "core/heightmap_io.h"
#include "draw_mode/canvas_redraw.h"
#include "draw_mode/draw_canvas.h"
#include "draw_mode/terrain_draw_app.h"
#include "ui/continuous_slider.h"
#include "ui/preview_menu.h"

using namespace quarlen;
using namespace quarlen::draw;

namespace {

// The widgets the benchmarks drive, found by their object names.
DrawCanvas* canvas_of(const TerrainDrawApp& window) { return window.findChild<DrawCanvas*>("draw_canvas"); }

// A window whose canvas is 1040 x 780 pixels (its centre panel 1044 x 784 inside the 2-pixel border).
std::unique_ptr<TerrainDrawApp> open_window() {
    auto window = std::make_unique<TerrainDrawApp>(nullptr);
    window->resize(1740, 901);
    window->show();
    QApplication::processEvents();
    if (canvas_of(*window)->size() != QSize(1040, 780)) std::abort();
    return window;
}

// A smooth terrain of hills and valleys, so that the relief has slopes to shade.
Heightmap16 test_terrain() {
    Heightmap16 map(800, 800);
    for (int r = 0; r < 800; ++r)
        for (int c = 0; c < 800; ++c)
            map(r, c) = static_cast<std::uint16_t>(20000.0 + 15000.0 * std::sin(r / 40.0) * std::cos(c / 55.0));
    return map;
}

// Points along a wavy drag over the canvas, one per event.
QPointF drag_point(std::int64_t i) {
    const double t = double(i % 2000) / 2000.0;
    return {40.0 + 960.0 * t, 390.0 + 300.0 * std::sin(t * 12.0)};
}

void send_drag(QWidget* canvas, QPointF at) {
    QMouseEvent event(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
}

void press(QWidget* canvas, QPointF at) {
    QMouseEvent event(QEvent::MouseButtonPress, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
}

// The handler path of one drag event: stamp, partial redraw, the changed rows set on the canvas.
// Arguments: the brush size and the tool (0 brush, 1 smooth_sigma30).
void BM_DragEvent(benchmark::State& st) {
    auto window = open_window();
    window->findChild<ContinuousSlider*>("brush_size_slider")->set_value(double(st.range(0)));
    window->findChild<QComboBox*>("tool_mode_selector")->setCurrentText(st.range(1) ? "smooth_sigma30" : "brush");
    press(canvas_of(*window), drag_point(0));
    std::int64_t i = 1;
    for (auto _ : st) send_drag(canvas_of(*window), drag_point(i++));
}

// The same with the canvas in relief, on a painted terrain: the relief of the stamp's rows (and one
// more on each side) is drawn again and resampled. Argument: the brush size.
void BM_DragEventRelief(benchmark::State& st) {
    auto window = open_window();
    QTemporaryDir dir;
    const QString path = dir.filePath("terrain.png");
    write_heightmap_file(path.toStdString(), test_terrain(), false);
    window->upload_heightmap_from_path(path);
    window->preview_menu().set_style(render::PreviewStyle::relief);
    window->findChild<ContinuousSlider*>("brush_size_slider")->set_value(double(st.range(0)));
    press(canvas_of(*window), drag_point(0));
    std::int64_t i = 1;
    for (auto _ : st) send_drag(canvas_of(*window), drag_point(i++));
}

// The same event followed by the paint of the changed canvas rows into the window's backing store.
void BM_DragEventAndPaint(benchmark::State& st) {
    auto window = open_window();
    press(canvas_of(*window), drag_point(0));
    std::int64_t i = 1;
    for (auto _ : st) {
        send_drag(canvas_of(*window), drag_point(i++));
        QApplication::processEvents();
    }
}

// Parts of the event: the redraw of the rows one stamp changes (41 overlay rows), and a whole redraw, of
// the 1040 x 780 canvas at the scale factor the argument gives (2: 2080 x 1560 device pixels).
void BM_RedrawStampRows(benchmark::State& st) {
    const int scale = int(st.range(0));
    FloatGrid overlay(800, 800, 0.25f);
    CanvasRedraw redraw;
    QImage picture;
    redraw.redraw(overlay, 1040 * scale, 780 * scale, picture, scale);
    std::int64_t i = 0;
    for (auto _ : st) {
        const int row0 = int(i++ * 37 % 759);
        benchmark::DoNotOptimize(
            redraw.redraw_rows(overlay, row0, row0 + 41, 1040 * scale, 780 * scale, picture, scale));
    }
}

void BM_RedrawWholeCanvas(benchmark::State& st) {
    const int scale = int(st.range(0));
    FloatGrid overlay(800, 800, 0.25f);
    CanvasRedraw redraw;
    QImage picture;
    for (auto _ : st) redraw.redraw(overlay, 1040 * scale, 780 * scale, picture, scale);
}

// The release at the end of a stroke: commit and whole redraw.
void BM_StrokeRelease(benchmark::State& st) {
    auto window = open_window();
    for (auto _ : st) {
        QMouseEvent event(QEvent::MouseButtonRelease, QPointF(500, 400), QPointF(500, 400), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas_of(*window), &event);
    }
}

// The buttons: the computation and one whole redraw.
void BM_PatchButton(benchmark::State& st) {
    auto window = open_window();
    window->findChild<ContinuousSlider*>("brush_size_slider")->set_value(120);
    window->findChild<ContinuousSlider*>("intensity_slider")->set_value(0.1);
    press(canvas_of(*window), QPointF(520, 390));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(520, 390), QPointF(520, 390), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(canvas_of(*window), &release);
    for (auto _ : st) {
        if (st.range(0))
            window->reshuffle_terrain();
        else
            window->patch_terrain();
    }
}

}  // namespace

BENCHMARK(BM_DragEvent)
    ->ArgNames({"size", "smooth_sigma30"})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Args({200, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_DragEventRelief)
    ->ArgName("size")
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_DragEventAndPaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_RedrawStampRows)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_RedrawWholeCanvas)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_StrokeRelease)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_PatchButton)
    ->ArgName("reshuffle")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    {
        // The window prints every status line on standard output; the results go there alone.
        const bench::QuietStdout quiet;
        std::ostream results(quiet.original());
        benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
        reporter.SetOutputStream(&results);
        reporter.SetErrorStream(&std::cerr);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    return 0;
}
