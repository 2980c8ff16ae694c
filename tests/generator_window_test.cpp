// The generator window, offscreen: layout and theme colours, sliders, generation through the real
// worker, preview fitting, saving, ending the program; the theme file; the real executable.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>

#include "core/conversions.h"
#include "core/failure_text.h"
#include "core/heightmap_io.h"
#include "core/resample.h"
#include "draw_mode/terrain_draw_app.h"
#include "external_terrain_fix/terrain_fix_app.h"
#include "terrain_gui/terrain_app.h"
#include "terrain_gui/theme.h"
#include "tests/support/cli_process.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_maps.h"
#include "tests/support/watched_pipe.h"
#include "tests/support/window_maps.h"
#include "tests/support/window_test_support.h"
#include "tests/support/window_widgets.h"
#include "ui/banner.h"
#include "ui/continuous_slider.h"
#include "ui/dialogs.h"
#include "ui/file_flows.h"
#include "ui/preview_menu.h"
#include "ui/qt_image.h"
#include "ui/terrain_view.h"

namespace quarlen {
namespace {

using test::button;
using test::center_frame;
using test::Gate;
using test::geometry_in_window;
using test::left_frame;
using test::log_frame;
using test::log_lines;
using test::log_text;
using test::preview_label;
using test::RecordingDialogs;
using test::right_content;
using test::right_sidebar;
using test::status_label;

// The widgets a window keeps, by their object names.
BannerLabel* banner_label(const QWidget& window) { return test::child<BannerLabel>(window, "banner_label"); }
QWidget* center_container(const QWidget& window) { return test::child<QWidget>(window, "center_container"); }

// Gives the window `map` from a generation, then clears the log and the status, so that a test sees
// only what follows.
void hold_map(TerrainApp& app, const Heightmap16& map) {
    test::deliver_generation(app, map);
    log_text(app)->clear();
    status_label(app)->clear();
}

constexpr int kWaitMs = 120000;  // a generous bound for a whole generation on a loaded machine

// The slider blocks in display order: (slider, value label).
std::vector<std::pair<ContinuousSlider*, QLabel*>> slider_blocks(const TerrainApp& app) {
    // Pairs each slider with the label found through the slider's own parent, so a label can't be
    // matched to a neighbouring block. Tests index the result by number, 0 for island nodes, 1 for
    // mountains, 2 for land percentage and 3 for beach width, so a change in the window's slider
    // order shifts those indexes too.
    std::vector<std::pair<ContinuousSlider*, QLabel*>> blocks;
    for (ContinuousSlider* s : app.findChildren<ContinuousSlider*>())
        blocks.emplace_back(s, s->parentWidget()->findChild<QLabel*>("value_label"));
    // findChildren follows the object tree and not the screen, hence the sort by height. Both
    // positions are mapped to the window first, because a slider's own y is relative to its block
    // and would be alike in blocks built the same way.
    std::sort(blocks.begin(), blocks.end(), [&](const auto& a, const auto& b) {
        return a.first->mapTo(&app, QPoint()).y() < b.first->mapTo(&app, QPoint()).y();
    });
    return blocks;
}

// Googletest builds a new fixture for each test, so the recorded dialogs start empty. Windows are
// local to the test bodies and are therefore destroyed before `dialogs`. Tests that loop over
// several windows share this one recorder and have to clear or reassign its lists themselves.
class GeneratorWindowTest : public ::testing::Test {
protected:
    RecordingDialogs dialogs;
};

// ---------------------------------------------------------------------------------------------------
// Layout

TEST_F(GeneratorWindowTest, RegionsSitAtTheirPositionsInAFixedSizeWindow) {
    TerrainApp app(default_theme());
    app.show();
    // The layout has to have run before positions are read; showing the window and handling the
    // pending events settles the geometry.
    QApplication::processEvents();

    EXPECT_EQ(test::shown_title(app), "Quarlen v1.0");
    EXPECT_EQ(app.size(), QSize(1300, 900));
    EXPECT_EQ(app.minimumSize(), QSize(1300, 900));
    EXPECT_EQ(app.maximumSize(), QSize(1300, 900));

    // Rectangles are x, y, width, height in window coordinates. Columns are 10 px apart: the left
    // panel ends at 10 + 300 = 310 and the centre starts at 320, which ends at 1000 with the
    // sidebar at 1010. The container sits 2 px inside its pane, so 680 x 600 becomes 676 x 596,
    // the area the preview is fitted into in later tests. The log reaches the window's bottom
    // edge, 720 + 180 = 900.
    const struct {
        const char* name;
        const QWidget* widget;
        QRect expected;
    } regions[] = {
        {"banner", banner_label(app), {0, 0, 1300, 100}},
        {"left panel", left_frame(app), {10, 110, 300, 780}},
        {"centre pane", center_frame(app), {320, 110, 680, 600}},
        {"inside the centre border", center_container(app), {322, 112, 676, 596}},
        {"log pane", log_frame(app), {320, 720, 680, 180}},
        {"log text fills its frame", log_text(app), {320, 720, 680, 180}},
        {"right sidebar", right_sidebar(app), {1010, 110, 260, 780}},
        {"advert area", right_content(app), {1010, 110, 260, 780}},
    };
    for (const auto& r : regions) EXPECT_EQ(geometry_in_window(app, r.widget), r.expected) << r.name;

    EXPECT_TRUE(log_text(app)->isReadOnly());
    EXPECT_EQ(log_text(app)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(status_label(app)->text().isEmpty());
    EXPECT_FALSE(app.preview_image().has_value());

    // The left panel stacks the Donate button, then the three groups with their buttons, in order.
    const QStringList expected_order = {"\u2615 Donate", "Generate Procedural", "Heightmap Fix Mode",
                                        "Draw Mode",     "Save Heightmap",      "Export for Engine\u2026",
                                        "Exit"};
    QStringList order;
    // The buttons sit in different group boxes, so their heights are compared in window
    // coordinates; a button's own y would restart in each group.
    auto buttons = left_frame(app)->findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(), [&](QPushButton* a, QPushButton* b) {
        return a->mapTo(&app, QPoint()).y() < b->mapTo(&app, QPoint()).y();
    });
    for (QPushButton* b : buttons) order << b->text();
    EXPECT_EQ(order, expected_order);

    QStringList groups;
    for (QGroupBox* g : left_frame(app)->findChildren<QGroupBox*>()) groups << g->title();
    EXPECT_EQ(groups, QStringList({"Sliders", "Modes", "Other"}));
    for (QGroupBox* g : left_frame(app)->findChildren<QGroupBox*>()) {
        // QRect::right() is left + width - 1. The panel covers x 10 to 309, so a group box from 15
        // that is 290 wide ends at 304, within the limit of 305.
        EXPECT_TRUE(geometry_in_window(app, g).left() >= 15 && geometry_in_window(app, g).right() <= 305)
            << g->title().toStdString() << " is stretched with 5 px around it";
    }
    for (const auto& [slider, label] : slider_blocks(app)) EXPECT_EQ(slider->width(), 220);
}

// Colours sampled from a screenshot, for the default table and for a theme lacking panel_bg, where
// panels fall back to black but slider blocks keep #111111.
TEST_F(GeneratorWindowTest, ColoursFollowTheThemeWithEachUsesFallback) {
    // The second theme sets a background and a text colour that differ from the defaults, so a
    // widget that ignored the theme would show up. It leaves out panel_bg, which parts the two
    // fallbacks: `panel` and `slider_block` are equal in the first row and differ in the second.
    const struct {
        const char* name;
        Theme theme;
        QColor background, panel, slider_block, text;
    } cases[] = {
        {"default table", default_theme(), QColor("#000000"), QColor("#111111"), QColor("#111111"), QColor("#FFFFFF")},
        {"no panel_bg", Theme({{"background_color", "#302010"}, {"text_color", "#00FF00"}}), QColor("#302010"),
         QColor("#000000"), QColor("#111111"), QColor("#00FF00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainApp app(c.theme);
        app.show();
        QApplication::processEvents();
        const QImage shot = app.grab().toImage();
        // One screenshot serves all the samples. The helper turns a point inside a widget into
        // window coordinates, since the picture covers the whole window. The chosen points lie
        // near corners and edges or in empty stretches, where no text or control covers the
        // background.
        auto at = [&](const QWidget* w, QPoint p) { return shot.pixelColor(w->mapTo(&app, p)); };

        // The sidebar ends at x = 1270, so x = 1285 falls in the bare strip between it and the
        // window's right edge.
        EXPECT_EQ(shot.pixelColor(1285, 450), c.background) << "window background";
        EXPECT_EQ(shot.pixelColor(5, 95), c.panel) << "banner strip";
        EXPECT_EQ(at(left_frame(app), {5, 775}), c.panel) << "left panel";
        EXPECT_EQ(at(center_container(app), {5, 5}), c.panel) << "centre pane";
        EXPECT_EQ(at(right_content(app), {130, 400}), c.panel) << "sidebar";
        EXPECT_EQ(at(log_text(app)->viewport(), {400, 150}), QColor("#111111")) << "log pane";
        EXPECT_EQ(at(status_label(app), {2, 2}), c.panel) << "status label";

        auto* other = app.findChild<QGroupBox*>("other_group");
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(at(other, {other->width() / 2, other->height() - 5}), c.panel) << "group box";

        for (const auto& [slider, value_label] : slider_blocks(app)) {
            QWidget* block = slider->parentWidget();
            EXPECT_EQ(at(block, {block->width() - 3, 3}), c.slider_block) << "slider block";
            EXPECT_EQ(value_label->palette().color(QPalette::WindowText), c.text) << "value label text";
        }
        EXPECT_EQ(status_label(app)->palette().color(QPalette::WindowText), c.text);

        // Group titles are gold whatever the theme.
        bool gold_title = false;
        // Smoothed glyph edges blend gold with the background, so the exact place of a pure gold
        // pixel depends on the font. The scan covers 60 x 20 points around the middle of the title
        // line, and one exact match is enough.
        for (int x = other->width() / 2 - 30; x < other->width() / 2 + 30; ++x)
            for (int y = 0; y < 20; ++y) gold_title |= at(other, {x, y}) == QColor("gold");
        EXPECT_TRUE(gold_title);
    }
}

TEST_F(GeneratorWindowTest, FontsTakeTheThemesFamilyAtFixedSizes) {
    // The theme asks for size 30, which none of the checked widgets takes: group titles stay at
    // 14, slider names at 11, and value labels, status and log at 10. The family is the part that
    // follows the theme.
    TerrainApp app(Theme({{"font_family", "DejaVu Serif"}, {"font_size", "30"}}));
    app.show();
    QApplication::processEvents();

    auto* other = app.findChild<QGroupBox*>("other_group");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->font().family(), "DejaVu Serif");
    EXPECT_EQ(other->font().pointSize(), 14);
    EXPECT_TRUE(other->font().bold());
    EXPECT_NE(button(app, "Exit")->font().pointSize(), 14) << "buttons keep the standard look";

    for (const auto& [slider, value_label] : slider_blocks(app)) {
        EXPECT_EQ(value_label->font().family(), "DejaVu Serif");
        EXPECT_EQ(value_label->font().pointSize(), 10);
    }
    // The name label is recognised by being the first QLabel child of its block. Adding a label
    // ahead of it, or creating the value label first, would make this pick the wrong one.
    QLabel* name_label = slider_blocks(app).front().first->parentWidget()->findChildren<QLabel*>().front();
    EXPECT_EQ(name_label->text(), "Island nodes");
    EXPECT_EQ(name_label->font().pointSize(), 11);
    EXPECT_TRUE(name_label->font().bold());
    EXPECT_EQ(status_label(app)->font().pointSize(), 10);
    EXPECT_EQ(log_text(app)->font().family(), "DejaVu Serif");
    EXPECT_EQ(log_text(app)->font().pointSize(), 10);
}

TEST_F(GeneratorWindowTest, BannerShowsTheImageFromTheWorkingDirectoryOrTheTitle) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The banner is looked up relative to the working directory, which belongs to the whole
    // process. It is put back at the end, because the temporary folder is deleted with `dir` and
    // later tests would otherwise start in a directory that is gone.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());

    {
        TerrainApp app(default_theme());
        // This window isn't shown, and Qt applies style sheet fonts and colours when a widget is
        // polished, normally just before its first show. Without this call the font and palette
        // read below could still be the application's defaults.
        banner_label(app)->ensurePolished();
        EXPECT_FALSE(banner_label(app)->banner_photo().has_value());
        EXPECT_EQ(banner_label(app)->text(), "Quarlen v1.0");
        EXPECT_EQ(banner_label(app)->font().family(), "Arial");
        EXPECT_EQ(banner_label(app)->font().pointSize(), 24);
        EXPECT_EQ(banner_label(app)->palette().color(QPalette::WindowText), QColor("gold"));
    }

    ASSERT_TRUE(QDir(dir.path()).mkpath("assets/Gui"));
    // The picture is 130 x 10, so filling the 1300 x 100 strip takes a tenfold enlargement both
    // ways; a banner shown at its own size would fail the check below.
    QImage image(130, 10, QImage::Format_RGB888);
    image.fill(QColor(10, 200, 30));
    ASSERT_TRUE(image.save(dir.filePath("assets/Gui/banner.png")));
    {
        TerrainApp app(default_theme());
        ASSERT_TRUE(banner_label(app)->banner_photo().has_value());
        EXPECT_EQ(banner_label(app)->banner_photo()->size(), QSize(1300, 100))
            << "scaled to the strip whatever its size";
        EXPECT_TRUE(banner_label(app)->text().isEmpty());
    }

    // A file that is no image gives the text banner.
    QFile broken(dir.filePath("assets/Gui/banner.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a png");
    broken.close();
    {
        // The file exists but doesn't decode. The constructor has to survive that and choose the
        // same text as when no file is there.
        TerrainApp app(default_theme());
        EXPECT_FALSE(banner_label(app)->banner_photo().has_value());
        EXPECT_EQ(banner_label(app)->text(), "Quarlen v1.0");
    }
    QDir::setCurrent(previous);
}

// ---------------------------------------------------------------------------------------------------
// Sliders

TEST_F(GeneratorWindowTest, ValueLabelsShowTheSettingTruncatedTowardZero) {
    TerrainApp app(default_theme());
    auto blocks = slider_blocks(app);
    ASSERT_EQ(blocks.size(), 4u);

    const QStringList start = {"5", "3", "30", "10"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(blocks[i].second->text(), start[i]);

    // The table holds references to the settings inside the window's state, so the check after a
    // move reads the live value and not a copy made when the table was built. The row with
    // position 0.0 would truncate to 0; island nodes have a lower bound of 1, so 1 is shown. Beach
    // width may go down to 0, as its 0.4 row shows.
    const struct {
        int block;
        double position;
        const char* label;
        const SliderSetting& setting;
    } moves[] = {
        {0, 4.7, "4", app.state().island_nodes},     {0, 0.0, "1", app.state().island_nodes},  // never below 1
        {0, 250.0, "250", app.state().island_nodes}, {1, 9.99, "9", app.state().num_mountains},
        {2, 115.0, "115", app.state().land_pct},     {3, 0.4, "0", app.state().beach_width},
    };
    for (const auto& m : moves) {
        blocks[m.block].first->set_value(m.position);
        EXPECT_EQ(blocks[m.block].second->text(), m.label) << m.position;
        // The label and the setting a generation will read are checked against the same text, so a
        // label that is updated without the state, or the reverse, is caught.
        EXPECT_EQ(QString::number(m.setting.integer()), m.label);
    }
}

// An arrow key moves a setting by one whole unit, Page Up and Page Down by ten, within the range; from a
// position between two whole numbers the number shown changes by one all the same.
TEST_F(GeneratorWindowTest, ArrowKeysMoveASettingByOneAndPageKeysByTen) {
    TerrainApp app(default_theme());
    auto blocks = slider_blocks(app);
    ASSERT_EQ(blocks.size(), 4u);
    // From 4.7 the label shows 4, so Right must give 5 and Left 3. Several rows run into a bound:
    // mountains 3 + 10 stop at 10, land 110 + 10 stops at 115, beach 10 - 10 reaches 0, and island
    // nodes at 1 stay at 1 on Left.
    const struct {
        int block;
        double start;
        Qt::Key key;
        const char* label;
    } presses[] = {
        {0, 5, Qt::Key_Right, "6"},      {0, 5, Qt::Key_Left, "4"},    {0, 5, Qt::Key_PageUp, "15"},
        {0, 20, Qt::Key_PageDown, "10"}, {0, 1, Qt::Key_Left, "1"},    {0, 4.7, Qt::Key_Right, "5"},
        {0, 4.7, Qt::Key_Left, "3"},     {1, 3, Qt::Key_Right, "4"},   {1, 3, Qt::Key_PageUp, "10"},
        {1, 3, Qt::Key_Left, "2"},       {2, 30, Qt::Key_Up, "31"},    {2, 30, Qt::Key_Down, "29"},
        {2, 110, Qt::Key_PageUp, "115"}, {3, 10, Qt::Key_Right, "11"}, {3, 10, Qt::Key_PageDown, "0"},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(testing::Message() << "block " << p.block << " from " << p.start << " key " << p.key);
        ContinuousSlider* slider = blocks[p.block].first;
        // Each row sets its own start, so the rows don't depend on what the previous key press
        // left behind.
        slider->set_value(p.start);
        QTest::keyClick(slider, p.key);
        EXPECT_EQ(blocks[p.block].second->text(), p.label);
        EXPECT_EQ(slider->int_value(), QString(p.label).toInt());
    }
}

// ---------------------------------------------------------------------------------------------------
// Generation

TEST_F(GeneratorWindowTest, WholeGenerationThroughTheRealWorker) {
    TerrainApp app(default_theme());
    app.show();
    auto blocks = slider_blocks(app);
    blocks[0].first->set_value(3.6);  // 3 islands
    blocks[1].first->set_value(2.0);  // 2 mountains

    QTest::mouseClick(button(app, "Generate Procedural"), Qt::LeftButton);
    // A click in QTest reaches the button directly, so the handler has run when mouseClick
    // returns. The worker's messages still wait for the event loop, which is why exactly the
    // starting line is expected here.
    EXPECT_EQ(log_lines(app), QStringList{"Starting procedural generation..."});
    EXPECT_EQ(status_label(app)->text(), QStringLiteral("Generating procedural terrain \u2026"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return log_lines(app).contains("Terrain generation complete."); }, kWaitMs));
    // The wait ends as soon as the last log line is seen. One more pass over the event queue lets
    // anything posted with it arrive before the status and the preview are read.
    QApplication::processEvents();

    const QStringList lines = log_lines(app);
    // Eight lines follow from the settings: the start, 3 islands (3.6 truncated), 2 mountains, the
    // smoothing and the completion. The indexes below rely on that order, with islands at 1 to 3
    // and mountains at 4 and 5.
    ASSERT_EQ(lines.size(), 8) << lines.join(" | ").toStdString();
    // Radius and height are random, so the patterns accept whatever number stands there and the
    // test checks just the running number, which counts from 1.
    const QRegularExpression island(R"(^Island (\d+) added \(r=(\d+)\)$)");
    const QRegularExpression mountain(R"(^Mountain (\d+) added \(h=(\d+)\)$)");
    for (int i = 0; i < 3; ++i) {
        const auto m = island.match(lines[1 + i]);
        ASSERT_TRUE(m.hasMatch()) << lines[1 + i].toStdString();
        EXPECT_EQ(m.captured(1).toInt(), i + 1);
    }
    for (int i = 0; i < 2; ++i) {
        const auto m = mountain.match(lines[4 + i]);
        ASSERT_TRUE(m.hasMatch()) << lines[4 + i].toStdString();
        EXPECT_EQ(m.captured(1).toInt(), i + 1);
    }
    EXPECT_EQ(lines[6], "Smoothing terrain...");
    EXPECT_EQ(lines[7], "Terrain generation complete.");
    EXPECT_EQ(status_label(app)->text(), "Procedural terrain generated");

    ASSERT_TRUE(app.state().generated_16bit().has_value());
    EXPECT_TRUE(app.state().generated_16bit()->same_shape(1533, 1533));
    ASSERT_TRUE(app.current_preview_pil().has_value());
    // The preview is rebuilt here from the stored 16-bit map through the same steps, so the
    // picture on screen is known to come from the map that would be saved.
    EXPECT_EQ(*app.current_preview_pil(), grey_preview(normalize16(*app.state().generated_16bit())));
    ASSERT_TRUE(app.preview_image().has_value());
    // The shown picture is converted to RGB888 before the comparison, because QImage equality also
    // depends on the pixel format. The fitted side is min(676, 596) = 596, since the map is
    // square.
    EXPECT_EQ(app.preview_image()->toImage().convertToFormat(QImage::Format_RGB888),
              to_qimage(resize_lanczos(*app.current_preview_pil(), 596, 596)));
    EXPECT_EQ(preview_label(app)->geometry(), QRect(40, 0, 596, 596)) << "40 px free on either side";
}

TEST_F(GeneratorWindowTest, EachPressCapturesItsSettingsAndTheLastJobToFinishWins) {
    TerrainApp app(default_theme());
    // The jobs run on worker threads and may outlast this function if a check fails, so the gates
    // are held through a shared pointer captured by value and not by reference to a local.
    auto gates = std::make_shared<std::map<int, std::shared_ptr<Gate>>>();
    (*gates)[1] = std::make_shared<Gate>();
    (*gates)[2] = std::make_shared<Gate>();
    // The job's map holds the island count it was given, so each result says which press made it.
    app.generation_job = [gates](const generation::GenerationSettings& s, Rng&, const LogFn& log) {
        // A job waits at the gate that bears its own island count, which lets the test finish the
        // second press before the first. There are gates for 1 and 2 alone: a job that read the
        // slider late would see 7, and at() would throw.
        gates->at(s.island_nodes)->wait();
        log("job " + std::to_string(s.island_nodes));
        return Heightmap16(8, 8, static_cast<std::uint16_t>(s.island_nodes));
    };
    auto island_slider = slider_blocks(app)[0].first;

    island_slider->set_value(1.0);
    app.generate_map();
    island_slider->set_value(2.0);
    app.generate_map();
    island_slider->set_value(7.0);  // moving a slider after the press changes no running job

    (*gates)[2]->open();
    // The log line comes from inside the job, before its result is delivered, so the condition
    // also asks for a preview. That makes it certain that the map read next has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log_lines(app).contains("job 2") && app.preview_image(); }, kWaitMs));
    EXPECT_EQ((*app.state().generated_16bit())(0, 0), 2);

    (*gates)[1]->open();
    // The completion line is already in the log from job 2, so the wait is for the second one.
    // Checking merely that the line is present would return at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log_lines(app).count("Terrain generation complete.") == 2; }, kWaitMs));
    EXPECT_EQ((*app.state().generated_16bit())(0, 0), 1) << "the job that ended last stays";
    EXPECT_EQ(log_lines(app).filter("job ").join(","), "job 2,job 1");
}

// The window stays usable while a job runs, and each log line shows as soon as the job reports it.
TEST_F(GeneratorWindowTest, LogLinesArriveWhileTheJobIsStillRunning) {
    TerrainApp app(default_theme());
    auto gate = std::make_shared<Gate>();
    app.generation_job = [gate](const generation::GenerationSettings&, Rng&, const LogFn& log) {
        log("Island 1 added (r=60)");
        gate->wait();
        return Heightmap16(4, 4);
    };
    app.generate_map();
    // The result is kept and asserted later, after the gate is open. An ASSERT here would leave
    // the test on failure with the worker still blocked at the gate.
    const bool line_shown = QTest::qWaitFor([&] { return log_lines(app).contains("Island 1 added (r=60)"); }, kWaitMs);
    // No map has been delivered yet, so the button answers with the "No terrain to save!" message
    // at once. That single message is the proof that the window handles input while the job is
    // blocked.
    QTest::mouseClick(button(app, "Save Heightmap"), Qt::LeftButton);
    gate->open();
    ASSERT_TRUE(line_shown);
    EXPECT_EQ(dialogs.informations.size(), 1u) << "the window answered a button while the job ran";
    ASSERT_TRUE(QTest::qWaitFor([&] { return log_lines(app).contains("Terrain generation complete."); }, kWaitMs));
}

// Memory the system refused is named in words, not as "std::bad_alloc".
TEST_F(GeneratorWindowTest, AJobThatRunsOutOfMemorySaysSo) {
    TerrainApp app(default_theme());
    app.generation_job = [](const generation::GenerationSettings&, Rng&, const LogFn&) -> Heightmap16 {
        throw std::bad_alloc();
    };
    app.generate_map();
    // The exception is thrown on the worker, but the dialog belongs to the window's thread, so it
    // appears once the event loop has carried the failure over. The text is the shared
    // NOT_ENOUGH_MEMORY wording in place of what() from the exception.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.errors.empty(); }, kWaitMs));
    EXPECT_EQ(dialogs.errors.at(0).title, "Error");
    EXPECT_EQ(dialogs.errors.at(0).text, NOT_ENOUGH_MEMORY);
}

TEST_F(GeneratorWindowTest, AFailingJobShowsAnErrorDialogAndKeepsWhatItPosted) {
    TerrainApp app(default_theme());
    app.generation_job = [](const generation::GenerationSettings&, Rng&, const LogFn& log) -> Heightmap16 {
        log("Island 1 added (r=60)");
        throw std::runtime_error("not enough memory for the map");
    };
    app.generate_map();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.errors.empty(); }, kWaitMs));
    EXPECT_EQ(dialogs.errors.at(0).title, "Error");
    EXPECT_EQ(dialogs.errors.at(0).text, "not enough memory for the map");
    // This is read as soon as the dialog is seen, so the line logged before the throw has to be
    // delivered ahead of the error. A failure adds no completion line, leaves the status at its
    // starting text and stores no map.
    EXPECT_EQ(log_lines(app), QStringList({"Starting procedural generation...", "Island 1 added (r=60)"}));
    EXPECT_EQ(status_label(app)->text(), QStringLiteral("Generating procedural terrain \u2026"));
    EXPECT_FALSE(app.state().generated_16bit().has_value());
}

