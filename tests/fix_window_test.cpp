// The fix tool's window, offscreen: layout by fractions, reporting, upload, the fix through the real
// worker, black mask and undo, saving, preview fitting, and the hand-over from the generator window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/conversions.h"
#include "core/failure_text.h"
#include "core/heightmap_io.h"
#include "core/resample.h"
#include "draw_mode/terrain_draw_app.h"
#include "external_terrain_fix/black_mask.h"
#include "external_terrain_fix/fix_previews.h"
#include "external_terrain_fix/terrain_fix_app.h"
#include "terrain_gui/terrain_app.h"
#include "terrain_gui/theme.h"
#include "tests/support/image_files.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_maps.h"
#include "tests/support/window_maps.h"
#include "tests/support/window_test_support.h"
#include "tests/support/window_widgets.h"
#include "ui/banner.h"
#include "ui/continuous_slider.h"
#include "ui/dialogs.h"
#include "ui/file_flows.h"
#include "ui/history_panel.h"
#include "ui/preview_menu.h"
#include "ui/qt_image.h"
#include "ui/slider_block.h"
#include "ui/terrain_view.h"
#include "ui/window_theme.h"

namespace quarlen {
namespace {

using test::center_frame;
using test::Gate;
using test::geometry_in_window;
using test::left_frame;
using test::log_frame;
using test::log_lines;
using test::log_text;
using test::preview_label;
using test::RecordingDialogs;
using test::status_label;

// The widgets a window keeps, by their object names.
BannerLabel* banner_label(const QWidget& window) { return test::child<BannerLabel>(window, "banner_label"); }
QPushButton* btn_fix(const QWidget& window) { return test::child<QPushButton>(window, "btn_fix"); }
QPushButton* btn_upload(const QWidget& window) { return test::child<QPushButton>(window, "btn_upload"); }
QPushButton* btn_black_mask(const QWidget& window) { return test::child<QPushButton>(window, "btn_black_mask"); }
QPushButton* btn_undo(const QWidget& window) { return test::child<QPushButton>(window, "btn_undo"); }
QPushButton* btn_save(const QWidget& window) { return test::child<QPushButton>(window, "btn_save"); }

// QTest::qWaitFor returns as soon as its condition holds, so this bound costs time only when a
// wait fails. It also keeps the event loop running, which lets results from the worker reach the
// window.
constexpr int kWaitMs = 120000;  // a generous bound for a whole fix on a loaded machine
// Several expectations below spell out sizes that follow from this one: 1533 for a map's side,
// 3066 for two maps side by side, and 1788 for a map's height plus the 255 px change strip. A
// different canvas size means changing those literals and the fitted rectangles too.
constexpr int kSize = fix::CANVAS_SIZE;

// A round island of peak height `peak` (of the scale) in the middle, water all around it.
Heightmap16 island_map(int size = kSize, double peak = 0.9) { return test::island_map(size, peak, size / 3.0); }
// A second kind of map, so that a test can tell which of two maps the window holds after an
// upload, a fix or an undo.
Heightmap16 ramp_map(int rows, int cols) { return test::patterned_map(rows, cols); }

// Returns void because ASSERT_TRUE leaves the function with a bare return. The pattern wraps at
// 256: the last cell of a 60 x 40 image is 59 * 5 + 39 * 3 = 412, stored as 156.
void write_grey8_png(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.scanLine(y)[x] = static_cast<uchar>((x * 5 + y * 3) % 256);
    ASSERT_TRUE(image.save(path, "PNG"));
}

// The region of a w x h window at fractions (x, y, w, h).
// Both edges are rounded, so that regions meeting by their fractions meet without a gap.
QRect fraction_rect(QSize window, double fx, double fy, double fw, double fh) {
    auto px = [](double f, int side) { return static_cast<int>(std::lround(f * side)); };
    // At 1300 x 900 the centre pane (0.2, 0.12, 0.8, 0.58) gets left 260 and top 108. Its right
    // edge is 1300 and its bottom edge 630, so it measures 1040 x 522. Taking the size as a
    // difference of rounded edges, not as a rounded fraction, is what keeps neighbours flush.
    const int left = px(fx, window.width()), top = px(fy, window.height());
    return QRect(left, top, px(fx + fw, window.width()) - left, px(fy + fh, window.height()) - top);
}

// The five sliders of the window's own "Sliders" group, top to bottom.
std::vector<ContinuousSlider*> sliders_in_order(const TerrainFixApp& app) {
    // The search starts at the group, not at the window, because the left panel holds a sixth
    // slider outside this group.
    auto sliders = test::child<QGroupBox>(app, "sliders_group")->findChildren<ContinuousSlider*>();
    // findChildren follows the object tree, which need not match the screen, so the sliders are
    // sorted by their height in the window. Tests index the result: 0 Mask Darkness, 1 Mask Blur
    // Radius, 2 Beach Width, 3 Preview Strength, 4 Max Rock Ratio. Reordering the group means
    // changing those indexes.
    std::sort(sliders.begin(), sliders.end(), [&](ContinuousSlider* a, ContinuousSlider* b) {
        return a->mapTo(&app, QPoint()).y() < b->mapTo(&app, QPoint()).y();
    });
    return {sliders.begin(), sliders.end()};
}

// Gives the window `map` through an upload, then clears the log and the status, so that a test sees
// only what follows.
void hold_map(TerrainFixApp& app, const Heightmap16& map) {
    // Only the two text widgets are cleared. The map and the strength preview made by the upload
    // stay, and some tests read that preview straight after this call.
    test::upload_map(app, map);
    log_text(app)->clear();
    status_label(app)->clear();
}

// The picture as scaled for the pane, not the full-size one that current_preview_pil() gives. A
// preview must already be fitted, since the optional is read unchecked. Converting to RGB888
// matters because QImage equality also compares the pixel format, and a pixmap's format depends on
// the platform.
QImage shown_picture(const TerrainFixApp& app) {
    return app.preview_image()->toImage().convertToFormat(QImage::Format_RGB888);
}

// Records every change of a button's enabled state.
class EnabledRecorder : public QObject {
public:
    // Create the recorder after the button exists and before the action under test. It starts with
    // an empty list and does not note the initial state, so one fix run reads as {false, true}. Qt
    // drops a destroyed filter object by itself, so the recorder may go before the window does.
    explicit EnabledRecorder(QWidget* watched) { watched->installEventFilter(this); }
    std::vector<bool> states;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // EnabledChange arrives after the state has changed, so isEnabled() already gives the new
        // value. Setting a button to the state it has sends no event and adds no entry.
        if (event->type() == QEvent::EnabledChange) states.push_back(static_cast<QWidget*>(watched)->isEnabled());
        // False passes the event on, so the button still reacts to the change as it would without
        // the recorder.
        return false;
    }
};

// GoogleTest builds a new fixture for each test, so queued answers, recorded dialogs and files do
// not carry over from one test to the next. Inside a test that loops over cases they do, which is
// why such loops empty the records they count.
class FixWindowTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes to paths below
    // a folder that could not be made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Stands in for the real dialogs: a test queues answers such as open_answers or save_answers
    // before the action and reads the recorded requests, errors and questions afterwards. Windows
    // are locals of the test bodies, so they are destroyed before this member.
    RecordingDialogs dialogs;
    QTemporaryDir dir;
};

// ---------------------------------------------------------------------------------------------------
// Layout

