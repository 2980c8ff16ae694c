// The three windows on the screen the test program runs with (tests/CMakeLists.txt runs it on a 1366 x 768
// laptop, a 1920 x 1080 desktop and a 2600 x 1800 screen at scale factor 2): each opens within the
// screen's available area; the generator keeps its fixed 1300 x 900 where that area holds it and
// elsewhere scrolls its contents so that every control can be reached; the previews and the draw canvas
// are drawn at the screen's device pixel ratio, not pixel-doubled.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>

#include "draw_mode/draw_canvas.h"
#include "draw_mode/terrain_draw_app.h"
#include "external_terrain_fix/terrain_fix_app.h"
#include "terrain_gui/terrain_app.h"
#include "terrain_gui/theme.h"
#include "tests/support/test_maps.h"
#include "tests/support/window_maps.h"
#include "tests/support/window_test_support.h"
#include "tests/support/window_widgets.h"
#include "ui/screen_fit.h"

namespace quarlen {
namespace {

QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// Whether the available area holds a window of `size` with the frame a desktop draws around it.
bool area_holds(QSize size) {
    const QSize room = available().marginsRemoved(ASSUMED_FRAME).size();
    return room.width() >= size.width() && room.height() >= size.height();
}

void show_and_wait(QWidget& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
}

// A picture's size in device pixels on a widget of `size` at the screen's ratio.
QSize device_size(QSize size, double ratio) {
    return {int(std::lround(size.width() * ratio)), int(std::lround(size.height() * ratio))};
}

TEST(ScreenFit, TheGeneratorFitsTheScreenAndEveryControlCanBeScrolledTo) {
    TerrainApp app(default_theme());
    show_and_wait(app);
    SCOPED_TRACE(testing::Message() << "available " << available().width() << " x " << available().height());
    EXPECT_TRUE(available().contains(app.frameGeometry()))
        << "frame " << app.frameGeometry().width() << " x " << app.frameGeometry().height();
    EXPECT_EQ(app.minimumSize(), app.maximumSize()) << "not resizable";
    auto* scroll = test::child<QScrollArea>(app, "root_scroll");
    ASSERT_NE(scroll, nullptr);
    if (area_holds(QSize(1300, 900))) {
        EXPECT_EQ(app.size(), QSize(1300, 900));
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    } else {
        EXPECT_TRUE(app.width() < 1300 || app.height() < 900);
    }

    // Every button, slider, the log and the picture's pane can be scrolled into view, whole and uncovered
    // (the History panel is a window of its own).
    QWidget* contents = scroll->widget();
    std::vector<QWidget*> controls{test::child<QWidget>(app, "center_container"), test::log_text(app)};
    for (QAbstractButton* button : contents->findChildren<QAbstractButton*>()) controls.push_back(button);
    for (QAbstractSlider* slider : contents->findChildren<QAbstractSlider*>())
        if (!qobject_cast<QScrollBar*>(slider)) controls.push_back(slider);
    ASSERT_GE(controls.size(), 12u);
    QWidget* viewport = scroll->viewport();
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString() + " " + control->metaObject()->className());
        // Scrolled as a user would, until the whole control is in view.
        const QRect in_root(control->mapTo(contents, QPoint(0, 0)), control->size());
        scroll->ensureVisible(in_root.center().x(), in_root.center().y(), in_root.width() / 2 + 1,
                              in_root.height() / 2 + 1);
        QApplication::processEvents();
        const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
        EXPECT_TRUE(viewport->rect().contains(shown));
        QWidget* at_centre = viewport->childAt(shown.center());
        EXPECT_TRUE(at_centre == control || control->isAncestorOf(at_centre)) << "covered";
    }
}

// The draw and fix windows open at 1300 x 900 where the area holds it, and within the area elsewhere.
TEST(ScreenFit, TheDrawAndFixWindowsOpenWithinTheScreen) {
    const std::function<std::unique_ptr<QWidget>()> windows[] = {
        [] { return std::make_unique<draw::TerrainDrawApp>(nullptr); },
        [] { return std::make_unique<TerrainFixApp>(); },
    };
    for (const auto& make : windows) {
        const std::unique_ptr<QWidget> window = make();
        show_and_wait(*window);
        SCOPED_TRACE(window->windowTitle().toStdString());
        EXPECT_TRUE(available().contains(window->frameGeometry()));
        if (area_holds(QSize(1300, 900))) {
            EXPECT_EQ(window->size(), QSize(1300, 900));
        }
    }
}

// At the screen's device pixel ratio: the generator's and the fix tool's previews are resampled to the
// device pixels their labels cover, and the draw canvas shows its picture one device pixel for one, also
// after a stroke's partial redraw.
TEST(ScreenFit, PicturesAreDrawnAtTheDevicePixelRatio) {
    TerrainApp generator(default_theme());
    show_and_wait(generator);
    const double ratio = generator.devicePixelRatioF();
    SCOPED_TRACE(ratio);
    test::deliver_generation(generator, test::island_map(1533, 0.8, 400.0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return generator.preview_image().has_value(); }, 60000));
    EXPECT_EQ(generator.preview_image()->devicePixelRatio(), ratio);
    EXPECT_EQ(generator.preview_image()->size(), device_size(test::preview_label(generator)->size(), ratio));

    TerrainFixApp fix_tool;
    show_and_wait(fix_tool);
    test::upload_map(fix_tool, test::island_map(1533, 0.8, 400.0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::preview_label(fix_tool)->width() > 100; }, 60000));
    EXPECT_EQ(fix_tool.preview_image()->devicePixelRatio(), ratio);
    EXPECT_EQ(fix_tool.preview_image()->size(), device_size(test::preview_label(fix_tool)->size(), ratio));

    draw::TerrainDrawApp draw_window(nullptr);
    show_and_wait(draw_window);
    auto* canvas = test::child<draw::DrawCanvas>(draw_window, "draw_canvas");
    test::upload_map(draw_window, test::island_map(800, 0.8, 250.0));
    test::stroke_on(canvas, {QPointF(40, 50), QPointF(90, 120)});
    const QImage photo = draw_window.draw_photo();
    EXPECT_EQ(photo.devicePixelRatio(), ratio);
    EXPECT_EQ(photo.size(), device_size(canvas->size(), ratio));
    // What the canvas shows is its picture pixel for pixel (outside the pointer's brush outline).
    test::pointer_leaves(canvas);
    const QImage shown = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), photo.size());
    EXPECT_EQ(shown, photo.convertToFormat(QImage::Format_RGB32));
}

}  // namespace
}  // namespace quarlen