// A job still running when its window goes away delivers nothing: neither its result nor its error.
TEST_F(GeneratorWindowTest, AJobWhoseWindowIsGoneDeliversNothing) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing job" : "succeeding job");
        // The gate and the flag outlive the window and are used by a thread the test doesn't join,
        // so the job owns its share of both.
        auto gate = std::make_shared<Gate>();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto app = std::make_unique<TerrainApp>(default_theme());
        app->generation_job = [gate, finished, fails](const generation::GenerationSettings&, Rng&,
                                                      const LogFn& log) -> Heightmap16 {
            gate->wait();
            log("Island 1 added (r=60)");
            *finished = true;
            if (fails) throw std::runtime_error("failed after the window closed");
            return Heightmap16(4, 4, 100);
        };
        app->generate_map();
        // The window is destroyed while its job is held at the gate. The destructor must therefore
        // not wait for the worker: the gate opens on the next line, and waiting would hang here
        // for good.
        app.reset();
        gate->open();
        // The flag is set before the job returns or throws, so it tells that the job is past the
        // gate and has logged, not that its result has been posted. The pause that follows covers
        // that gap.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished->load(); }, kWaitMs));
        QTest::qWait(200);  // let the worker's last posts arrive and be dropped
        EXPECT_TRUE(dialogs.errors.empty());
    }
}