TEST_F(FixWindowTest, RegionsFollowTheWindowByFractions) {
    TerrainFixApp app;
    app.show();
    // Showing and resizing post layout work to the event queue. Geometry read before the queue is
    // processed could still be that of the previous size.
    QApplication::processEvents();
    EXPECT_EQ(test::shown_title(app), "Terrain Fix with Rock & Drop Control");
    EXPECT_EQ(app.size(), QSize(1300, 900));

    // One size is larger than the opening size and one smaller in both directions, so a fixed size
    // or a minimum as large as the opening size would show up.
    for (QSize size : {QSize(1300, 900), QSize(1600, 1000), QSize(900, 700)}) {
        SCOPED_TRACE(size.width());
        app.resize(size);
        QApplication::processEvents();
        ASSERT_EQ(app.size(), size) << "the window can be resized both ways";
        EXPECT_EQ(geometry_in_window(app, banner_label(app)), fraction_rect(size, 0, 0, 1, 0.12));
        // The left panel ends where the log pane begins (its contents scroll).
        EXPECT_EQ(geometry_in_window(app, left_frame(app)), fraction_rect(size, 0, 0.12, 0.2, 0.59));
        // The centre pane ends at 0.70 of the height and the log begins at 0.71, so a strip of
        // window background stays between them: rows 630 to 638 at 1300 x 900. The left panel has
        // no such gap and reaches the log's top edge.
        EXPECT_EQ(geometry_in_window(app, center_frame(app)), fraction_rect(size, 0.2, 0.12, 0.8, 0.58));
        EXPECT_EQ(geometry_in_window(app, log_frame(app)), fraction_rect(size, 0.01, 0.71, 0.98, 0.28));
        EXPECT_EQ(geometry_in_window(app, log_text(app)), fraction_rect(size, 0.01, 0.71, 0.98, 0.28));
        // A rectangle without size serves as a point here, (130, 720) at 1300 x 900. It lies in
        // the left panel's column but below the log's top edge at 639, so the widget found there
        // has to belong to the log.
        QWidget* below_panel = app.childAt(fraction_rect(size, 0.1, 0.8, 0, 0).topLeft());
        EXPECT_TRUE(below_panel && log_frame(app)->isAncestorOf(below_panel));
    }
    app.resize(1300, 900);
    QApplication::processEvents();
    EXPECT_EQ(center_frame(app)->size(), QSize(1040, 522));
    EXPECT_EQ(geometry_in_window(app, log_frame(app)).top(), 639);

    // Panel contents in order: Donate, the three groups with their buttons, the status label.
    QStringList buttons;
    auto all_buttons = left_frame(app)->findChildren<QPushButton*>();
    // Sorted by height because child order need not be screen order. This gives a definite order
    // only while the buttons stand one below the other.
    std::sort(all_buttons.begin(), all_buttons.end(), [&](QPushButton* a, QPushButton* b) {
        return a->mapTo(&app, QPoint()).y() < b->mapTo(&app, QPoint()).y();
    });
    for (QPushButton* b : all_buttons) buttons << b->text();
    EXPECT_EQ(buttons, QStringList({"\U0001F496 Donate", "Upload Heightmap", "Fix Heightmap", "Apply Black Mask",
                                    "Smooth 8-bit Steps", "Undo", "Save Heightmap", "Export for Engine\u2026",
                                    "Erode Terrain"}));
    QStringList groups;
    // Unlike the buttons, the groups are compared in object-tree order, so this list also depends
    // on the order in which the window creates them.
    for (QGroupBox* g : left_frame(app)->findChildren<QGroupBox*>()) groups << g->title();
    EXPECT_EQ(groups, QStringList({"Heightmap Tools", "Actions", "Sliders", "Erosion"}));
    auto* tools = app.findChild<QGroupBox*>("heightmap_tools_group");
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->font().family(), "Arial");
    EXPECT_EQ(tools->font().pointSize(), 12);
    EXPECT_TRUE(tools->font().bold());
    // The bold 12 point font belongs to the group's title. Were it to reach the group's children,
    // the buttons would turn bold too.
    EXPECT_FALSE(btn_fix(app)->font().bold()) << "buttons keep the standard look";
    EXPECT_EQ(status_label(app)->width(), 200);
    EXPECT_TRUE(status_label(app)->wordWrap());
    EXPECT_TRUE(log_text(app)->isReadOnly());
    EXPECT_EQ(log_text(app)->font().family(), "Arial");
    EXPECT_EQ(log_text(app)->font().pointSize(), 10);
    EXPECT_EQ(plain_style()->name().toLower(), "fusion");
}

// Nothing of the left panel lies under the log pane at any size from 900 x 600 up: the panel ends where
// the log begins, every control in it can be scrolled into view and is then shown uncovered, and the
// status label is as tall as its wrapped text.
TEST_F(FixWindowTest, NothingOfTheLeftPanelIsUnderTheLogPane) {
    TerrainFixApp app;
    app.show();
    // A status long enough to wrap in a label at most 200 px wide, so that the height check at the
    // end of the loop has several lines to measure.
    app.set_status("16-bit heightmap uploaded: temp_heightmap.png");
    auto* scroll = left_frame(app)->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    std::vector<QWidget*> controls{status_label(app)};
    for (QWidget* w : left_frame(app)->findChildren<QWidget*>())
        if (qobject_cast<QPushButton*>(w) || qobject_cast<QGroupBox*>(w) || qobject_cast<ContinuousSlider*>(w))
            controls.push_back(w);
    // Guards the collection itself: 1 status label, 9 buttons, 4 groups and 6 sliders. A control
    // added to the panel fails here first, and the count has to be raised so that the new control
    // is known to be covered by the loops below.
    ASSERT_EQ(controls.size(), 1u + 9 + 4 + 6);

    for (QSize size : {QSize(900, 600), QSize(1000, 650), QSize(1300, 900), QSize(1920, 1080)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        app.resize(size);
        QApplication::processEvents();
        const QRect panel = geometry_in_window(app, left_frame(app));
        const QRect log = geometry_in_window(app, log_frame(app));
        // QRect::bottom() is the last row inside the rectangle, so one more gives the first row
        // after it, which has to be the log's first row.
        EXPECT_EQ(panel.bottom() + 1, log.top());
        for (QWidget* control : controls) {
            SCOPED_TRACE(control->metaObject()->className());
            // With margins of 0 the area scrolls just far enough to show the control, so a control
            // that stays partly hidden is really out of reach and not merely near the edge.
            scroll->ensureWidgetVisible(control, 0, 0);
            QApplication::processEvents();
            const QRect shown = geometry_in_window(app, control);
            // The whole control must fit, groups included. At 900 x 600 the panel runs from 72 to
            // 426, so a group taller than 354 px would fail even though its parts could be
            // scrolled to one by one.
            EXPECT_TRUE(panel.contains(shown)) << "at " << shown.y() << " to " << shown.bottom();
            // childAt returns the deepest visible widget at the point. For a group that is often
            // one of its own children, hence the second condition. Anything else means that
            // another widget lies on top.
            QWidget* at_centre = app.childAt(shown.center());
            EXPECT_TRUE(at_centre == control || control->isAncestorOf(at_centre)) << "covered";
        }
        QLabel* status = status_label(app);
        // Both ends of both bars are tried, so the label may not move out of view with the
        // scrolled contents.
        for (QScrollBar* bar : {scroll->verticalScrollBar(), scroll->horizontalScrollBar()}) {
            for (const int end : {bar->minimum(), bar->maximum()}) {
                bar->setValue(end);
                QApplication::processEvents();
                const QRect shown = geometry_in_window(app, status);
                EXPECT_TRUE(panel.contains(shown) && app.childAt(shown.center()) == status)
                    << "the status is in view at every scroll position";
            }
        }
        EXPECT_LE(status->width(), 200);
        // heightForWidth gives the height the wrapped text needs at the label's present width. A
        // smaller label would cut off its last lines.
        EXPECT_GE(status->height(), status->heightForWidth(status->width())) << "every wrapped line shown";
    }
}

TEST_F(FixWindowTest, ColoursAndSlidersOfTheFixedTheme) {
    TerrainFixApp app;
    app.show();
    QApplication::processEvents();
    // The sample points depend on the opening size of 1300 x 900. The log spans x 13 to 1286 and
    // starts at y 639, and the centre pane ends at y 629. So (1295, 800) is right of the log and
    // (700, 634) lies in the gap above it.
    const QImage shot = app.grab().toImage();
    EXPECT_EQ(shot.pixelColor(1295, 800), QColor("#222222")) << "window background right of the log";
    EXPECT_EQ(shot.pixelColor(700, 634), QColor("#222222")) << "gap between centre pane and log";
    EXPECT_EQ(shot.pixelColor(3, 300), QColor("#333333")) << "left panel";
    EXPECT_EQ(shot.pixelColor(700, 400), QColor("#111111")) << "empty centre pane";
    EXPECT_EQ(shot.pixelColor(700, 800), QColor("#111111")) << "log pane";
    EXPECT_EQ(status_label(app)->palette().color(QPalette::Window), QColor("#333333"));
    EXPECT_EQ(status_label(app)->palette().color(QPalette::WindowText), QColor("white"));

    // Each slider with its value and unit beside it, following it as it moves.
    const struct {
        const char* name;
        double min, max, initial;
        // A reference into the window's state, not a copy, so the check below reads the setting as
        // the window holds it at that moment. The window therefore has to exist before this table.
        const SliderSetting& setting;
        const char* initial_text;
        // These targets tell rounding from truncation. Real settings round for display, 0.777 to
        // "0.78" and 7.26 to "7.3%", while integer settings drop the fraction, 12.9 to "12 px" and
        // 250.5 to "250%".
        double moved_to;
        const char* moved_text;
    } expected[] = {
        {"Mask Darkness", 0.0, 1.0, 0.3, app.state().mask_darkness_var, "0.30", 0.777, "0.78"},
        {"Mask Blur Radius", 0, 50, 5, app.state().mask_blur_var, "5 px", 12.9, "12 px"},
        {"Beach Width (%)", 0.1, 20.0, 0.1, app.state().beach_width_var, "0.1%", 7.26, "7.3%"},
        {"Preview Strength (%)", 10, 300, 100, app.state().preview_strength_var, "100%", 250.5, "250%"},
        {"Max Rock Ratio (%)", 0, 50, 25, app.state().max_rock_var, "25%", 12.9, "12%"},
    };
    const auto sliders = sliders_in_order(app);
    ASSERT_EQ(sliders.size(), 5u);
    QStringList labels;
    // The value labels sit in the same group as the name labels. Their object names end in
    // "_value", which is how they are left out of the comparison of names.
    for (QLabel* label : app.findChild<QGroupBox*>("sliders_group")->findChildren<QLabel*>())
        if (!label->objectName().endsWith("_value")) labels << label->text();
    QStringList names;
    for (const auto& e : expected) names << e.name;
    EXPECT_EQ(labels, names) << "one name per slider, as it was";
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(sliders[i]->minimum_value(), expected[i].min);
        EXPECT_EQ(sliders[i]->maximum_value(), expected[i].max);
        EXPECT_EQ(sliders[i]->value(), expected[i].initial);
        EXPECT_EQ(expected[i].setting.real(), expected[i].initial);
        QLabel* value = slider_value_label(sliders[i]);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text(), expected[i].initial_text);
        const QRect slider_at = geometry_in_window(app, sliders[i]), value_at = geometry_in_window(app, value);
        // The left edge shows that the value is to the right of the slider. The check after it
        // widens the slider's rows to the whole window width, so it asks only that the two share
        // some rows.
        EXPECT_GE(value_at.left(), slider_at.right()) << "beside the slider, on its right";
        EXPECT_TRUE(value_at.intersects(QRect(0, slider_at.top(), app.width(), slider_at.height())));
        // Trough and handle colours, from a screenshot of the slider.
        const QImage slider_shot = sliders[i]->grab().toImage();
        // Exact colours are searched for anywhere in the slider's picture, so the check does not
        // depend on where the handle stands for its initial value.
        bool handle = false, trough = false;
        for (int y = 0; y < slider_shot.height(); ++y)
            for (int x = 0; x < slider_shot.width(); ++x) {
                handle |= slider_shot.pixelColor(x, y) == QColor("#1E90FF");
                trough |= slider_shot.pixelColor(x, y) == QColor("#333333");
            }
        EXPECT_TRUE(handle && trough);
        // The track shows on the panel: a bevelled groove, and a handle 20 px long.
        const test::SliderLook look = test::slider_look(*sliders[i], QColor("#333333"), QColor("#1E90FF"));
        EXPECT_EQ(look.handle_length, 20);
        EXPECT_TRUE(look.dark_edge && look.light_edge);
    }
    // 12.9 becomes 12 and not 13, while the real setting two lines further down keeps its
    // fraction.
    sliders[4]->set_value(12.9);
    EXPECT_EQ(app.state().max_rock_var.integer(), 12) << "integer settings truncate";
    sliders[0]->set_value(0.77);
    EXPECT_DOUBLE_EQ(app.state().mask_darkness_var.real(), 0.77);
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        // The texts change length, as from "5 px" to "12 px". If the value label took its width
        // from its text, the slider beside it would shrink or grow while being dragged.
        const int slider_length = sliders[i]->width();
        sliders[i]->set_value(expected[i].moved_to);
        QApplication::processEvents();
        EXPECT_EQ(slider_value_label(sliders[i])->text(), expected[i].moved_text) << "the value follows its slider";
        EXPECT_EQ(sliders[i]->width(), slider_length) << "the slider keeps its length";
    }
}

