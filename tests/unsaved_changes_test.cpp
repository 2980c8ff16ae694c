// No work lost without asking: closing a window, the hand-over (which closes the draw window) and an
// upload over a map with unsaved changes ask "Save changes to the heightmap?"; Save saves first, Discard
// goes on, Cancel changes nothing. The title names the map's file and marks unsaved changes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>

#include "draw_mode/terrain_draw_app.h"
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

using test::shown_title;

class UnsavedChangesTest : public ::testing::Test {
protected:
    test::RecordingDialogs dialogs;
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    Heightmap16 island() const { return test::island_map(fix::CANVAS_SIZE, 0.8, 400.0); }
};

// Closing the fix tool with changes: Cancel keeps it as it was, Save asks for a file and closes once
// saved, a cancelled save keeps it open, Discard closes.
TEST_F(UnsavedChangesTest, ClosingAWindowWithChangesAsksAndCancelKeepsIt) {
    const struct {
        const char* name;
        SaveChoice answer;
        QString save_to;  // the save dialog's answer; empty: cancelled
        bool closes;
    } cases[] = {
        {"cancel", SaveChoice::cancel, "", false},
        {"save", SaveChoice::save, path("kept.png"), true},
        {"save, then cancel the file dialog", SaveChoice::save, "", false},
        {"discard", SaveChoice::discard, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = std::make_unique<TerrainFixApp>();
        app->show();
        test::upload_map(*app, island(), "island.png");
        app->apply_black_mask();
        const Heightmap16 masked = *app->state().generated_16bit();
        dialogs.save_changes_questions = 0;
        dialogs.save_changes_answers = {c.answer};
        dialogs.save_answers = {c.save_to};

        EXPECT_EQ(app->close(), c.closes);
        EXPECT_EQ(dialogs.save_changes_questions, 1);
        EXPECT_EQ(app->isVisible(), !c.closes);
        EXPECT_EQ(*app->state().generated_16bit(), masked) << "nothing changed";
        if (!c.save_to.isEmpty()) {
            const HeightmapImport saved =
                read_heightmap_image(c.save_to.toStdString(), fix::CANVAS_SIZE, fix::CANVAS_SIZE, nullptr);
            EXPECT_EQ(saved.heightmap, masked);
        }
    }
}

// No question without unsaved changes: a new window, a loaded file, a saved map.
TEST_F(UnsavedChangesTest, WithoutUnsavedChangesNothingIsAsked) {
    TerrainFixApp empty;
    EXPECT_TRUE(empty.close());
    TerrainFixApp loaded;
    test::upload_map(loaded, island(), "island.png");
    EXPECT_EQ(shown_title(loaded), "island.png - Terrain Fix with Rock & Drop Control");
    EXPECT_TRUE(loaded.close());
    draw::TerrainDrawApp drawn(nullptr);
    test::stroke_on(drawn.findChild<QWidget*>("draw_canvas"), {QPointF(50, 50)});
    dialogs.save_answers = {path("drawn.png")};
    ASSERT_TRUE(drawn.save_current_heightmap());
    EXPECT_TRUE(drawn.close());
    EXPECT_EQ(dialogs.save_changes_questions, 0);
}

TEST_F(UnsavedChangesTest, TheTitleNamesTheFileAndMarksUnsavedChanges) {
    TerrainFixApp app;
    EXPECT_EQ(shown_title(app), "Terrain Fix with Rock & Drop Control");
    test::upload_map(app, island(), "island.png");
    EXPECT_EQ(shown_title(app), "island.png - Terrain Fix with Rock & Drop Control");
    app.apply_black_mask();
    EXPECT_EQ(shown_title(app), "island.png* - Terrain Fix with Rock & Drop Control");
    dialogs.save_answers = {path("masked.tif")};
    ASSERT_TRUE(app.save_current_heightmap());
    EXPECT_EQ(shown_title(app), "masked.tif - Terrain Fix with Rock & Drop Control");

    TerrainApp generator(default_theme());
    test::deliver_generation(generator, island());
    EXPECT_EQ(shown_title(generator), "Quarlen v1.0*") << "a generated map has no file yet";
}

// An upload over unsaved changes asks before the file dialog; Cancel leaves the map and opens nothing.
TEST_F(UnsavedChangesTest, AnUploadOverUnsavedChangesAsksFirst) {
    write_heightmap_file(path("other.png").toStdString(), test::patterned_map(800, 800), true);
    draw::TerrainDrawApp w(nullptr);
    test::stroke_on(w.findChild<QWidget*>("draw_canvas"), {QPointF(50, 50), QPointF(90, 60)});
    const FloatGrid painted = w.state().paint_shading();

    dialogs.save_changes_answers = {SaveChoice::cancel, SaveChoice::cancel};
    dialogs.open_answers = {path("other.png")};
    w.upload_heightmap();
    w.upload_heightmap_from_path(path("other.png"));  // a dropped file
    EXPECT_EQ(dialogs.save_changes_questions, 2);
    EXPECT_TRUE(dialogs.open_requests.empty()) << "no file dialog after Cancel";
    EXPECT_EQ(w.state().paint_shading(), painted);

    dialogs.save_changes_answers = {SaveChoice::discard};
    w.upload_heightmap();
    EXPECT_EQ(w.state().generated_16bit(), test::patterned_map(800, 800));
    EXPECT_EQ(shown_title(w), "other.png - Quarlen v1.0 - Draw Mode");
}

// Heightmap Fix Mode closes the draw window: its unsaved work is asked about first, and Cancel stops the
// hand-over with both windows as they were. The generator's own map goes along to the fix tool, with
// its unsaved mark.
TEST_F(UnsavedChangesTest, TheHandOverAsksAboutTheDrawWindowAndTheFixToolKeepsTheMark) {
    auto generator = std::make_unique<TerrainApp>(default_theme());
    generator->handoff_parent_directory = dir.path();
    int quits = 0;
    generator->quit_program = [&] { ++quits; };
    generator->show();
    test::deliver_generation(*generator, island());
    generator->launch_draw_mode();
    QPointer<draw::TerrainDrawApp> drawing = generator->draw_window();
    ASSERT_TRUE(drawing);
    test::stroke_on(drawing->findChild<QWidget*>("draw_canvas"), {QPointF(40, 40)});
    TerrainFixApp* fix_tool = nullptr;
    generator->make_fix_window = [&] { return fix_tool = new TerrainFixApp(); };

    dialogs.save_changes_answers = {SaveChoice::cancel};
    test::press(*generator, "Heightmap Fix Mode");
    EXPECT_EQ(dialogs.save_changes_questions, 1);
    EXPECT_EQ(fix_tool, nullptr);
    EXPECT_TRUE(generator->isVisible());
    EXPECT_TRUE(drawing && drawing->isVisible());
    EXPECT_TRUE(test::log_lines(*generator).filter("Launching").isEmpty()) << "nothing started";

    dialogs.save_changes_answers = {SaveChoice::discard};
    test::press(*generator, "Heightmap Fix Mode");
    EXPECT_EQ(dialogs.save_changes_questions, 2) << "asked once more, about the draw window only";
    ASSERT_NE(fix_tool, nullptr);
    EXPECT_FALSE(generator->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(drawing.isNull()) << "the draw window closed";
    EXPECT_EQ(*fix_tool->state().generated_16bit(), island());
    EXPECT_TRUE(fix_tool->isWindowModified()) << "the generated map is still unsaved";
    EXPECT_EQ(quits, 0);
    delete fix_tool;
}

// Closing the generator or pressing Exit asks about its map and about the draw window's work.
TEST_F(UnsavedChangesTest, TheGeneratorAsksForItselfAndItsDrawWindowBeforeEnding) {
    TerrainApp generator(default_theme());
    int quits = 0;
    generator.quit_program = [&] { ++quits; };
    generator.show();
    test::deliver_generation(generator, island());
    generator.launch_draw_mode();
    test::stroke_on(generator.draw_window()->findChild<QWidget*>("draw_canvas"), {QPointF(40, 40)});

    dialogs.save_changes_answers = {SaveChoice::discard, SaveChoice::cancel};  // the generator's, the drawing's
    test::press(generator, "Exit");
    EXPECT_EQ(dialogs.save_changes_questions, 2);
    EXPECT_EQ(quits, 0) << "the draw window's Cancel keeps the program";
    EXPECT_TRUE(generator.draw_window()->isVisible());

    dialogs.save_changes_answers = {SaveChoice::cancel};
    EXPECT_FALSE(generator.close());
    EXPECT_EQ(dialogs.save_changes_questions, 3);
    EXPECT_TRUE(generator.isVisible());

    dialogs.save_changes_answers = {SaveChoice::discard, SaveChoice::discard};
    EXPECT_TRUE(generator.close());
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace quarlen