// ---------------------------------------------------------------------------------------------------
// Preview fitting

// Generations that deliver the given maps in turn, one per press, and wait for each to arrive.
class StandInGenerations {
public:
    // Replaces the window's job with one that ignores the settings and hands out the maps in
    // order. The queue is behind a shared pointer, so copies of the job take from one queue. It
    // has no lock and calls front() without a check for emptiness, so presses mustn't overlap and
    // there may be no more of them than maps.
    StandInGenerations(TerrainApp& app, std::vector<Heightmap16> maps) : app_(app) {
        auto queue = std::make_shared<std::vector<Heightmap16>>(std::move(maps));
        app.generation_job = [queue](const generation::GenerationSettings&, Rng&, const LogFn&) {
            Heightmap16 map = queue->front();
            queue->erase(queue->begin());
            return map;
        };
    }
    void deliver_next() {
        // Earlier deliveries leave their completion line in the log, so the count is taken before
        // the press and the wait is for one more. Returning after that also keeps two jobs from
        // touching the queue together.
        const int done = log_lines(app_).count("Terrain generation complete.");
        app_.generate_map();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log_lines(app_).count("Terrain generation complete.") == done + 1; },
                                    kWaitMs));
    }

private:
    TerrainApp& app_;
};

TEST_F(GeneratorWindowTest, TheMenuAndTheRKeySwitchThePreviewToReliefAndBack) {
    TerrainApp app(default_theme());
    app.show();
    const Heightmap16 first = test::island_map(300, 0.25, 90.0);
    const Heightmap16 second = test::island_map(300, 0.6, 120.0);
    StandInGenerations generations(app, {first, second});
    generations.deliver_next();
    ASSERT_EQ(*app.current_preview_pil(), grey_preview(normalize16(first)));
    // The grey picture and its place are kept to compare with later: relief must change the pixels
    // but not the geometry, and switching back must give the identical picture.
    const QImage grey_shown = app.preview_image()->toImage();
    const QRect grey_geometry = preview_label(app)->geometry();

    test::right_click(center_container(app));
    test::preview_menu_entry(app, "Relief")->trigger();
    test::preview_menu(app)->close();
    // Relief is rendered from the 16-bit map and not from the grey preview, so the expected
    // picture is computed from `first` directly.
    EXPECT_EQ(*app.current_preview_pil(), render::render_relief(first));
    EXPECT_NE(app.preview_image()->toImage(), grey_shown);
    EXPECT_EQ(preview_label(app)->geometry(), grey_geometry) << "fitted as the grey picture is";

    test::press_key(app, PreviewMenu::TOGGLE_KEY);
    EXPECT_EQ(app.preview_image()->toImage(), grey_shown) << "the grey picture comes back as it was";

    // The window is put back into relief before the next generation, so the second map shows that
    // the chosen mode outlives the map it was chosen on.
    test::press_key(app, PreviewMenu::TOGGLE_KEY);
    generations.deliver_next();
    EXPECT_EQ(*app.current_preview_pil(), render::render_relief(second)) << "a new map arrives in relief";
}