TEST_F(FixWindowTest, BannerImageKeepsItsSizeOrTheTitleIsShown) {
    const QString previous = QDir::currentPath();
    // The window looks for assets/Gui/banner.png relative to the current folder. The fresh
    // temporary folder has none, so the first window falls back to its title text.
    QDir::setCurrent(dir.path());
    {
        TerrainFixApp app;
        EXPECT_FALSE(banner_label(app)->banner_photo().has_value());
        EXPECT_EQ(banner_label(app)->text(), "Terrain Fix Tool");
        EXPECT_EQ(banner_label(app)->font().family(), "Arial");
        EXPECT_EQ(banner_label(app)->font().pointSize(), 24);
        app.show();
        QApplication::processEvents();
        EXPECT_EQ(banner_label(app)->palette().color(QPalette::WindowText), QColor("gold"));
        EXPECT_EQ(app.grab().toImage().pixelColor(5, 100), QColor("black"));
    }
    ASSERT_TRUE(QDir(dir.path()).mkpath("assets/Gui"));
    // 260 x 20 has the same proportions as the 1300 x 100 banner and is enlarged five times. A
    // single colour survives the scaling unchanged, so one pixel in the middle is enough to
    // recognise the image.
    QImage image(260, 20, QImage::Format_RGB888);
    image.fill(QColor(10, 200, 30));
    ASSERT_TRUE(image.save(path("assets/Gui/banner.png")));
    {
        // A new window is needed because the first one was built while the file did not exist.
        TerrainFixApp app;
        app.show();
        for (QSize size : {QSize(1300, 900), QSize(1600, 1000)}) {
            app.resize(size);
            QApplication::processEvents();
            ASSERT_TRUE(banner_label(app)->banner_photo().has_value());
            EXPECT_EQ(banner_label(app)->pixmap().size(), QSize(1300, 100));
            // The image is centred in the strip, which is black around it.
            const QImage shot = app.grab().toImage();
            // The strip is 108 px high at 900 and 120 px at 1000, while the image stays 100 px
            // high, so half the strip's height falls inside the image at both sizes.
            const int strip_h = static_cast<int>(std::lround(0.12 * size.height()));
            EXPECT_EQ(shot.pixelColor(size.width() / 2, strip_h / 2), QColor(10, 200, 30));
            // At 1600 wide the 1300 px image leaves 150 px on each side, so x = 5 is background.
            // At 1300 it covers the full width and there is no side margin to check.
            if (size.width() > 1300) {
                EXPECT_EQ(shot.pixelColor(5, strip_h / 2), QColor("black"));
            }
        }
    }
    // The current folder belongs to the whole process. Later tests would otherwise start in a
    // temporary folder that is removed with this fixture.
    QDir::setCurrent(previous);
}

// ---------------------------------------------------------------------------------------------------
// Reporting

TEST_F(FixWindowTest, ProgressLogsAndPrintsAndStatusAlsoLogs) {
    TerrainFixApp app;
    app.show();
    testing::internal::CaptureStdout();
    app.progress("first line");
    app.set_status("Status text");
    // Sixty more lines overflow the log pane, which gives the scroll bar a range and makes the
    // check that the newest line is in view meaningful.
    for (int i = 0; i < 60; ++i) app.progress(QString("line %1").arg(i));
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status_label(app)->text(), "Status text");
    const QStringList lines = log_lines(app);
    // One progress line, one line from the status and sixty numbered ones: a status is logged
    // exactly once.
    ASSERT_EQ(lines.size(), 62);
    EXPECT_EQ(lines.mid(0, 3), QStringList({"first line", "Status text", "line 0"}));
    // The length is that of the three lines with their line ends: 11 + 12 + 7 = 30.
    EXPECT_EQ(printed.substr(0, 30), "first line\nStatus text\nline 0\n");
    QApplication::processEvents();
    EXPECT_EQ(log_text(app)->verticalScrollBar()->value(), log_text(app)->verticalScrollBar()->maximum());
    EXPECT_GT(log_text(app)->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(log_text(app)->isReadOnly());
}

TEST_F(FixWindowTest, DonateOpensTheDonationPageAndLogsNothing) {
    TerrainFixApp app;
    // The first button in object-tree order, so this relies on the Donate button being created
    // before the others in the panel.
    QTest::mouseClick(left_frame(app)->findChildren<QPushButton*>().front(), Qt::LeftButton);
    ASSERT_EQ(dialogs.opened_urls.size(), 1u);
    EXPECT_EQ(dialogs.opened_urls[0], donate_url());
    EXPECT_TRUE(log_lines(app).isEmpty());
}

// ---------------------------------------------------------------------------------------------------
// Upload

