// The hand-over from the generator window to the fix tool: the map travels through a private hand-off
// folder, the generator and its draw window close, the fix tool becomes the main window, and failures
// leave the program in a usable state.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "core/heightmap_io.h"
#include "external_terrain_fix/terrain_fix_app.h"
#include "terrain_gui/terrain_app.h"
#include "terrain_gui/theme.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_maps.h"
#include "tests/support/window_maps.h"
#include "tests/support/window_test_support.h"
#include "tests/support/window_widgets.h"

namespace quarlen {
namespace {

using test::log_lines;
using test::log_text;
using test::preview_label;
using test::status_label;

std::vector<TerrainFixApp*> fix_windows() {
    std::vector<TerrainFixApp*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* fix_window = qobject_cast<TerrainFixApp*>(w)) windows.push_back(fix_window);
    return windows;
}

constexpr int kSize = fix::CANVAS_SIZE;

// A round island of peak height `peak` (of the scale) in the middle, water all around it.
Heightmap16 island_map(int size = kSize, double peak = 0.9) { return test::island_map(size, peak, size / 3.0); }

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    test::RecordingDialogs dialogs;
    QTemporaryDir dir;

    void TearDown() override {
        for (TerrainFixApp* w : fix_windows()) delete w;
    }

    // A generator window making its private hand-off folders in the test's folder, with its draw window
    // open beside it.
    std::unique_ptr<TerrainApp> generator_with_open_child() {
        auto app = std::make_unique<TerrainApp>(default_theme());
        app->handoff_parent_directory = dir.path();
        app->quit_program = [this] { ++quit_calls; };
        app->show();
        app->launch_draw_mode();
        child = app->draw_window();
        QApplication::processEvents();
        EXPECT_TRUE(child && child->isVisible());
        return app;
    }

    static QPushButton* fix_mode_button(const TerrainApp& app) {
        for (QPushButton* b : app.findChildren<QPushButton*>())
            if (b->text() == "Heightmap Fix Mode") return b;
        return nullptr;
    }

    // The entries of the test's folder.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    QPointer<QWidget> child;
    int quit_calls = 0;
};

// What the hand-off looked like while the fix tool was being made: its private folder and file.
struct HandoffSeen {
    QStringList folders;  // the hand-off folders then in the parent folder
    QFile::Permissions folder_permissions;
    QFile::Permissions file_permissions;
    std::optional<Heightmap16> file_map;
};