// The readout over the preview: the map's cell under the pointer, as the picture is fitted into the pane,
// and its sample; nothing off the picture or before a map, and nothing once the pointer has left.
TEST_F(GeneratorWindowTest, TheReadoutNamesTheMapsCellUnderThePointer) {
    TerrainApp app(default_theme());
    app.show();
    QApplication::processEvents();
    QWidget* pane = center_container(app);
    test::hover_over(pane, QPointF(300, 300));
    EXPECT_TRUE(test::readout_line(app).isEmpty()) << "no map yet";

    // The samples differ by 1 from column to column and by 40 from row to row, so a readout that
    // is one cell off shows a wrong value. The largest is 1532 * 40 + 1532 = 62812, which still
    // fits 16 bits.
    Heightmap16 map(1533, 1533);
    for (int r = 0; r < 1533; ++r)
        for (int c = 0; c < 1533; ++c) map(r, c) = static_cast<std::uint16_t>(r * 40 + c);
    hold_map(app, map);
    // The readout depends on where the picture sits, so the hovering waits until the map has been
    // fitted to its final place in the pane.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview_label(app)->geometry() == QRect(40, 0, 596, 596); }, 60000));
    // The picture starts at x = 40 and 596 px stand for 1533 cells. The pane point (338, 100) is
    // 298 px into the picture, 298 * 1533 / 596 = 766.5, so column 766, and 100 * 1533 / 596 =
    // 257.2, so row 257; the sample there is 257 * 40 + 766 = 11046. The last pixel, 595, gives
    // 1530 and not 1532, because a pixel covers more than two cells and its start is what counts.
    const struct {
        QPointF at;  // in the pane
        int col, row;
    } points[] = {
        {{40, 0}, 0, 0}, {{40 + 298, 100}, int(298 * 1533 / 596), int(100 * 1533 / 596)}, {{635, 595}, 1530, 1530}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p.at.x() << ", " << p.at.y());
        test::hover_over(pane, p.at);
        EXPECT_EQ(test::readout_line(app), QString("x %1, y %2: %3").arg(p.col).arg(p.row).arg(map(p.row, p.col)));
    }
    test::hover_over(pane, QPointF(20, 300));
    EXPECT_TRUE(test::readout_line(app).isEmpty()) << "beside the picture";
    test::hover_over(pane, QPointF(338, 300));
    // The readout must first be filled, or the emptiness after the pointer leaves would prove
    // nothing.
    ASSERT_FALSE(test::readout_line(app).isEmpty());
    test::pointer_leaves(pane);
    EXPECT_TRUE(test::readout_line(app).isEmpty());
    EXPECT_TRUE(test::pointer_readout(app)->text().isEmpty());
}