TEST_F(FixWindowTest, UploadOfEachKindStoresTheMapAndShowsItsStrengthPreview) {
    const Heightmap16 map16 = island_map();
    write_heightmap_file(path("island.png").toStdString(), map16, false);
    // Smaller than the canvas and not square, so the upload has to resample it as well as widen
    // its samples.
    write_grey8_png(path("grey.png"), 60, 40);
    // The samples run from -100000 to 11770581 (index 1499), beyond both ends of the 16-bit range,
    // so this file can only be loaded by normalizing it.
    ASSERT_TRUE(
        test::write_int32_tiff(path("deep.tif"), 50, 30, [](int x, int y) { return -100000 + 7919 * (x + 50 * y); }));

    // An 8-bit map keeps its 256 levels: a note under the status says so and names Smooth 8-bit Steps.
    const QString steps =
        "This map has only 256 levels (8-bit): \"Smooth 8-bit Steps\" turns its terraces into slopes.";
    const struct {
        QString file, mode_line, status, last_line, note;
    } cases[] = {
        {"island.png", "Original image mode: I;16, size: (1533, 1533)", "16-bit heightmap uploaded: island.png",
         "Upload complete (16-bit, no edits).", ""},
        {"grey.png", "Original image mode: L, size: (60, 40)", "8-bit heightmap uploaded: grey.png",
         "Upload complete (8-bit, no edits).", steps},
        {"deep.tif", "Original image mode: I, size: (50, 30)", "Heightmap uploaded and normalized: deep.tif",
         "Upload complete (normalized).", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        TerrainFixApp app;
        const Heightmap16 snapshot = ramp_map(kSize, kSize);
        hold_map(app, snapshot);
        // The mask is applied for its side effect: it stores the map it found, the ramp, as the
        // undo snapshot. Without a snapshot the last check of the loop would have nothing to
        // compare. The mask also writes to the log, which is why the log is emptied again
        // afterwards.
        app.apply_black_mask();  // the snapshot: the ramp
        log_text(app)->clear();
        dialogs.open_answers = {path(c.file)};
        dialogs.open_requests.clear();
        QTest::mouseClick(btn_upload(app), Qt::LeftButton);

        ASSERT_EQ(dialogs.open_requests.size(), 1u);
        EXPECT_EQ(dialogs.open_requests[0].title, "Select Heightmap");
        EXPECT_EQ(dialogs.open_requests[0].filters, heightmap_open_filters());
        // The note follows the completion line in the log, whereas in the status label it stands
        // directly below the upload message.
        QStringList lines{c.mode_line, c.status, c.last_line};
        if (!c.note.isEmpty()) lines << c.note;
        EXPECT_EQ(log_lines(app), lines);
        EXPECT_EQ(status_label(app)->text(), c.note.isEmpty() ? c.status : c.status + "\n" + c.note);
        EXPECT_TRUE(dialogs.errors.empty());

        // The expected values come from the same reader, called directly with the canvas size. The
        // test thus checks what the window does with an import, not how the reader resamples or
        // normalizes.
        const HeightmapImport expected = read_heightmap_image(path(c.file).toStdString(), kSize, kSize, nullptr);
        ASSERT_TRUE(app.state().generated_16bit().has_value());
        EXPECT_EQ(*app.state().generated_16bit(), expected.heightmap);
        ASSERT_TRUE(app.current_preview_pil().has_value());
        // The preview is built from the import's normalized grid, which is a variant, hence the
        // visit. 100 and 0.1 are the initial values of Preview Strength and Beach Width, since
        // this window's sliders have not been moved.
        EXPECT_EQ(*app.current_preview_pil(),
                  std::visit([](const auto& grid) { return fix::build_strength_preview(grid, 100, 0.1); },
                             expected.normalized));
        EXPECT_EQ(*app.state().previous_16bit(), snapshot) << "an upload never touches the undo snapshot";
    }
    // The 16-bit file comes back sample for sample.
    TerrainFixApp app;
    // This island already has the canvas size, so no resampling takes place and the samples can be
    // compared exactly.
    app.upload_heightmap_from_path(path("island.png"));
    EXPECT_EQ(*app.state().generated_16bit(), map16);
}

TEST_F(FixWindowTest, UploadFailuresKeepTheMapAndSaySo) {
    // With one value throughout, the image has no range that could be stretched to 16 bits. The
    // upload reports this as a plain message, not as an exception.
    ASSERT_TRUE(test::write_int32_tiff(path("flat.tif"), 8, 8, [](int, int) { return 4242; }));
    test::write_not_an_image(path("notes.png"));

    const struct {
        const char* name;
        QString answer;  // empty: the dialog is cancelled
        QStringList log;
        QString dialog_text;  // empty: no dialog; "*": any message
        // Whether something is printed to stderr. The two cases that end in an exception leave a
        // trace there, while a cancelled dialog and a flat image are ordinary outcomes and print
        // nothing.
        bool trace;
    } cases[] = {
        {"cancelled", "", {"Upload canceled."}, "", false},
        {"no variation",
         path("flat.tif"),
         {"Original image mode: I, size: (8, 8)", "Upload failed: no variation in image."},
         "Image has no variation.",
         false},
        {"missing file", path("missing.png"), {"Upload failed with exception."}, "*", true},
        {"not an image", path("notes.png"), {"Upload failed with exception."}, "*", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainFixApp app;
        const Heightmap16 map = ramp_map(kSize, kSize);
        hold_map(app, map);
        // A marker text: a failed upload must leave the status as it was. Since set_status also
        // writes to the log, the log is cleared after it.
        app.set_status("before");
        log_text(app)->clear();
        dialogs.errors.clear();
        dialogs.open_answers = {c.answer};
        testing::internal::CaptureStderr();
        app.upload_heightmap();
        const std::string trace = testing::internal::GetCapturedStderr();

        EXPECT_EQ(log_lines(app), c.log);
        EXPECT_EQ(*app.state().generated_16bit(), map);
        EXPECT_EQ(status_label(app)->text(), "before");
        EXPECT_EQ(!trace.empty(), c.trace) << trace;
        if (c.dialog_text.isEmpty()) {
            EXPECT_TRUE(dialogs.errors.empty());
            continue;
        }
        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_EQ(dialogs.errors[0].title, "Upload Error");
        // The wording for a missing or unreadable file is left open here, so for those cases only
        // an empty message fails.
        if (c.dialog_text == "*")
            EXPECT_FALSE(dialogs.errors[0].text.isEmpty());
        else
            EXPECT_EQ(dialogs.errors[0].text, c.dialog_text);
    }
}

// ---------------------------------------------------------------------------------------------------
// Fix

TEST_F(FixWindowTest, FixThroughTheRealWorker) {
    TerrainFixApp app;
    app.show();
    QApplication::processEvents();
    const Heightmap16 before = island_map();
    hold_map(app, before);
    // Installed after the map is loaded and right before the click, so the list holds just what
    // the fix does to the button.
    EnabledRecorder button_states(btn_fix(app));

    QTest::mouseClick(btn_fix(app), Qt::LeftButton);
    // "Fix complete." is the last line the run logs. The events processed afterwards give whatever
    // is still queued at that point, such as the change of the button, a chance to be delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log_lines(app).contains("Fix complete."); }, kWaitMs));
    QApplication::processEvents();

    // The comparison is exact, so it also fixes the order of the worker's messages and shows that
    // none is lost or doubled on the way to the window.
    EXPECT_EQ(log_lines(app),
              QStringList({"Running in-memory heightmap fixer...", "Starting internal smoothing...",
                           "Map-wide Gaussian blur applied.", "Mountain peaks smoothed.", "Noise added.",
                           "Beach smoothing complete.", "Internal smoothing task complete.",
                           "Sharp drop smoothing applied.", "Heightmap fix applied (in-memory).", "Fix complete."}));
    EXPECT_EQ(status_label(app)->text(), "Heightmap fix applied (in-memory).");
    EXPECT_EQ(button_states.states, std::vector<bool>({false, true}));
    EXPECT_TRUE(btn_fix(app)->isEnabled());
    EXPECT_TRUE(dialogs.errors.empty());

    // The fixed map replaced the old one: its 5-cell border is zero, the island is still there.
    ASSERT_TRUE(app.state().generated_16bit().has_value());
    const Heightmap16& fixed = *app.state().generated_16bit();
    EXPECT_NE(fixed, before);
    for (int i = 0; i < kSize; ++i) {
        // Row 2 and column 1530 are each the third line from their edge, inside the 5-cell border
        // at the top and on the right.
        EXPECT_EQ(fixed(2, i), 0);
        EXPECT_EQ(fixed(i, kSize - 3), 0);
    }
    // The peak starts at 0.9 * 65535, about 58981. The bound leaves room for what smoothing and
    // noise change, but not for an island that was flattened.
    EXPECT_GT(fixed(kSize / 2, kSize / 2), 50000);
    EXPECT_FALSE(app.state().previous_16bit().has_value()) << "the fix records no undo snapshot";

    // The comparison of the map before and after is shown, fitted into the 1040 x 522 pane.
    ASSERT_TRUE(app.current_preview_pil().has_value());
    // Built from the two full maps, so it also proves that the window kept the map from before the
    // fix until the comparison was drawn.
    EXPECT_EQ(*app.current_preview_pil(), fix::_build_comparison_preview(before, fixed));
    // The 3066 x 1788 picture is limited by the height: 522 / 1788 = 0.292, which gives a width of
    // 895. Centring leaves (1040 - 895) / 2 = 72 px on the left, rounded down.
    EXPECT_EQ(preview_label(app)->geometry(), QRect(72, 0, 895, 522));
    EXPECT_EQ(shown_picture(app), to_qimage(resize_lanczos(*app.current_preview_pil(), 895, 522)));
}

// The readout over the centre pane names the map cell under the pointer and its sample: the current map
// under the strength preview (its true sample, whatever the preview's strength), the map before the fix
// in the comparison's left half and the fixed map in its right, nothing on the change strip; metres
// after an elevation model's upload.
TEST_F(FixWindowTest, TheReadoutNamesTheCellAndHeightOfTheMapShown) {
    TerrainFixApp app;
    app.show();
    QApplication::processEvents();
    QFrame* pane = center_frame(app);
    const Heightmap16 before = ramp_map(kSize, kSize);
    hold_map(app, before);
    // A square map fills the pane's height, so the label is 522 px wide and starts at (1040 - 522)
    // / 2 = 259. The pointer positions below are measured from these origins.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview_label(app)->geometry() == QRect(259, 0, 522, 522); }, kWaitMs));
    test::hover_over(pane, QPointF(259 + 261, 100));
    // 261 * 1533 / 522 is 766.5 and 100 * 1533 / 522 is about 293.7. Integer division cuts them to
    // cell (766, 293), the cell the pixel falls in. The readout names x first, while the map is
    // indexed by row first.
    const int col = int(261 * kSize / 522), row = int(100 * kSize / 522);
    EXPECT_EQ(test::readout_line(app), QString("x %1, y %2: %3").arg(col).arg(row).arg(before(row, col)));
    test::pointer_leaves(pane);
    EXPECT_TRUE(test::readout_line(app).isEmpty());

    // Neighbouring cells differ by 1 along a row and by 13 down a column, so being off by one cell
    // changes the sample. The smallest value is 60000 - 1532 * 13 - 1532 = 38552, so nothing wraps
    // in 16 bits.
    Heightmap16 fixed(kSize, kSize, 0);
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c) fixed(r, c) = static_cast<std::uint16_t>(60000 - r * 13 - c);
    // Replaces the real fix, so the result is known cell by cell. The map is captured by value
    // because the job runs on the worker and should not depend on this test's locals.
    app.fix_job = [fixed](const Heightmap16&, const fix::FixSettings&, Rng&, const LogFn&) { return fixed; };
    app.fix_generation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log_lines(app).contains("Fix complete."); }, kWaitMs));
    ASSERT_EQ(preview_label(app)->geometry(), QRect(72, 0, 895, 522));
    // The comparison is 3066 x 1788: before at x 0 ... 1532, after at 1533 ... 3065, the strip below 1533.
    const auto picture_pixel = [](double x, double y) {
        // Undoes the fitting: subtract the label's left edge, then scale up by the picture's full
        // size over its fitted size. The point 200 px into the label at y 150 becomes picture
        // pixel (685, 513), which is in the left half and so is a cell of the map as it stands.
        return std::pair{int((x - 72) * 3066 / 895), int(y * 1788 / 522)};
    };
    const QPointF on_before(72 + 200, 150), on_after(72 + 700, 300), on_strip(72 + 400, 500);
    const auto [bx, by] = picture_pixel(on_before.x(), on_before.y());
    test::hover_over(pane, on_before);
    EXPECT_EQ(test::readout_line(app), QString("x %1, y %2: %3").arg(bx).arg(by).arg(before(by, bx)));
    // 700 px into the label is picture column 2397. The right half begins at 1533, so the cell is
    // 2397 - 1533 = 864, in row 1027 of the fixed map.
    const auto [ax, ay] = picture_pixel(on_after.x(), on_after.y());
    test::hover_over(pane, on_after);
    EXPECT_EQ(test::readout_line(app), QString("x %1, y %2: %3").arg(ax - kSize).arg(ay).arg(fixed(ay, ax - kSize)));
    // 500 * 1788 / 522 is about 1712, below the maps, which end at 1532.
    test::hover_over(pane, on_strip);
    EXPECT_TRUE(test::readout_line(app).isEmpty()) << "the change strip shows no map";

    test::write_survey_grid(path("survey.asc"));
    app.upload_heightmap_from_path(path("survey.asc"));
    ASSERT_TRUE(app.state().metre_range().has_value());
    // The fitted comparison was 895 px wide, so the return to 522 x 522 shows that the upload's
    // own preview is in place before the pointer moves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview_label(app)->geometry() == QRect(259, 0, 522, 522); }, kWaitMs));
    test::hover_over(pane, QPointF(259 + 10, 500));
    const test::ReadoutValues values = test::readout_values(test::readout_line(app));
    ASSERT_TRUE(values.metres.has_value()) << test::readout_line(app).toStdString();
    // The survey spans 100 to 140 m over the 16-bit range. One sample is about 0.0006 m, so the
    // tolerance is much wider than a single step.
    EXPECT_NEAR(*values.metres, 100.0 + values.sample / 65535.0 * 40.0, 0.05);
}