HandoffSeen look_at_handoff(const QString& parent) {
    HandoffSeen seen;
    seen.folders = QDir(parent).entryList({"quarlen-handoff-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    if (seen.folders.size() != 1) return seen;
    const QString folder = QDir(parent).filePath(seen.folders[0]);
    const QString file = QDir(folder).filePath("temp_heightmap.png");
    seen.folder_permissions = QFileInfo(folder).permissions();
    seen.file_permissions = QFileInfo(file).permissions();
    if (QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) == QStringList{"temp_heightmap.png"})
        seen.file_map = read_heightmap_image(file.toStdString(), kSize, kSize, nullptr).heightmap;
    return seen;
}

constexpr QFile::Permissions kOwnerOnlyFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
constexpr QFile::Permissions kOwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

// The map goes through temp_heightmap.png in a private folder (mode 0700, the file 0600) made for this
// hand-over; the fix tool loads it from there, and the file and folder are gone afterwards.
TEST_F(HandOverTest, TheMapTravelsThroughAPrivateHandOffFolderIntoTheFixTool) {
    const Heightmap16 generated = island_map();
    const struct {
        const char* name;
        std::optional<Heightmap16> map;
        Heightmap16 expected;
    } cases[] = {
        {"without a generated map", std::nullopt, Heightmap16(kSize, kSize)},
        {"with a generated map", generated, generated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = generator_with_open_child();
        if (c.map) test::deliver_generation(*app, *c.map);
        HandoffSeen seen;
        app->make_fix_window = [&] {
            seen = look_at_handoff(dir.path());
            return new TerrainFixApp();
        };
        QTest::mouseClick(fix_mode_button(*app), Qt::LeftButton);

        EXPECT_FALSE(app->isVisible()) << "the generator window closed";
        EXPECT_FALSE(child && child->isVisible()) << "its draw window closed with it";
        EXPECT_EQ(quit_calls, 0) << "the program goes on";
        EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
        EXPECT_TRUE(dialogs.errors.empty());

        ASSERT_EQ(seen.folders.size(), 1u) << "one private folder while the fix tool was made";
        EXPECT_EQ(seen.folder_permissions, kOwnerOnlyFolder);
        EXPECT_EQ(seen.file_permissions, kOwnerOnlyFile);
        ASSERT_TRUE(seen.file_map.has_value()) << "the folder held temp_heightmap.png alone";
        EXPECT_EQ(*seen.file_map, c.expected);
        EXPECT_TRUE(entries().isEmpty()) << "file and folder removed once loaded: "
                                         << entries().join(' ').toStdString();

        const auto windows = fix_windows();
        ASSERT_EQ(windows.size(), 1u);
        TerrainFixApp& fix_tool = *windows[0];
        EXPECT_TRUE(fix_tool.isVisible());
        EXPECT_TRUE(fix_tool.testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(log_lines(fix_tool), QStringList({"Original image mode: I;16, size: (1533, 1533)",
                                                    "16-bit heightmap uploaded: temp_heightmap.png",
                                                    "Upload complete (16-bit, no edits)."}));
        EXPECT_EQ(status_label(fix_tool)->text(), "16-bit heightmap uploaded: temp_heightmap.png");
        ASSERT_TRUE(fix_tool.state().generated_16bit().has_value());
        EXPECT_EQ(*fix_tool.state().generated_16bit(), c.expected);
        ASSERT_TRUE(fix_tool.preview_image().has_value()) << "the map is shown at once";
        EXPECT_EQ(preview_label(fix_tool)->geometry().size(), QSize(522, 522));
        delete windows[0];
    }
}

// Two generator windows hand over at once, the second while the first's fix tool is being made: each
// has its own folder, and neither touches the other's file.
TEST_F(HandOverTest, TwoHandOversNeverShareTheirFile) {
    const Heightmap16 first_map = island_map(kSize, 0.9), second_map = island_map(kSize, 0.4);
    auto first = generator_with_open_child();
    auto second = generator_with_open_child();
    test::deliver_generation(*first, first_map);
    test::deliver_generation(*second, second_map);

    HandoffSeen during_second;
    std::optional<Heightmap16> first_file_after_second;
    TerrainFixApp* second_tool = nullptr;
    second->make_fix_window = [&] {
        during_second.folders = QDir(dir.path()).entryList({"quarlen-handoff-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
        second_tool = new TerrainFixApp();
        return second_tool;
    };
    first->make_fix_window = [&] {
        const HandoffSeen before = look_at_handoff(dir.path());
        EXPECT_TRUE(before.file_map && *before.file_map == first_map);
        QTest::mouseClick(fix_mode_button(*second), Qt::LeftButton);
        // The second hand-over is over; the first's file is still there, unchanged.
        const HandoffSeen after = look_at_handoff(dir.path());
        EXPECT_EQ(after.folders, before.folders);
        first_file_after_second = after.file_map;
        return new TerrainFixApp();
    };
    QTest::mouseClick(fix_mode_button(*first), Qt::LeftButton);

    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(during_second.folders.size(), 2u) << "a folder of its own beside the first one";
    ASSERT_TRUE(first_file_after_second.has_value());
    EXPECT_EQ(*first_file_after_second, first_map);
    const auto windows = fix_windows();
    ASSERT_EQ(windows.size(), 2u);
    for (TerrainFixApp* tool : windows) {
        ASSERT_TRUE(tool->state().generated_16bit().has_value());
        EXPECT_EQ(*tool->state().generated_16bit(), tool == second_tool ? second_map : first_map);
    }
    EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
}

// A link planted at the old fixed path, temp_heightmap.png in the system's temporary folder, is neither
// followed nor touched: the hand-over goes through a folder of its own. The temporary folder is the
// test's own (TMPDIR), so that the test neither meets nor disturbs a real /tmp/temp_heightmap.png.
TEST_F(HandOverTest, ALinkPlantedAtTheOldFixedPathIsIgnored) {
    const QString system_temp = path("tmp");
    ASSERT_TRUE(QDir().mkpath(system_temp));
    const QByteArray saved_tmpdir = qgetenv("TMPDIR");
    const bool had_tmpdir = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", system_temp.toLocal8Bit());
    ASSERT_EQ(QDir(QDir::tempPath()).canonicalPath(), QDir(system_temp).canonicalPath());

    const QString old_path = QDir(system_temp).filePath("temp_heightmap.png");
    const QString victim = path("victim.txt");
    QFile victim_file(victim);
    ASSERT_TRUE(victim_file.open(QIODevice::WriteOnly));
    victim_file.write("precious");
    victim_file.close();
    ASSERT_TRUE(QFile::link(victim, old_path));

    auto app = generator_with_open_child();
    app->handoff_parent_directory.clear();  // the system's temporary folder, as in the program
    test::deliver_generation(*app, island_map());
    HandoffSeen seen;
    app->make_fix_window = [&] {
        seen = look_at_handoff(system_temp);
        return new TerrainFixApp();
    };
    QTest::mouseClick(fix_mode_button(*app), Qt::LeftButton);
    if (had_tmpdir)
        qputenv("TMPDIR", saved_tmpdir);
    else
        qunsetenv("TMPDIR");

    EXPECT_TRUE(QFileInfo(old_path).isSymLink()) << "the planted link is left as it was";
    EXPECT_EQ(QFileInfo(old_path).symLinkTarget(), victim);
    ASSERT_TRUE(victim_file.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim_file.readAll(), QByteArray("precious"));
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(seen.folders.size(), 1u) << "a private folder was made in the temporary folder";
    EXPECT_EQ(QDir(system_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{"temp_heightmap.png"})
        << "the private folder is gone again";
    const auto windows = fix_windows();
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(windows[0]->state().generated_16bit().has_value());
    EXPECT_EQ(*windows[0]->state().generated_16bit(), island_map());
}

TEST_F(HandOverTest, AnUnusableTemporaryFolderLeavesTheGeneratorWindowAsItWas) {
    QFile file_in_the_way(path("not_a_folder"));
    ASSERT_TRUE(file_in_the_way.open(QIODevice::WriteOnly));
    file_in_the_way.close();
    for (const QString& folder : {path("missing/folder"), path("not_a_folder")}) {
        SCOPED_TRACE(folder.toStdString());
        auto app = generator_with_open_child();
        app->handoff_parent_directory = folder;
        test::deliver_generation(*app, island_map(64));
        log_text(*app)->clear();
        dialogs.errors.clear();
        QTest::mouseClick(fix_mode_button(*app), Qt::LeftButton);

        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_EQ(dialogs.errors[0].title, "Error");
        EXPECT_TRUE(dialogs.errors[0].text.startsWith("Failed to launch Terrain Fix Tool:\n"));
        EXPECT_GT(dialogs.errors[0].text.size(), QString("Failed to launch Terrain Fix Tool:\n").size());
        EXPECT_TRUE(app->isVisible());
        EXPECT_TRUE(child && child->isVisible());
        EXPECT_EQ(log_lines(*app), QStringList{"Launching Terrain Fix Tool..."});
        EXPECT_EQ(status_label(*app)->text(), "Opening Terrain Fix Tool...");
        EXPECT_EQ(*app->state().generated_16bit(), island_map(64));
        EXPECT_TRUE(fix_windows().empty());
        EXPECT_EQ(quit_calls, 0);
    }
    EXPECT_EQ(entries(), QStringList{"not_a_folder"});
}

TEST_F(HandOverTest, AFailureAfterTheGeneratorClosedEndsTheProgramWhenNoWindowIsLeft) {
    auto app = generator_with_open_child();
    app->make_fix_window = []() -> TerrainFixApp* { throw std::runtime_error("no memory for the window"); };
    QTest::mouseClick(fix_mode_button(*app), Qt::LeftButton);

    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].title, "Error");
    EXPECT_EQ(dialogs.errors[0].text, "Failed to launch Terrain Fix Tool:\nno memory for the window");
    EXPECT_FALSE(app->isVisible());
    EXPECT_EQ(quit_calls, 1);
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(entries().isEmpty()) << "the hand-off folder is removed after a failure too";
}

// In the running program: the event loop goes on through the switch, and closing the fix tool ends it.
TEST_F(HandOverTest, ClosingTheFixToolEndsTheProgram) {
    auto* app = new TerrainApp(default_theme());
    app->setAttribute(Qt::WA_DeleteOnClose);  // as the program's main() does
    app->handoff_parent_directory = dir.path();
    QPointer<TerrainApp> generator(app);
    app->show();

    bool fix_tool_was_up = false;
    bool timed_out = false;
    QObject timers;  // cancels the checks below if the loop ends before they run
    QTimer::singleShot(0, app, [app] { QTest::mouseClick(fix_mode_button(*app), Qt::LeftButton); });
    QTimer::singleShot(500, &timers, [&] {
        const auto windows = fix_windows();
        fix_tool_was_up = windows.size() == 1 && windows[0]->isVisible() && !generator;
        for (TerrainFixApp* w : windows) w->close();
    });
    const int status = test::exec_with_watchdog(60000, timed_out);

    EXPECT_TRUE(fix_tool_was_up) << "the fix tool replaced the generator window and the program went on";
    EXPECT_FALSE(timed_out) << "closing the fix tool did not end the event loop";
    EXPECT_EQ(status, 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(fix_windows().empty()) << "the closed fix tool is deleted";
}

}  // namespace
}  // namespace quarlen