TEST_F(GeneratorWindowTest, TheThreeKeyOpensOne3DViewThatFollowsEachGeneration) {
    TerrainApp app(default_theme());
    StandInGenerations generations(app, {test::island_map(200, 0.3, 60.0), test::island_map(200, 0.7, 80.0)});
    // The view is opened before there is a map. It has to come up empty and then take the first
    // generation without being opened again.
    test::press_key(app, PreviewMenu::TERRAIN_VIEW_KEY);
    TerrainView* view = app.preview_menu().terrain_view();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(view->has_map()) << "nothing generated yet";
    // Both grabs are taken at this one size, so a difference between them comes from the terrain
    // drawn and not from the dimensions of the image.
    view->resize(320, 180);

    generations.deliver_next();
    ASSERT_TRUE(view->has_map());
    const QImage first = view->grab().toImage();
    generations.deliver_next();
    EXPECT_NE(view->grab().toImage(), first) << "the view follows the new map";

    // The menu entry is a second way to the same action. With a view already open it must return
    // that view, so the pointer is compared and not just the visibility.
    test::preview_menu_entry(app, "Open 3D View")->trigger();
    EXPECT_EQ(app.preview_menu().terrain_view(), view) << "one view per window, raised when asked again";
}

TEST_F(GeneratorWindowTest, PreviewIsFittedAtMostTwiceItsSizeAndCentred) {
    TerrainApp app(default_theme());
    app.show();
    QApplication::processEvents();
    // The scale is the smallest of 676 / width, 596 / height and 2. For 200 x 100 these are 3.38,
    // 5.96 and 2, giving 400 x 200 at ((676 - 400) / 2, (596 - 200) / 2) = (138, 198). For 3000 x
    // 100 the width decides: 100 * 676 / 3000 = 22.5 is cut to 22, and (596 - 22) / 2 = 287.
    const struct {
        int width, height;
        QRect expected;
    } cases[] = {
        {1533, 1533, {40, 0, 596, 596}},
        {200, 100, {138, 198, 400, 200}},  // the cap of 2, not 676 x 338
        {3000, 100, {0, 287, 676, 22}},
    };
    for (const auto& c : cases) {
        PreviewImage image(c.width, c.height, 3, 90);
        app.show_preview_pil(image);
        EXPECT_EQ(preview_label(app)->geometry(), c.expected) << c.width << "x" << c.height;
        EXPECT_EQ(app.preview_image()->size(), c.expected.size());
        EXPECT_EQ(app.current_preview_pil()->width, c.width) << "the full-size image is remembered";
    }
}

// Every fit starts from the remembered full-size image, so shrinking the pane and growing it again
// shows the picture as sharp as before.
TEST_F(GeneratorWindowTest, RefitsFromTheFullSizeImageWhenThePaneChangesSize) {
    TerrainApp app(default_theme());
    app.show();
    QApplication::processEvents();
    PreviewImage image(300, 300, 3);
    // The picture needs detail: a flat colour would look the same after shrinking and enlarging.
    // Taking the remainder by 251 keeps the values within a byte.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
    app.show_preview_pil(image);
    const QImage sharp = app.preview_image()->toImage();

    // The smaller pane fits the picture at min(100, 80) = 80 px, 10 px from the left. The new
    // geometry is checked without handling events, so the refit has to happen within the resize
    // itself.
    center_container(app)->resize(100, 80);
    EXPECT_EQ(preview_label(app)->geometry(), QRect(10, 0, 80, 80));
    center_container(app)->resize(676, 596);
    EXPECT_EQ(preview_label(app)->geometry(), QRect(40, 0, 596, 596));
    // Back at 676 x 596 the scale is 596 / 300 = 1.99, just under the cap of 2. A fit made from
    // the 80 px copy would have the right geometry but not these pixels.
    EXPECT_EQ(app.preview_image()->toImage(), sharp);
    EXPECT_EQ(app.preview_image()->toImage().convertToFormat(QImage::Format_RGB888),
              to_qimage(resize_lanczos(image, 596, 596)));
}