TEST_F(FixWindowTest, FixWithoutAMapSaysSoAndEnablesTheButtonAgain) {
    TerrainFixApp app;
    EnabledRecorder button_states(btn_fix(app));
    app.fix_generation();
    // Without a map "Fix complete." is not logged, so the test waits for the button instead: two
    // changes mean it was disabled and then enabled again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button_states.states.size() == 2; }, kWaitMs));
    EXPECT_EQ(log_lines(app),
              QStringList({"No heightmap loaded — nothing to fix.", "Fix failed: no heightmap loaded."}));
    EXPECT_EQ(status_label(app)->text(), "No heightmap loaded — nothing to fix.");
    EXPECT_EQ(button_states.states, std::vector<bool>({false, true}));
    EXPECT_FALSE(app.state().generated_16bit().has_value());
    EXPECT_TRUE(dialogs.errors.empty());
}

// The failure's message is shown; memory the system refused is named in words, not as "std::bad_alloc".
TEST_F(FixWindowTest, AFailingFixShowsFixErrorAndChangesNothing) {
    const struct {
        // A function and not a stored exception, so that each case throws its own type and the
        // window sees it as thrown.
        std::function<void()> fail;
        QString shown;
    } cases[] = {
        {[] { throw std::runtime_error("not enough memory for the blur"); }, "not enough memory for the blur"},
        {[] { throw std::bad_alloc(); }, NOT_ENOUGH_MEMORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        dialogs.errors.clear();
        TerrainFixApp app;
        const Heightmap16 map = island_map();
        hold_map(app, map);
        // A picture no map would produce. If a failed fix redrew the preview, it would be gone.
        app.show_preview_pil(PreviewImage(10, 10, 3, 77));
        // The job refers to the loop's case by reference. That holds because each pass waits for
        // the button to be enabled again before it ends, and by then the job has thrown.
        app.fix_job = [&c](const Heightmap16&, const fix::FixSettings&, Rng&, const LogFn& log) -> Heightmap16 {
            log("Starting internal smoothing...");
            c.fail();
            // Not reached in these cases, but the compiler cannot know that c.fail() throws, and
            // the declared return type asks for a value.
            return {};
        };
        EnabledRecorder button_states(btn_fix(app));
        app.fix_generation();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button_states.states.size() == 2; }, kWaitMs));

        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_EQ(dialogs.errors[0].title, "Fix Error");
        EXPECT_EQ(dialogs.errors[0].text, c.shown);
        // The line logged before the throw is kept, and the failure is added after it. The message
        // of the exception itself appears in the dialog, not in the log.
        EXPECT_EQ(log_lines(app), QStringList({"Starting internal smoothing...", "Fix failed with exception."}));
        EXPECT_EQ(*app.state().generated_16bit(), map);
        EXPECT_EQ(*app.current_preview_pil(), PreviewImage(10, 10, 3, 77));
        EXPECT_TRUE(btn_fix(app)->isEnabled());
    }
}

// The job works on what was captured at the press; meanwhile the window stays usable, and when the job
// ends its result replaces whatever was loaded in between.
TEST_F(FixWindowTest, UploadDuringARunningFixIsReplacedByTheFixResult) {
    TerrainFixApp app;
    const Heightmap16 first = island_map(kSize, 0.5);
    hold_map(app, first);
    const auto sliders = sliders_in_order(app);
    sliders[2]->set_value(5.0);   // Beach Width
    sliders[4]->set_value(12.7);  // Max Rock Ratio

    // Holds the job on the worker until the test opens it, which makes "while the fix runs" a
    // definite state and not a matter of timing. It is shared because the copy of the job owns it
    // too.
    auto gate = std::make_shared<Gate>();
    struct Seen {
        Heightmap16 map;
        fix::FixSettings settings;
    };
    // Written by the worker before it waits and read by the test only after the button is enabled
    // again, when the job has returned. Reading it earlier would be a race between two threads.
    auto seen = std::make_shared<Seen>();
    app.fix_job = [gate, seen](const Heightmap16& map, const fix::FixSettings& settings, Rng&, const LogFn&) {
        seen->map = map;
        seen->settings = settings;
        gate->wait();
        Heightmap16 result = map;
        // Halving leaves a result that is neither the first map nor the uploaded one, so the check
        // at the centre cell tells which map the window ended up with.
        for (auto& v : result) v = static_cast<std::uint16_t>(v / 2);
        return result;
    };
    QTest::mouseClick(btn_fix(app), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !btn_fix(app)->isEnabled(); }, kWaitMs));

    sliders[2]->set_value(20.0);  // moving a slider now changes no running fix
    sliders[4]->set_value(40.0);
    const Heightmap16 uploaded = ramp_map(kSize, kSize);
    write_heightmap_file(path("other.png").toStdString(), uploaded, false);
    dialogs.open_answers = {path("other.png")};
    QTest::mouseClick(btn_upload(app), Qt::LeftButton);
    EXPECT_EQ(*app.state().generated_16bit(), uploaded) << "the upload is loaded while the fix runs";
    // The width tells the two kinds of preview apart: a strength preview is one map wide, 1533,
    // and a comparison two, 3066.
    EXPECT_EQ(app.current_preview_pil()->width, kSize);

    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return btn_fix(app)->isEnabled(); }, kWaitMs));
    EXPECT_EQ(seen->map, first);
    EXPECT_EQ(seen->settings.beach_width_pct, 5.0);
    // 12.7 was set and the job received 12, the truncated integer setting, and not the 40 that the
    // slider showed later.
    EXPECT_EQ(seen->settings.max_rock_pct, 12);
    ASSERT_TRUE(app.state().generated_16bit().has_value());
    EXPECT_EQ((*app.state().generated_16bit())(kSize / 2, kSize / 2), first(kSize / 2, kSize / 2) / 2);
    EXPECT_EQ(app.current_preview_pil()->width, 2 * kSize) << "the comparison replaced the preview";
    EXPECT_EQ(log_lines(app).mid(log_lines(app).size() - 2),
              QStringList({"Heightmap fix applied (in-memory).", "Fix complete."}));
}

TEST_F(FixWindowTest, AFixWhoseWindowIsGoneDeliversNothing) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing job" : "succeeding job");
        auto gate = std::make_shared<Gate>();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // Owned through a pointer so that the window can be destroyed in the middle of the test
        // while its job is still waiting.
        auto app = std::make_unique<TerrainFixApp>();
        hold_map(*app, island_map());
        // Gate and flag are captured as shared pointers by value, so they stay alive for the
        // worker whatever happens to the window or to this pass of the loop.
        app->fix_job = [gate, finished, fails](const Heightmap16& map, const fix::FixSettings&, Rng&,
                                               const LogFn& log) -> Heightmap16 {
            gate->wait();
            log("Starting internal smoothing...");
            *finished = true;
            if (fails) throw std::runtime_error("failed after the window closed");
            return map;
        };
        app->fix_generation();
        // The gate opens only after this line, so the destructor has to return while the job is
        // still blocked. A destructor that waited for the job to end would hang here for good.
        app.reset();
        gate->open();
        // Set after the job's log call, so by now a message has been sent to a window that no
        // longer exists. What remains to arrive is the job's result or its exception.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished->load(); }, kWaitMs));
        QTest::qWait(300);  // let the worker's last posts arrive and be dropped
        EXPECT_TRUE(dialogs.errors.empty());
    }
}

