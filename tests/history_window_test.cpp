// The History of the three windows: every change of the map is one step with its name, choosing a step
// makes its map current again as a new step, Step Backward and Step Forward walk the list, the memory cap
// drops the oldest steps and the panel says so, and the panel is shown and hidden by its menu entry and
// its key.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "core/conversions.h"
#include "draw_mode/terrain_draw_app.h"
#include "external_terrain_fix/black_mask.h"
#include "external_terrain_fix/terrain_fix_app.h"
#include "terrain_gui/terrain_app.h"
#include "terrain_gui/theme.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_maps.h"
#include "tests/support/window_maps.h"
#include "tests/support/window_test_support.h"
#include "tests/support/window_widgets.h"
#include "ui/history_panel.h"
#include "ui/preview_menu.h"

namespace quarlen {
namespace {

// An upper bound only: qWaitFor returns as soon as its condition holds.
constexpr int kWaitMs = 120000;

// The steps the History panel lists, as it shows them ("2. Black Mask").
QStringList listed_steps(const HistoryKeeper& keeper) {
    // The texts are read from the widget rather than from the History, so the tests also check
    // that the panel follows it.
    QStringList steps;
    const QListWidget* list = keeper.panel()->list();
    for (int i = 0; i < list->count(); ++i) steps << list->item(i)->text();
    return steps;
}

// The row counts from 0, so it is one less than the step's number as long as nothing has been
// dropped. Qt gives -1 when no row is current.
int listed_current(const HistoryKeeper& keeper) { return keeper.panel()->list()->currentRow(); }

// A failed ASSERT leaves only this helper, not the test that called it; the test goes on without
// the key press.
void press_keys(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    window.show();
    window.activateWindow();
    // Shortcuts reach a window only while it is active, and activation may arrive later through
    // the event loop, hence the wait before the key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, key, modifiers);
}

void step_backward(QWidget& window) { press_keys(window, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier); }
void step_forward(QWidget& window) { press_keys(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

class WindowHistoryTest : public ::testing::Test {
protected:
    // As a member of the fixture it is made before the test body and destroyed after it, so it
    // outlives the windows the tests create.
    test::RecordingDialogs dialogs;
};

TEST_F(WindowHistoryTest, TheFixToolRecordsEachChangeOnceAndGoesBackToAnyStep) {
    TerrainFixApp app;
    app.apply_black_mask();  // refused without a map: no step
    app.undo();
    EXPECT_TRUE(app.history().history().empty());

    const Heightmap16 island = test::island_map(fix::CANVAS_SIZE, 0.9, 400.0);
    test::upload_map(app, island, "island.png");
    app.apply_black_mask();
    // A copy, because the undo and the fix below replace the app's map.
    const Heightmap16 masked = *app.state().generated_16bit();
    // Undo is recorded as a step as well: number 3, holding the island again.
    app.undo();
    const Heightmap16 fixed = test::patterned_map(fix::CANVAS_SIZE, fix::CANVAS_SIZE);
    // The job is replaced before the fix starts, so its result is a known map that differs from
    // both the island and the masked one.
    app.fix_job = [fixed](const Heightmap16&, const fix::FixSettings&, Rng&, const LogFn&) { return fixed; };
    app.fix_generation();
    // The result is awaited through the event loop, which qWaitFor keeps running; the log line
    // marks the end of the fix.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::log_lines(app).contains("Fix complete."); }, kWaitMs));

    const HistoryKeeper& keeper = app.history();
    EXPECT_EQ(listed_steps(keeper), QStringList({"1. Upload: island.png", "2. Black Mask", "3. Undo", "4. Fix"}));
    EXPECT_EQ(listed_current(keeper), 3);
    for (const History::Step& step : keeper.history().steps()) EXPECT_FALSE(step.thumbnail.empty()) << step.name;

    // A click on step 2 brings its map back as a fifth step; the preview shows it.
    QListWidget* list = keeper.panel()->list();
    // Item views take mouse events on their viewport, and visualItemRect is in viewport
    // coordinates. Row 1 is step 2.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(*app.state().generated_16bit(), masked);
    EXPECT_EQ(listed_steps(keeper).last(), "5. Back to step 2: Black Mask");
    EXPECT_EQ(listed_current(keeper), 4);
    EXPECT_EQ(*app.current_preview_pil(), fix::build_strength_preview(normalize16(masked), 100, 0.1));
    // The fix started from the island, so that is its undo snapshot. Had going back taken one of
    // its own, this would be the fixed map.
    EXPECT_EQ(*app.state().previous_16bit(), island) << "going back leaves the undo snapshot";

    // The keys walk the list without adding steps.
    step_backward(app);
    EXPECT_EQ(*app.state().generated_16bit(), fixed);
    EXPECT_EQ(listed_current(keeper), 3);
    step_backward(app);
    // The current row has gone from 4 to 3 to 2, which is step 3.
    EXPECT_EQ(*app.state().generated_16bit(), island) << "the undo's map";
    step_forward(app);
    step_forward(app);
    step_forward(app);  // already at the last step: nothing more
    EXPECT_EQ(*app.state().generated_16bit(), masked);
    EXPECT_EQ(listed_current(keeper), 4);
    // Six key presses, one of them without effect, have left the count at five.
    EXPECT_EQ(keeper.history().steps().size(), 5u);

    // A change after walking back is added at the end: nothing is lost.
    step_backward(app);
    // Two steps back from row 4 lead to row 2, the undo's island, so the mask below is applied to
    // the island and its step lands at the end as number 6.
    step_backward(app);
    app.apply_black_mask();
    EXPECT_EQ(listed_steps(keeper).size(), 6);
    EXPECT_EQ(listed_steps(keeper).last(), "6. Black Mask");
    EXPECT_EQ(*app.state().generated_16bit(), fix::black_mask(island, 0.3, 5, [](const std::string&) {}).map);
}

TEST_F(WindowHistoryTest, TheDrawWindowRecordsStrokesAndTerrainToolsAndBringsBackThePainting) {
    draw::TerrainDrawApp w(nullptr);
    w.show();
    // Handles the events that showing the window has queued, before any input is sent.
    QApplication::processEvents();
    test::press(w, "Patch Terrain");  // nothing drawn: refused, no step
    EXPECT_TRUE(w.history().history().empty());

    test::upload_map(w, test::island_map(draw::CANVAS_SIZE, 0.6, 150.0), "start.png");
    QWidget* canvas = w.findChild<QWidget*>("draw_canvas");
    test::stroke_on(canvas, {QPointF(100, 100), QPointF(160, 120)});
    // The painting and the map are copied right after the stroke, before the terrain tools can
    // change them, to compare with what step 2 brings back.
    const FloatGrid painted = w.state().paint_shading();
    const Heightmap16 map_at_stroke = w.state().generated_16bit();
    test::press(w, "Patch Terrain");
    test::press(w, "Reshuffle Terrain");
    test::press(w, "Undo");
    EXPECT_EQ(listed_steps(w.history()),
              QStringList({"1. Upload: start.png", "2. Stroke", "3. Patch", "4. Reshuffle", "5. Undo"}));

    // choose() takes an index from 0, so 1 means step 2, the stroke.
    w.history().choose(1);
    EXPECT_EQ(w.state().paint_shading(), painted) << "the painting of the stroke, sample for sample";
    EXPECT_EQ(w.state().draw_overlay(), painted);
    EXPECT_EQ(w.state().generated_16bit(), map_at_stroke);
    EXPECT_EQ(listed_steps(w.history()).last(), "6. Back to step 2: Stroke");
    // Patch was refused while nothing was drawn; a new step here shows that the restored painting
    // counts as drawn.
    test::press(w, "Patch Terrain");
    EXPECT_EQ(listed_steps(w.history()).last(), "7. Patch");
}

TEST_F(WindowHistoryTest, TheGeneratorRecordsEachGenerationAndShowsTheMapItGoesBackTo) {
    TerrainApp app(default_theme());
    // The two maps are made with different settings, so the checks below can tell which one is
    // current.
    const Heightmap16 first = test::island_map(generation::CANVAS_SIZE, 0.5, 300.0);
    const Heightmap16 second = test::island_map(generation::CANVAS_SIZE, 0.9, 500.0);
    test::deliver_generation(app, first);
    test::deliver_generation(app, second);
    EXPECT_EQ(listed_steps(app.history()), QStringList({"1. Generate", "2. Generate"}));

    // Walking back only moves the current row and adds no step, which is why the choice below
    // becomes number 3.
    step_backward(app);
    EXPECT_EQ(*app.state().generated_16bit(), first);
    EXPECT_EQ(*app.current_preview_pil(), generation::generation_preview(first)) << "the preview follows";
    app.history().choose(1);
    EXPECT_EQ(*app.state().generated_16bit(), second);
    EXPECT_EQ(listed_steps(app.history()).last(), "3. Back to step 2: Generate");
}

TEST_F(WindowHistoryTest, OverItsCapTheHistoryDropsTheOldestStepsAndSaysSo) {
    TerrainFixApp app;
    // The second argument runs through 0.3, 0.5 and 0.7, so the uploads differ and the steps
    // cannot simply share one grid.
    for (int i = 0; i < 3; ++i)
        test::upload_map(app, test::island_map(fix::CANVAS_SIZE, 0.3 + 0.2 * i, 400.0), "map.png");
    QLabel* note = app.history().panel()->findChild<QLabel*>("history_note");
    ASSERT_NE(note, nullptr);
    // isHidden() rather than isVisible(): the panel is not shown in this test, and a child of a
    // hidden panel is never visible, whatever its own state.
    EXPECT_TRUE(note->isHidden());

    // Half of what three steps take cannot hold them all, so lowering the cap has to drop steps at
    // once, without waiting for the next record.
    app.history().set_byte_cap(app.history().history().stored_bytes() / 2);
    EXPECT_LT(app.history().history().steps().size(), 3u);
    const int dropped = app.history().history().dropped();
    EXPECT_GT(dropped, 0);
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(note->text().contains("dropped to keep the history within")) << note->text().toStdString();
    // Numbers are not reassigned: with one step dropped the list starts at "2. ", with two at "3.
    // ".
    EXPECT_TRUE(listed_steps(app.history()).first().startsWith(QString::number(dropped + 1) + ". "));
    EXPECT_EQ(listed_steps(app.history()).last(), "3. Upload: map.png") << "the newest step stays";
}

TEST_F(WindowHistoryTest, ThePanelIsShownAndHiddenByItsMenuEntryAndItsKey) {
    TerrainFixApp app;
    HistoryPanel* panel = app.history().panel();
    EXPECT_FALSE(panel->isVisible());
    test::press_key(app, HistoryKeeper::PANEL_KEY);
    EXPECT_TRUE(panel->isVisible());
    QAction* entry = test::preview_menu_entry(app, "History");
    ASSERT_NE(entry, nullptr);
    // The panel was opened by its key, not by the entry, so the check mark has to follow the
    // panel's state. Triggering the checked entry then hides the panel.
    EXPECT_TRUE(entry->isChecked());
    entry->trigger();
    EXPECT_FALSE(panel->isVisible());
    entry->trigger();
    EXPECT_TRUE(panel->isVisible());
    panel->close();  // its own title bar
    EXPECT_FALSE(entry->isChecked()) << "the entry follows the panel";
}

}  // namespace
}  // namespace quarlen