// ---------------------------------------------------------------------------------------------------
// Saving

TEST_F(GeneratorWindowTest, SaveWithoutAMapSaysSoAndOpensNoFileDialog) {
    TerrainApp app(default_theme());
    QTest::mouseClick(button(app, "Save Heightmap"), Qt::LeftButton);
    ASSERT_EQ(dialogs.informations.size(), 1u);
    EXPECT_EQ(dialogs.informations[0].title, "Save");
    EXPECT_EQ(dialogs.informations[0].text, "No terrain to save!");
    EXPECT_TRUE(dialogs.save_requests.empty());
}

TEST_F(GeneratorWindowTest, SaveWritesByTheChosenNameAndReportsIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Heightmap16 map = test::patterned_map(5, 7);
    // `written` is the file expected on disk. The name without an extension gains .png, the other
    // names are kept as given. The cancelled row has to stay first, since it checks that the
    // folder is still empty.
    const struct {
        QString answer;  // what the dialog returns; empty = cancelled
        QString written;
    } cases[] = {
        {"", ""},
        {dir.filePath("plain.png"), dir.filePath("plain.png")},
        {dir.filePath("no_extension"), dir.filePath("no_extension.png")},
        {dir.filePath("other.tif"), dir.filePath("other.tif")},
        {dir.filePath("other.tiff"), dir.filePath("other.tiff")},
        {dir.filePath("map.pgm"), dir.filePath("map.pgm")},
        {dir.filePath("map.r16"), dir.filePath("map.r16")},
        {dir.filePath("map.raw"), dir.filePath("map.raw")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        TerrainApp app(default_theme());
        hold_map(app, map);
        // The recorder belongs to the fixture and lives through the loop, so the answer is
        // replaced and the requests are cleared for each row; otherwise the count of one below
        // would fail from the second row on.
        dialogs.save_answers = {c.answer};
        dialogs.save_requests.clear();
        app.save_current_heightmap();

        ASSERT_EQ(dialogs.save_requests.size(), 1u);
        EXPECT_EQ(dialogs.save_requests[0].title, "Save Heightmap");
        EXPECT_EQ(dialogs.save_requests[0].default_suffix, ".png");
        // PNG first, then every other format a map is written in.
        const QStringList filters = dialogs.save_requests[0].filters;
        EXPECT_EQ(filters, heightmap_save_filters());
        ASSERT_FALSE(filters.isEmpty());
        EXPECT_EQ(filters[0], "PNG Image (*.png)");
        for (const char* ending : {"png", "tif", "tiff", "pgm", "r16", "raw"})
            EXPECT_TRUE(filters.join(' ').contains(QString("*.") + ending)) << ending;

        // A cancelled dialog must leave no trace: hold_map cleared the log and the status, so both
        // have to be empty still, and nothing may be written.
        if (c.written.isEmpty()) {
            EXPECT_TRUE(log_lines(app).isEmpty());
            EXPECT_TRUE(status_label(app)->text().isEmpty());
            EXPECT_TRUE(QDir(dir.path()).isEmpty());
            continue;
        }
        EXPECT_EQ(log_lines(app), QStringList{"Saved heightmap: " + c.written});
        EXPECT_EQ(status_label(app)->text(), "Heightmap saved: " + QFileInfo(c.written).fileName());
        if (c.written.endsWith(".r16") || c.written.endsWith(".raw")) {
            // Headerless little-endian samples, row by row (read back only when square).
            QFile raw(c.written);
            ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
            const QByteArray bytes = raw.readAll();
            // Two bytes for each sample and no header: 2 * 5 * 7 = 70 bytes. The low byte comes
            // first, so the bytes 0x34 0x12 stand for 0x1234. The bytes go through uint8_t because
            // char may be signed, and a byte from 0x80 up would otherwise turn negative and spoil
            // the combined value.
            ASSERT_EQ(bytes.size(), 2 * map.rows() * map.cols());
            for (int i = 0; i < map.rows() * map.cols(); ++i)
                EXPECT_EQ(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8, map[i]) << i;
            continue;
        }
        const HeightmapImport back = read_heightmap_image(c.written.toStdString(), 7, 5, nullptr);
        EXPECT_EQ(back.heightmap, map);
    }
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(GeneratorWindowTest, AFailedSaveShowsSaveErrorAndChangesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TerrainApp app(default_theme());
    hold_map(app, test::patterned_map(5, 7));
    // The status is given a known text first, so that a failed save that cleared or rewrote it
    // would be noticed; an empty status before and after would not tell the two apart.
    app.set_status("before");
    // The folder in this path doesn't exist, so the failure comes from writing the file, after the
    // dialog has been answered.
    dialogs.save_answers = {dir.filePath("missing_folder/map.png")};
    app.save_current_heightmap();

    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].title, "Save Error");
    EXPECT_FALSE(dialogs.errors[0].text.isEmpty());
    EXPECT_TRUE(log_lines(app).isEmpty());
    EXPECT_EQ(status_label(app)->text(), "before");
    // The map stays held after the failure, so the user can try again under another name.
    ASSERT_TRUE(app.state().generated_16bit().has_value());
    EXPECT_EQ(*app.state().generated_16bit(), test::patterned_map(5, 7));
}

// ---------------------------------------------------------------------------------------------------
// Other buttons and ending

// The mode buttons are tested with their windows (draw_window_test, fix_window_test).
TEST_F(GeneratorWindowTest, DonateOpensTheDonationPage) {
    TerrainApp app(default_theme());
    QTest::mouseClick(button(app, "\u2615 Donate"), Qt::LeftButton);
    // The recorder takes the address in place of a browser, which lets the test look at the
    // request itself.
    ASSERT_EQ(dialogs.opened_urls.size(), 1u);
    EXPECT_EQ(dialogs.opened_urls[0], donate_url());
    EXPECT_EQ(dialogs.opened_urls[0].path(), "/donate/");
    EXPECT_TRUE(log_lines(app).isEmpty()) << "opening the page logs nothing";
    EXPECT_TRUE(dialogs.errors.empty());
}

// Ctrl+S does what Save Heightmap does, Ctrl+Q what Exit does.
TEST_F(GeneratorWindowTest, StandardKeysPressTheirButtons) {
    TerrainApp app(default_theme());
    int quits = 0;
    // Quitting is replaced by a counter, so Ctrl+Q can be pressed without an event loop to end.
    // The count is 0 after both Ctrl+S presses and 1 after Ctrl+Q, so the two keys aren't mixed
    // up.
    app.quit_program = [&] { ++quits; };
    test::press_control_key(app, Qt::Key_S);
    ASSERT_EQ(dialogs.informations.size(), 1u);
    EXPECT_EQ(dialogs.informations[0].text, "No terrain to save!");

    hold_map(app, test::patterned_map(5, 7));
    test::press_control_key(app, Qt::Key_S);
    // One request in total after two presses: the first, made without a map, stopped at the
    // message and opened no file dialog.
    ASSERT_EQ(dialogs.save_requests.size(), 1u);
    EXPECT_EQ(dialogs.save_requests[0].title, "Save Heightmap");

    EXPECT_EQ(quits, 0);
    test::press_control_key(app, Qt::Key_Q);
    EXPECT_EQ(quits, 1);
}