// ---------------------------------------------------------------------------------------------------
// Black mask and undo

TEST_F(FixWindowTest, TheMenuAndTheRKeyShowTheStrengthPreviewAndTheComparisonInRelief) {
    TerrainFixApp app;
    app.show();
    QApplication::processEvents();
    const Heightmap16 before = island_map(kSize, 0.4);
    write_heightmap_file(path("island.png").toStdString(), before, false);
    app.upload_heightmap_from_path(path("island.png"));
    // Kept as a picture of the pane, so that going back to grey can be compared with exactly what
    // was shown before.
    const QImage grey_shown = shown_picture(app);

    test::right_click(center_frame(app));
    test::preview_menu_entry(app, "Relief")->trigger();
    // The entry is triggered directly and not clicked, so the menu is still open and is closed by
    // hand before keys are sent to the window.
    test::preview_menu(app)->close();
    EXPECT_EQ(*app.current_preview_pil(),
              fix::build_relief_strength_preview(normalize16(before), 100, 0.1, fix::fix_relief_options()));
    EXPECT_NE(shown_picture(app), grey_shown);
    test::press_key(app, PreviewMenu::TOGGLE_KEY);
    EXPECT_EQ(shown_picture(app), grey_shown) << "the grey picture comes back as it was";

    // A fix started in relief shows both halves in relief ...
    const Heightmap16 fixed = island_map(kSize, 0.3);
    app.fix_job = [fixed](const Heightmap16&, const fix::FixSettings&, Rng&, const LogFn&) { return fixed; };
    // The window was back in grey, so this press turns relief on before the fix starts.
    test::press_key(app, PreviewMenu::TOGGLE_KEY);
    app.fix_generation();
    // Counted and not merely looked up, because the log is not cleared between the two fixes and
    // the second one waits for a count of 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log_lines(app).count("Fix complete.") == 1; }, kWaitMs));
    EXPECT_EQ(*app.current_preview_pil(),
              fix::build_relief_comparison_preview(before, fixed, fix::fix_relief_options()));

    // ... and one switched to grey while it runs arrives in grey.
    auto gate = std::make_shared<Gate>();
    app.fix_job = [fixed, gate](const Heightmap16&, const fix::FixSettings&, Rng&, const LogFn&) {
        gate->wait();
        return fixed;
    };
    app.fix_generation();
    // Pressed while the job is held at the gate. The comparison therefore has to follow the mode
    // in force when the result arrives, not the one at the start.
    test::press_key(app, PreviewMenu::TOGGLE_KEY);
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log_lines(app).count("Fix complete.") == 2; }, kWaitMs));
    // The first fix already replaced the map with `fixed`, and the second returns the same map, so
    // both halves are equal.
    EXPECT_EQ(*app.current_preview_pil(), fix::_build_comparison_preview(fixed, fixed));

    // A picture handed to show_preview_pil has no relief to switch to: it stays.
    const PreviewImage given(40, 30, 3, 77);
    app.show_preview_pil(given);
    test::press_key(app, PreviewMenu::TOGGLE_KEY);
    EXPECT_EQ(*app.current_preview_pil(), given);
}

TEST_F(FixWindowTest, TheThreeKeyOpensOne3DViewThatFollowsTheMap) {
    TerrainFixApp app;
    hold_map(app, island_map());
    test::press_key(app, PreviewMenu::TERRAIN_VIEW_KEY);
    TerrainView* view = app.preview_menu().terrain_view();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->has_map());
    // A fixed, small size makes the grabs comparable with each other and cheap to draw.
    view->resize(320, 180);
    const QImage before_mask = view->grab().toImage();

    QTest::mouseClick(btn_black_mask(app), Qt::LeftButton);
    EXPECT_NE(view->grab().toImage(), before_mask) << "the view follows the black mask";
    QTest::mouseClick(btn_undo(app), Qt::LeftButton);
    // Equality with the first grab also shows that the camera did not move when the map changed.
    // Otherwise the same map would give a different picture.
    EXPECT_EQ(view->grab().toImage(), before_mask) << "and the undo";

    app.close();
    EXPECT_FALSE(view->isVisible()) << "the view closes with its window";
}

TEST_F(FixWindowTest, BlackMaskThenUndoTwice) {
    TerrainFixApp app;
    const Heightmap16 original = island_map();
    hold_map(app, original);

    QTest::mouseClick(btn_black_mask(app), Qt::LeftButton);
    // The same mask computed directly, with 0.3 and 5, the initial values of Mask Darkness and
    // Mask Blur Radius. The messages are discarded because only the result is needed.
    const fix::BlackMaskResult once = fix::black_mask(original, 0.3, 5, [](const std::string&) {});
    EXPECT_EQ(*app.state().previous_16bit(), original);
    EXPECT_EQ(*app.state().generated_16bit(), once.map);
    EXPECT_NE(once.map, original);
    // After a mask the preview is drawn from the mask's own darkened grid, whereas after an undo
    // it is drawn from the normalized 16-bit map. That is why the two expectations in this test
    // differ.
    EXPECT_EQ(*app.current_preview_pil(), fix::build_strength_preview(once.darkened, 100, 0.1));
    EXPECT_EQ(log_lines(app), QStringList({"Applying black mask (alpha=0.3, blur=5)...", "Black mask applied."}));

    // A second mask with other settings; the snapshot is the map after the first.
    const auto sliders = sliders_in_order(app);
    sliders[0]->set_value(1.0);
    sliders[1]->set_value(0.0);
    app.apply_black_mask();
    // The input is once.map and not the original: masks build on each other.
    EXPECT_EQ(*app.state().generated_16bit(), fix::black_mask(once.map, 1.0, 0, [](const std::string&) {}).map);
    // The first mask left two lines, so index 2 is the opening line of the second one. The
    // darkness is written as "1.0" and the blur, an integer setting, as "0".
    EXPECT_EQ(log_lines(app).at(2), "Applying black mask (alpha=1.0, blur=0)...");

    // An upload in between does not replace the snapshot.
    write_heightmap_file(path("other.png").toStdString(), ramp_map(kSize, kSize), false);
    app.upload_heightmap_from_path(path("other.png"));

    // Undo restores the snapshot but neither uses it up nor swaps it with the current map. The
    // second press therefore finds the same snapshot and gives the same result, and not the
    // uploaded ramp.
    for (int press = 0; press < 2; ++press) {
        log_text(app)->clear();
        QTest::mouseClick(btn_undo(app), Qt::LeftButton);
        EXPECT_EQ(*app.state().generated_16bit(), once.map) << "press " << press;
        EXPECT_EQ(*app.state().previous_16bit(), once.map);
        EXPECT_EQ(*app.current_preview_pil(), fix::build_strength_preview(normalize16(once.map), 100, 0.1));
        EXPECT_EQ(log_lines(app), QStringList{"Undo applied."});
    }
}

// Smooth 8-bit Steps, a tool of the window's table: on an 8-bit map it keeps every cell in its step and
// smooths the terraces, takes the undo snapshot and is a step of the history; a 16-bit map is refused.
TEST_F(FixWindowTest, SmoothEightBitStepsMendsTerracesAndIsUndone) {
    TerrainFixApp app;
    QPushButton* smooth = test::button(app, "Smooth 8-bit Steps");
    ASSERT_NE(smooth, nullptr);
    EXPECT_FALSE(smooth->toolTip().isEmpty());
    // Without a map the tool only reports it. This comes first because the window has to be still
    // empty.
    QTest::mouseClick(smooth, Qt::LeftButton);
    EXPECT_EQ(log_lines(app).last(), "No heightmap loaded to smooth.");

    Heightmap16 terraces = island_map();
    // Clearing the low byte leaves at most 256 levels: 0x1234 and 0x12FF both become 0x1200. This
    // gives terraces like those of an 8-bit map.
    for (auto& v : terraces) v = static_cast<std::uint16_t>(v & 0xFF00);
    hold_map(app, terraces);
    QTest::mouseClick(smooth, Qt::LeftButton);
    // A reference into the window's state, so it shows the smoothed map only until the Undo below
    // replaces it.
    const Heightmap16& smoothed = *app.state().generated_16bit();
    EXPECT_NE(smoothed, terraces);
    // The high byte is the step's number. A cell of 0x1200 may rise to 0x12FF but not to 0x1300,
    // so smoothing may not carry a cell over into the next step.
    for (std::size_t i = 0; i < smoothed.size(); ++i) ASSERT_EQ(smoothed[i] >> 8, terraces[i] >> 8) << i;
    // Side-by-side land cells of equal height: the terraces (the sea stays flat).
    const auto equal_land_pairs = [](const Heightmap16& map) {
        long long pairs = 0;
        for (int r = 0; r < map.rows(); ++r)
            for (int c = 1; c < map.cols(); ++c) pairs += map(r, c) > 0 && map(r, c) == map(r, c - 1);
        return pairs;
    };
    // The sea is left out of the count because it is meant to stay level and its many equal pairs
    // would hide the change. Fewer than a quarter of the level pairs on land may remain.
    EXPECT_LT(equal_land_pairs(smoothed), equal_land_pairs(terraces) / 4);
    EXPECT_EQ(*app.state().previous_16bit(), terraces) << "the undo snapshot, as the black mask takes it";
    EXPECT_EQ(log_lines(app).last(), "8-bit steps smoothed.");
    EXPECT_EQ(app.history().history().steps().back().name, "Smooth 8-bit Steps");
    QTest::mouseClick(btn_undo(app), Qt::LeftButton);
    EXPECT_EQ(*app.state().generated_16bit(), terraces);

    // The unmasked island uses the low bytes as well and so has far more than 256 levels. The tool
    // must leave it as it is and say why.
    hold_map(app, island_map());  // 16 bits: no steps to smooth
    QTest::mouseClick(smooth, Qt::LeftButton);
    EXPECT_EQ(*app.state().generated_16bit(), island_map());
    EXPECT_TRUE(log_lines(app).last().startsWith("The map has more than 256 levels"));
}