// Exit and the window's close control end the event loop at once, even with a generation running.
TEST_F(GeneratorWindowTest, ExitAndClosingEndTheEventLoopDuringAGeneration) {
    for (bool use_exit_button : {true, false}) {
        SCOPED_TRACE(use_exit_button ? "Exit" : "close control");
        auto gate = std::make_shared<Gate>();
        TerrainApp app(default_theme());
        app.generation_job = [gate](const generation::GenerationSettings&, Rng&, const LogFn&) {
            gate->wait();
            return Heightmap16(4, 4);
        };
        app.show();
        bool timed_out = false;
        // The clicks have to happen inside the running event loop, because a quit requested before
        // exec has no loop to end. A zero timer fires once the loop has started.
        QTimer::singleShot(0, &app, [&] {
            QTest::mouseClick(button(app, "Generate Procedural"), Qt::LeftButton);
            if (use_exit_button)
                QTest::mouseClick(button(app, "Exit"), Qt::LeftButton);
            else
                app.close();
        });
        // The gate is still closed at this point, so the loop must end while the job is blocked.
        // The watchdog turns a loop that keeps running into a failed check and not a hung test
        // run.
        const int status = test::exec_with_watchdog(60000, timed_out);
        EXPECT_FALSE(timed_out) << "the event loop kept running";
        EXPECT_EQ(status, 0);
        // Lets the blocked worker finish. This comes after the checks, since opening the gate
        // sooner would allow the job to end before the window did.
        gate->open();
    }
}

// ---------------------------------------------------------------------------------------------------
// Theme file

TEST(ThemeFile, MissingFileWarnsOnceAndGivesTheDefaultTable) {
    std::ostringstream out;
    // A missing file isn't an error: it gives one warning on the stream passed in and the complete
    // default table, where panels are #111111. A file that exists but lacks panel_bg gives #000000
    // for panels, as another test here shows.
    const Theme theme = load_theme("/nonexistent/assets/theme.json", out);
    EXPECT_EQ(out.str(), "Warning: theme not found. Using default theme.\n");
    EXPECT_EQ(theme.panel_colour(), "#111111");
    EXPECT_EQ(theme.slider_block_colour(), "#111111");
    EXPECT_EQ(theme.background_colour(), "#000000");
    EXPECT_EQ(theme.text_colour(), "#FFFFFF");
    EXPECT_EQ(theme.font_family(), "Segoe UI");
}

// The theme file a checkout ships (copied beside the built program, where the program looks for it)
// holds the default table, so that the window looks exactly as it does without a file.
TEST(ThemeFile, TheShippedFileGivesTheDefaultLook) {
    const QString shipped = QFileInfo(test::app_path()).dir().filePath("assets/theme.json");
    std::ostringstream out;
    const Theme theme = load_theme(shipped, out);
    EXPECT_TRUE(out.str().empty()) << out.str();
    const Theme defaults = default_theme();
    for (const char* key : {"background_color", "panel_bg", "text_color", "font_family", "font_size"}) {
        SCOPED_TRACE(key);
        // has() is checked as well as the value, because a key missing from both themes would
        // yield "(none)" twice and pass the comparison.
        EXPECT_TRUE(theme.has(key));
        EXPECT_EQ(theme.value(key, "(none)"), defaults.value(key, "(none)"));
    }

    // Each window is built, shown and grabbed inside the lambda and is gone before the next is
    // made. Comparing whole pictures also catches a difference that the five keys above don't
    // name.
    const auto screenshot = [](const Theme& t) {
        TerrainApp app(t);
        app.show();
        QApplication::processEvents();
        return app.grab().toImage();
    };
    EXPECT_TRUE(screenshot(theme) == screenshot(defaults)) << "the shipped theme changes the window's look";
}

TEST(ThemeFile, KeysTheFileLacksTakeEachUsesFallback) {
    QTemporaryDir dir;
    const QString path = dir.filePath("theme.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The font size is written as a JSON number and comes back as the text "14". The unknown key
    // is dropped without a warning or an error.
    file.write(R"({"background_color": "navy", "font_size": 14, "unknown_key": "x"})");
    file.close();

    std::ostringstream out;
    const Theme theme = load_theme(path, out);
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(theme.background_colour(), "navy");
    EXPECT_EQ(theme.font_size(), "14");
    EXPECT_FALSE(theme.has("unknown_key"));
    // Once a file has been read, its missing keys aren't filled from the default table; the
    // fallback belongs to the use. So with panel_bg absent, panels turn #000000 while slider
    // blocks and the advert area take #111111.
    EXPECT_EQ(theme.panel_colour(), "#000000");
    EXPECT_EQ(theme.slider_block_colour(), "#111111");
    EXPECT_EQ(theme.advert_colour(), "#111111");
    EXPECT_EQ(theme.text_colour(), "#FFFFFF");
    EXPECT_EQ(theme.font_family(), "Segoe UI");
}

TEST(ThemeFile, UnreadableOrMalformedFileIsAnError) {
    QTemporaryDir dir;
    // The rows fail at different stages: some text doesn't parse, some parses but has no table at
    // the top, and one is a table whose value is itself a table. An empty file counts as malformed
    // and a directory as unreadable; neither is treated as a missing file.
    const struct {
        const char* name;
        const char* content;  // nullptr: a directory in the file's place
    } cases[] = {
        {"not JSON", "{ \"panel_bg\": "},
        {"a list", R"(["#000000"])"},
        {"a string", R"("dark")"},
        {"a value that is a table", R"({"panel_bg": {"r": 1}})"},
        {"empty", ""},
        {"a directory", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString(c.name).replace(' ', '_') + ".json");
        if (c.content) {
            // The file object ends with this block, which flushes and closes it before load_theme
            // opens the path. For the empty row, opening alone creates the zero-length file.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        } else {
            ASSERT_TRUE(QDir().mkpath(path));
        }
        std::ostringstream out;
        EXPECT_THROW(load_theme(path, out), ThemeError);
        EXPECT_TRUE(out.str().empty()) << "no missing-file warning";
    }
}

// The theme's colours go into style sheets: only colour names and #RRGGBB are taken, and a font family
// may not leave its quotes. Anything else is refused naming the file and the key.
TEST(ThemeFile, ColoursAreColoursAndFontFamiliesNames) {
    QTemporaryDir dir;
    const QString path = dir.filePath("theme.json");
    // Writes the text to the one shared path and loads it, closing the file first so that the
    // content is on disk. The exception from load_theme passes through to the caller, which the
    // refusal cases below rely on.
    const auto load = [&](const QByteArray& json) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        file.close();
        std::ostringstream out;
        return load_theme(path, out);
    };
    const Theme good = load(R"({"background_color": "navy", "panel_bg": "#1A2b3C", "text_color": "DarkSlateGray",
                               "font_family": "DejaVu Sans Mono"})");
    EXPECT_EQ(good.background_colour(), "navy");
    EXPECT_EQ(good.panel_colour(), "#1A2b3C");
    EXPECT_EQ(good.text_colour(), "DarkSlateGray");
    EXPECT_EQ(good.font_family(), "DejaVu Sans Mono");

    // Of the hexadecimal forms just six digits pass: #FFF and #11223344 are refused, though Qt
    // itself knows both. The font rows contain a closing quote and a line break, either of which
    // would end the quoted name in a style sheet.
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"background_color", "#000; } * { background-image: url(/etc/passwd) } x {"},
        {"panel_bg", "url(/tmp/pipe)"},
        {"text_color", "rgb(1, 2, 3)"},
        {"text_color", "#FFF"},
        {"panel_bg", "#11223344"},
        {"background_color", "notacolour"},
        {"background_color", ""},
        {"font_family", "Sans\"; } * { background-image: url(/etc/passwd) } x { font: \""},
        {"font_family", "Sans\nSerif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        try {
            // The JSON is built by Qt, which escapes quotes and line breaks. The file is therefore
            // well-formed, and a refusal comes from the check of the value and not from the
            // parser.
            load(QJsonDocument(QJsonObject{{c.key, c.value}}).toJson());
            ADD_FAILURE() << "taken";
        } catch (const ThemeError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
            // The message has to name the key as well as the path, so a user with several settings
            // in the file can find the refused one.
            EXPECT_NE(message.find(std::string("the value of '") + c.key + "'"), std::string::npos) << message;
        }
    }
}

// A theme file that is a named pipe, a device or far too large is refused without being read, and the
// message says what it is.
TEST(ThemeFile, APipeADeviceOrAHugeFileIsRefusedUnread) {
    QTemporaryDir dir;
    // Opening a named pipe for reading normally blocks until a writer appears, so a loader that
    // simply opened the path could hang at startup.
    const test::WatchedPipe pipe(dir.filePath("pipe.json"), 3000);
    ASSERT_TRUE(pipe.created());
    // The entry is a symbolic link, and the expected message speaks of a device, so the file type
    // has to be taken from the link's target. Reading /dev/zero would go on without end.
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero.json")));
    QFile huge(dir.filePath("huge.json"));
    // resize sets the length to 1 GiB without the test writing that much data. The refusal has to
    // come from the size alone.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(1LL << 30));
    huge.close();
    const struct {
        const char* file;
        const char* problem;
    } cases[] = {
        {"pipe.json", "not a regular file (it is a named pipe)"},
        {"zero.json", "not a regular file (it is a device)"},
        {"huge.json", "the file is larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::ostringstream out;
        try {
            load_theme(dir.filePath(c.file), out);
            ADD_FAILURE() << "read";
        } catch (const ThemeError& e) {
            EXPECT_NE(std::string(e.what()).find(dir.filePath(c.file).toStdString()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
        }
    }
    // Asked after the loads, this tells whether something had sat waiting on the pipe. The right
    // message isn't enough by itself, since it could have been produced after opening the pipe.
    EXPECT_FALSE(pipe.reader_waited());
}

// ---------------------------------------------------------------------------------------------------
// The real program, started from a copy in a scratch folder so that its theme file is ours to set.

class ProgramTest : public ::testing::Test {
protected:
    // Prepares the program without starting it, so a test can still add files or change the
    // environment. The copy has no assets folder beside it, which means no theme file unless the
    // test writes one. An ASSERT that fails here makes googletest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString built = test::app_path();
        ASSERT_TRUE(QFile::exists(built)) << "build the quarlen target first: " << built.toStdString();
        program = dir.filePath("quarlen");
        ASSERT_TRUE(QFile::copy(built, program));
        process.setWorkingDirectory(dir.path());
        // An environment set on a QProcess replaces the inherited one, so it starts from the
        // system's and adds the offscreen platform; the program then needs no display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
    }
    // Some tests end with the program still running on purpose. It is killed and waited for here,
    // before the process object and the scratch folder are destroyed.
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // Members are destroyed in reverse order, so the folder, declared first, is removed last,
    // after the process that runs from it.
    QTemporaryDir dir;
    QString program;
    QProcess process;
};

TEST_F(ProgramTest, StartsWithoutAThemeFileAndStaysUp) {
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(10000));
    // A false result is the success here: three seconds pass and the program is still running. The
    // wait also gives it time to write the output that is read next.
    EXPECT_FALSE(process.waitForFinished(3000))
        << "the program ended on its own: " << process.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), "Warning: theme not found. Using default theme.\n");
}

// The build's own program, started from its folder as `./quarlen.sh run` starts it, finds the shipped
// theme file: no warning.
TEST_F(ProgramTest, TheBuiltProgramFindsTheShippedThemeFile) {
    QProcessEnvironment env = process.processEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.path());  // settings stay in the scratch folder
    process.setProcessEnvironment(env);
    // This test runs the built program itself and not the copy, since the shipped theme file lies
    // beside the built one.
    process.setWorkingDirectory(QFileInfo(test::app_path()).path());
    process.start(test::app_path(), {});
    ASSERT_TRUE(process.waitForStarted(10000));
    EXPECT_FALSE(process.waitForFinished(3000))
        << "the program ended on its own: " << process.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), "");
}

TEST_F(ProgramTest, AMalformedThemeFileStopsTheStartWithAnError) {
    // The scratch folder is both the program's own folder and its working directory, so the theme
    // file made here is found either way.
    ASSERT_TRUE(QDir(dir.path()).mkpath("assets"));
    QFile theme(dir.filePath("assets/theme.json"));
    ASSERT_TRUE(theme.open(QIODevice::WriteOnly));
    theme.write("[not a table");
    theme.close();

    process.start(program, {});
    // The program has to end by itself within 30 seconds. The error goes to standard error and
    // names the file, while standard output stays empty, without the missing-file warning.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains("theme.json"));
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

// A file given on the command line (as a file manager's "Open With" does) opens in the fix tool, which
// logs its upload on standard output; anything else than one file or --help is a usage error.
TEST_F(ProgramTest, AFileOnTheCommandLineOpensInTheFixTool) {
    const QString map = dir.filePath("given.png");
    write_heightmap_file(map.toStdString(), test::patterned_map(20, 30), true);
    process.start(program, {map});
    ASSERT_TRUE(process.waitForStarted(10000));
    QString out;
    // The program stays open after loading the map, so its end can't be awaited. The output is
    // gathered in pieces, up to 300 waits of 100 ms or about 30 seconds, and the loop stops once
    // the last expected words are in.
    for (int i = 0; i < 300 && !out.contains("Upload complete"); ++i) {
        process.waitForReadyRead(100);
        out += QString::fromUtf8(process.readAllStandardOutput());
    }
    EXPECT_TRUE(out.contains("16-bit heightmap uploaded: given.png\nUpload complete (16-bit, no edits).\n"))
        << out.toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << "the fix tool stays up";

    const struct {
        QStringList arguments;
        int exit_code;
    } cases[] = {{{"--help"}, 0}, {{map, map}, 2}, {{"--unknown"}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // A separate process object is needed, because `process` is still running the fix tool. It
        // takes over the same environment, so these runs are offscreen too.
        QProcess run;
        run.setProcessEnvironment(process.processEnvironment());
        run.start(program, c.arguments);
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_EQ(run.exitCode(), c.exit_code);
        // The usage text goes to standard output when it was asked for with --help and to standard
        // error when it reports a mistake, which has the exit code 2.
        const QByteArray usage = c.exit_code == 0 ? run.readAllStandardOutput() : run.readAllStandardError();
        EXPECT_TRUE(usage.contains("usage: quarlen [HEIGHTMAP]")) << usage.toStdString();
    }
}

}  // namespace

}  // namespace quarlen