TEST_F(FixWindowTest, BlackMaskAndUndoWithNothingToWorkOn) {
    TerrainFixApp app;
    app.apply_black_mask();
    // Both actions stop before they touch anything: no snapshot is stored for a map that does not
    // exist, and no preview appears.
    app.undo();
    EXPECT_EQ(log_lines(app), QStringList({"No heightmap loaded for black mask.", "Nothing to undo."}));
    EXPECT_FALSE(app.state().previous_16bit().has_value());
    EXPECT_FALSE(app.current_preview_pil().has_value());

    // A loaded map without a black mask: Undo still has nothing to restore.
    const Heightmap16 map = island_map(kSize, 0.5);
    hold_map(app, map);
    // An upload alone stores no snapshot, so it cannot be undone with this button.
    app.undo();
    EXPECT_EQ(log_lines(app).last(), "Nothing to undo.");
    EXPECT_EQ(*app.state().generated_16bit(), map);
    EXPECT_TRUE(dialogs.errors.empty());
}

// ---------------------------------------------------------------------------------------------------
// Saving

TEST_F(FixWindowTest, SaveWithoutAMapSaysSoAndOpensNoFileDialog) {
    TerrainFixApp app;
    QTest::mouseClick(btn_save(app), Qt::LeftButton);
    ASSERT_EQ(dialogs.informations.size(), 1u);
    EXPECT_EQ(dialogs.informations[0].title, "No Data");
    EXPECT_EQ(dialogs.informations[0].text, "No heightmap to save.");
    EXPECT_TRUE(dialogs.save_requests.empty());
    EXPECT_EQ(log_lines(app), QStringList{"Save failed: no heightmap loaded."});
}

// The map is written in the format the name's extension names; a name without one gets ".png", and a
// name whose extension cannot hold a 16-bit map gets the "Save Error" dialog and no file.
TEST_F(FixWindowTest, SaveWritesTheFormatTheChosenNameSays) {
    const Heightmap16 map = ramp_map(kSize, kSize);
    // The first bytes of each format. The lengths are given where needed because the TIFF mark
    // ends in a zero byte, at which a plain C string would stop after three characters.
    const QByteArray png("\x89PNG\r\n\x1a\n", 8), tiff("II*\0", 4), pgm("P5\n");
    const struct {
        QString answer;   // empty: cancelled
        QString written;  // empty: nothing written
        QByteArray magic;
    } cases[] = {
        {"", "", {}},
        {path("fixed.png"), path("fixed.png"), png},
        {path("fixed.tif"), path("fixed.tif"), tiff},
        {path("FIXED.TIFF"), path("FIXED.TIFF"), tiff},
        {path("fixed.pgm"), path("fixed.pgm"), pgm},
        {path("no_extension"), path("no_extension.png"), png},
        {path("picture.jpg"), "", {}},
        {path("picture.bmp"), "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        TerrainFixApp app;
        hold_map(app, map);
        dialogs.save_answers = {c.answer};
        dialogs.save_requests.clear();
        dialogs.errors.clear();
        QTest::mouseClick(btn_save(app), Qt::LeftButton);

        ASSERT_EQ(dialogs.save_requests.size(), 1u);
        // An empty title is passed on purpose, and the suffix and filters are part of the request.
        // The dialog is not what rejects .jpg and .bmp: the "All" filter allows them, and the save
        // itself refuses them.
        EXPECT_TRUE(dialogs.save_requests[0].title.isEmpty()) << "the toolkit's default title";
        EXPECT_EQ(dialogs.save_requests[0].default_suffix, ".png");
        EXPECT_EQ(dialogs.save_requests[0].filters, QStringList({"PNG (*.png)", "All (*.*)"}));
        if (c.answer.isEmpty()) {
            EXPECT_EQ(log_lines(app), QStringList{"Save canceled."});
            EXPECT_TRUE(status_label(app)->text().isEmpty());
            continue;
        }
        if (c.written.isEmpty()) {
            ASSERT_EQ(dialogs.errors.size(), 1u);
            EXPECT_EQ(dialogs.errors[0].title, "Save Error");
            EXPECT_TRUE(dialogs.errors[0].text.contains("cannot hold 16-bit")) << dialogs.errors[0].text.toStdString();
            EXPECT_FALSE(QFile::exists(c.answer));
            EXPECT_TRUE(log_lines(app).isEmpty());
            EXPECT_TRUE(status_label(app)->text().isEmpty());
            continue;
        }
        EXPECT_TRUE(dialogs.errors.empty());
        const QString name = QFileInfo(c.written).fileName();
        EXPECT_EQ(log_lines(app), QStringList({"Heightmap saved to " + name, "Save complete."}));
        EXPECT_EQ(status_label(app)->text(), "Heightmap saved to " + name);
        QFile file(c.written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The content decides, not the name, so a PNG written under a .tif name would fail here.
        EXPECT_EQ(file.read(c.magic.size()), c.magic);
        file.close();
        // The map has the canvas size, so reading it back does not resample and the samples must
        // match exactly. The mode confirms that the file holds 16 bits and was not reduced to 8.
        const HeightmapImport back = read_heightmap_image(c.written.toStdString(), kSize, kSize, nullptr);
        EXPECT_EQ(back.mode, "I;16");
        EXPECT_EQ(back.heightmap, map);
    }
}

TEST_F(FixWindowTest, AFailedSaveShowsSaveErrorAndChangesNothing) {
    TerrainFixApp app;
    hold_map(app, ramp_map(kSize, kSize));
    app.set_status("before");
    log_text(app)->clear();
    // The folder is not created, so the file cannot be opened for writing even though the
    // extension is a valid one.
    dialogs.save_answers = {path("missing_folder/map.png")};
    app.save_current_heightmap();

    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].title, "Save Error");
    EXPECT_FALSE(dialogs.errors[0].text.isEmpty());
    EXPECT_TRUE(log_lines(app).isEmpty());
    EXPECT_EQ(status_label(app)->text(), "before");
    // The ramp is built anew for the comparison, since no copy was kept when the map was loaded.
    EXPECT_EQ(*app.state().generated_16bit(), ramp_map(kSize, kSize));
}

// Ctrl+O, Ctrl+Z and Ctrl+S do what Upload Heightmap, Undo and Save Heightmap do.
TEST_F(FixWindowTest, StandardKeysPressTheirButtons) {
    TerrainFixApp app;
    // No answer is queued, so the recorded dialog counts as cancelled, which gives the "Upload
    // canceled." line checked below.
    test::press_control_key(app, Qt::Key_O);
    ASSERT_EQ(dialogs.open_requests.size(), 1u);
    EXPECT_EQ(dialogs.open_requests[0].title, "Select Heightmap");
    test::press_control_key(app, Qt::Key_Z);
    test::press_control_key(app, Qt::Key_S);
    ASSERT_EQ(dialogs.informations.size(), 1u);
    EXPECT_EQ(dialogs.informations[0].title, "No Data");
    EXPECT_EQ(log_lines(app),
              QStringList({"Upload canceled.", "Nothing to undo.", "Save failed: no heightmap loaded."}));

    hold_map(app, ramp_map(kSize, kSize));
    dialogs.save_answers = {path("keyed.png")};
    test::press_control_key(app, Qt::Key_S);
    EXPECT_EQ(log_lines(app).last(), "Save complete.");
    EXPECT_TRUE(QFile::exists(path("keyed.png")));
}

// Ctrl+Q closes the fix tool (the main window after a hand-over, which has no Exit button) as its close
// control does: asking first when the map has unsaved changes, where Cancel keeps the window open.
TEST_F(FixWindowTest, ControlQClosesTheWindowAskingFirstAboutUnsavedChanges) {
    {
        TerrainFixApp app;
        test::press_control_key(app, Qt::Key_Q);
        EXPECT_FALSE(app.isVisible()) << "nothing unsaved: closed without a question";
        EXPECT_EQ(dialogs.save_changes_questions, 0);
    }
    TerrainFixApp app;
    hold_map(app, ramp_map(kSize, kSize));
    // The mask is what makes the map unsaved; the window's modified mark is the sign of it and
    // decides whether closing asks.
    app.apply_black_mask();
    ASSERT_TRUE(app.isWindowModified());
    // Used up in order: the first Ctrl+Q gets Cancel and the second gets Discard. The question has
    // to be asked again after a Cancel, which the count of 2 confirms.
    dialogs.save_changes_answers = {SaveChoice::cancel, SaveChoice::discard};
    test::press_control_key(app, Qt::Key_Q);
    EXPECT_EQ(dialogs.save_changes_questions, 1);
    EXPECT_TRUE(app.isVisible()) << "Cancel keeps the window and its map";
    EXPECT_TRUE(app.state().generated_16bit().has_value());
    test::press_control_key(app, Qt::Key_Q);
    EXPECT_EQ(dialogs.save_changes_questions, 2);
    EXPECT_FALSE(app.isVisible());
}

// A file dropped anywhere on the window, the log pane included, goes through the upload procedure with
// its messages and failures; drags that are not one local file are refused.
TEST_F(FixWindowTest, ADroppedFileIsUploaded) {
    const Heightmap16 map = ramp_map(kSize, kSize);
    write_heightmap_file(path("map.png").toStdString(), map, true);
    test::write_not_an_image(path("notes.png"));
    TerrainFixApp app;
    app.show();
    QApplication::processEvents();

    QMimeData words;
    words.setText("some words");
    const auto two_files = test::files_data({path("map.png"), path("notes.png")});
    // Plain text and a pair of files. Both must be refused over the preview as well as over the
    // log, whose text widget could otherwise take a text drop itself.
    for (const QMimeData* refused : {&words, two_files.get()}) {
        EXPECT_FALSE(test::drop_onto(preview_label(app), *refused));
        EXPECT_FALSE(test::drop_onto(log_text(app)->viewport(), *refused));
    }
    EXPECT_TRUE(log_lines(app).isEmpty());

    // The viewport and not the text widget is what lies under the pointer in the log pane, so that
    // is where a real drop would arrive.
    for (QWidget* under_pointer : {static_cast<QWidget*>(preview_label(app)), log_text(app)->viewport()}) {
        SCOPED_TRACE(under_pointer->objectName().toStdString());
        log_text(app)->clear();
        EXPECT_TRUE(test::drop_onto(under_pointer, *test::files_data({path("map.png")})));
        EXPECT_EQ(log_lines(app),
                  QStringList({"Original image mode: I;16, size: (1533, 1533)", "16-bit heightmap uploaded: map.png",
                               "Upload complete (16-bit, no edits)."}));
        ASSERT_TRUE(app.state().generated_16bit().has_value());
        EXPECT_EQ(*app.state().generated_16bit(), map);
    }
    EXPECT_TRUE(dialogs.open_requests.empty()) << "no dialog for a dropped file";

    // A button as target shows that the drop works over controls too. The file is no image, so the
    // drop is accepted but the upload fails and the earlier map stays.
    EXPECT_TRUE(test::drop_onto(btn_fix(app), *test::files_data({path("notes.png")})));
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].title, "Upload Error");
    EXPECT_EQ(log_lines(app).last(), "Upload failed with exception.");
    EXPECT_EQ(*app.state().generated_16bit(), map);
}

// ---------------------------------------------------------------------------------------------------
// Previews

// Every fit starts from the remembered full-size image, without a cap, centred in center_frame.
TEST_F(FixWindowTest, PreviewsAreFittedIntoTheWholePaneFromTheFullSizeImage) {
    TerrainFixApp app;
    app.show();
    QApplication::processEvents();

    auto patterned = [](int w, int h, int layout) {  // 0: grey, 1: grey with red, 2: any colour
        PreviewImage image(w, h, 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = image.pixel(x, y);
                const auto g = static_cast<std::uint8_t>((x * 7 + y * 13 + x * y) % 256);
                p[0] = p[1] = p[2] = g;
                // Every ninth diagonal turns pure red, so the picture is no longer grey but still
                // has few distinct colours. Layout 2 then varies the blue channel as well.
                if (layout >= 1 && (x + y) % 9 == 0) p[0] = 255, p[1] = p[2] = 0;
                if (layout == 2) p[2] = static_cast<std::uint8_t>(x % 256);
            }
        return image;
    };
    // The scale is the smaller of the two side ratios. For 100 x 50 these are 10.4 and 10.44, so
    // the picture becomes 1040 x 520 and is centred with 1 px above it.
    const struct {
        int width, height, layout;
        QRect expected;
    } cases[] = {
        {3066, 1788, 1, {72, 0, 895, 522}},
        {1533, 1533, 1, {259, 0, 522, 522}},
        {1533, 1533, 0, {259, 0, 522, 522}},
        {100, 50, 2, {0, 1, 1040, 520}},  // a small image is enlarged to fill the pane
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const PreviewImage image = patterned(c.width, c.height, c.layout);
        app.show_preview_pil(image);
        EXPECT_EQ(preview_label(app)->geometry(), c.expected);
        EXPECT_EQ(*app.current_preview_pil(), image);
        EXPECT_EQ(shown_picture(app), to_qimage(resize_lanczos(image, c.expected.width(), c.expected.height())));
    }

    // Larger window, then back: refitted from the full-size image, as sharp as before.
    const PreviewImage image = patterned(1533, 1533, 1);
    app.show_preview_pil(image);
    const QImage at_opening_size = shown_picture(app);
    app.resize(1600, 1000);
    QApplication::processEvents();
    // The pane's height is 700 - 120 = 580 at 1600 x 1000, so a square picture gets 580 px a side
    // and starts at (1280 - 580) / 2 = 350.
    EXPECT_EQ(center_frame(app)->size(), QSize(1280, 580));
    EXPECT_EQ(preview_label(app)->geometry(), QRect(350, 0, 580, 580));
    EXPECT_EQ(shown_picture(app), to_qimage(resize_lanczos(image, 580, 580)));
    app.resize(1300, 900);
    QApplication::processEvents();
    // Exact equality is possible only when each fit starts from the full-size picture. Scaling an
    // already scaled one down again would blur it.
    EXPECT_EQ(shown_picture(app), at_opening_size);
}

// At the opening size the comparison of two 1533 x 1533 maps is shown at less than a third of its
// size; its labels stay readable: each is at least 9 px high on screen. The maps are black, so the
// labels are the only light pixels in their quarter of the picture.
TEST_F(FixWindowTest, ComparisonLabelsAreReadableWhenFittedAtTheOpeningSize) {
    TerrainFixApp app;
    app.resize(1300, 900);
    app.show();
    QApplication::processEvents();
    const Heightmap16 map(kSize, kSize, 0);
    app.show_preview_pil(fix::_build_comparison_preview(map, map));
    QApplication::processEvents();
    const QImage shown = shown_picture(app);
    // 522 against 596. This guards the premise: at a larger fitted size the labels would be
    // readable without the test saying much.
    ASSERT_LT(shown.height(), 1788 / 3);

    // 522 * 1533 / 1788 gives 447, so the upper areas end at 223 and the strip's area starts at
    // 447.
    const int halves_bottom = shown.height() * kSize / 1788;  // where the strip begins on screen
    const struct {
        const char* label;
        QRect area;
    } cases[] = {
        {"Before", QRect(0, 0, shown.width() / 2, halves_bottom / 2)},
        {"After", QRect(shown.width() / 2, 0, shown.width() / 2, halves_bottom / 2)},
        {"Change (red intensity)", QRect(0, halves_bottom, shown.width() / 2, shown.height() - halves_bottom)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Start values that leave the range empty: if no light pixel is found, the height comes
        // out negative and the check below fails instead of passing by chance.
        int top = shown.height(), bottom = -1;
        for (int y = c.area.top(); y <= c.area.bottom(); ++y)
            for (int x = c.area.left(); x <= c.area.right(); ++x)
                if (qGray(shown.pixel(x, y)) >= 128) top = std::min(top, y), bottom = std::max(bottom, y);
        EXPECT_GE(bottom - top + 1, 9);
    }
}

TEST_F(FixWindowTest, APreviewGivenBeforeLayoutIsShownOnceThePaneHasASize) {
    TerrainFixApp app;
    // Imitates a pane that has not been laid out yet. The picture must be remembered now and
    // fitted later, when showing the window gives the pane its real size.
    center_frame(app)->resize(1, 1);
    app.show_preview_pil(PreviewImage(1533, 1533, 3, 40));
    EXPECT_TRUE(app.current_preview_pil().has_value());
    EXPECT_FALSE(app.preview_image().has_value()) << "nothing is fitted into a pane of 1 x 1";
    app.show();
    QApplication::processEvents();
    ASSERT_TRUE(app.preview_image().has_value());
    EXPECT_EQ(preview_label(app)->geometry(), QRect(259, 0, 522, 522));
}

TEST_F(FixWindowTest, BeachWidthMovementsRedrawTheStrengthPreview) {
    TerrainFixApp app;
    const auto sliders = sliders_in_order(app);
    // The value set without a map is not lost: the preview of the upload that follows is expected
    // with 3.0.
    sliders[2]->set_value(3.0);
    EXPECT_FALSE(app.current_preview_pil().has_value()) << "nothing happens without a map";

    const Heightmap16 map = island_map();
    hold_map(app, map);
    const FloatGrid grid = normalize16(map);
    EXPECT_EQ(*app.current_preview_pil(), fix::build_strength_preview(grid, 100, 3.0)) << "the upload's preview";
    sliders[3]->set_value(250.0);  // Preview Strength: redraws nothing by itself
    EXPECT_EQ(*app.current_preview_pil(), fix::build_strength_preview(grid, 100, 3.0));
    // This redraw also picks up the strength of 250 set before, since it reads the current value
    // of both sliders.
    sliders[2]->set_value(20.0);
    ASSERT_TRUE(app.current_preview_pil().has_value());
    EXPECT_EQ(*app.current_preview_pil(), fix::build_strength_preview(grid, 250, 20.0));
    sliders[2]->set_value(0.1);
    EXPECT_EQ(*app.current_preview_pil(), fix::build_strength_preview(grid, 250, 0.1));
    // Guards the checks above: if both widths gave the same picture, they would pass even without
    // a redraw.
    EXPECT_NE(fix::build_strength_preview(grid, 250, 0.1), fix::build_strength_preview(grid, 250, 20.0));
    EXPECT_TRUE(log_lines(app).isEmpty());
}

}  // namespace
}  // namespace quarlen
