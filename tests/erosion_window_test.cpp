// The fix window's Erosion group: a run on a worker that shows its progress and can be cancelled, its
// result taken as an undoable edit and a step of the history, and the masks it leaves in the picture's
// menu and in an export's texture masks.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/heightmap_io.h"
#include "external_terrain_fix/terrain_fix_app.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_maps.h"
#include "tests/support/window_maps.h"
#include "tests/support/window_test_support.h"
#include "tests/support/window_widgets.h"
#include "ui/export_dialog.h"
#include "ui/history_panel.h"

namespace quarlen {
namespace {

constexpr int kWaitMs = 120000;

class ErosionWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        app.show();
        test::upload_map(app, island);
    }
    QPushButton* erode_button() const { return test::child<QPushButton>(app, "btn_erode"); }
    void choose_preset(const QString& name) const {
        test::child<QComboBox>(app, "erosion_preset")->setCurrentText(name);
    }
    bool idle() const { return erode_button()->text() == "Erode Terrain"; }

    test::RecordingDialogs dialogs;
    QTemporaryDir dir;
    const Heightmap16 island = test::island_map(fix::CANVAS_SIZE, 0.9, 420.0);
    TerrainFixApp app;
};

TEST_F(ErosionWindowTest, AnErosionBecomesTheMapAsAnUndoableStepWithItsMasks) {
    for (const char* view : {"Flow", "Wear", "Deposition"}) {
        QAction* entry = test::preview_menu_entry(app, view);
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->isEnabled()) << view << ": no erosion yet";
    }
    // A steep island: its slopes stand beyond the talus angle, so the thermal preset changes them.
    const Heightmap16 steep = test::island_map(fix::CANVAS_SIZE, 0.9, 60.0);
    test::upload_map(app, steep);
    choose_preset("Thermal");
    QTest::mouseClick(erode_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::log_lines(app).filter("Erosion complete").size() == 1; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, kWaitMs));

    const Heightmap16 eroded = *app.state().generated_16bit();
    EXPECT_NE(eroded, steep);
    EXPECT_EQ(*app.state().previous_16bit(), steep) << "the undo snapshot, as the black mask takes it";
    EXPECT_EQ(app.history().history().steps().back().name, "Erosion (Thermal)");
    EXPECT_EQ(test::status_label(app)->text(), "Erosion applied.");
    EXPECT_TRUE(dialogs.errors.empty());

    QAction* flow = test::preview_menu_entry(app, "Flow");
    ASSERT_TRUE(flow->isEnabled());
    flow->trigger();
    ASSERT_TRUE(app.current_preview_pil().has_value());
    EXPECT_EQ(app.current_preview_pil()->width, fix::CANVAS_SIZE) << "the mask, at the map's size";

    // An export now carries the erosion's masks.
    ExportChoice choice;
    choice.settings.engine = engine::Engine::generic;
    choice.settings.size = 257;
    choice.settings.masks = true;
    choice.path = dir.filePath("eroded.png");
    dialogs.export_answers = {choice};
    test::press(app, QString::fromUtf8("Export for Engine\u2026"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.cursor().shape() != Qt::BusyCursor; }, kWaitMs)) << "the export ended";
    EXPECT_EQ(test::status_label(app)->text(), "Export complete: 10 files.")
        << "the heightmap, the slope, four height bands, the three erosion masks and the metadata";
    for (const char* mask : {"eroded_flow.png", "eroded_wear.png", "eroded_deposition.png"})
        EXPECT_TRUE(QFile::exists(dir.filePath(mask))) << mask;

    QTest::mouseClick(test::child<QPushButton>(app, "btn_undo"), Qt::LeftButton);
    EXPECT_EQ(*app.state().generated_16bit(), steep);
    EXPECT_FALSE(flow->isEnabled()) << "the masks belong to the eroded map";
}

// While it runs the button cancels it, the status follows it ("Eroding (Rivers): 45 %"), and a cancel
// leaves the map and the history as they were.
TEST_F(ErosionWindowTest, ARunningErosionShowsItsProgressAndACancelChangesNothing) {
    choose_preset("Rivers");
    const std::size_t steps = app.history().history().steps().size();
    QTest::mouseClick(erode_button(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return test::status_label(app)->text().startsWith("Eroding (Rivers): "); }, kWaitMs));
    EXPECT_EQ(erode_button()->text(), "Cancel Erosion");
    EXPECT_TRUE(test::status_label(app)->text().endsWith(" %"));
    QTest::mouseClick(erode_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, kWaitMs));
    EXPECT_EQ(test::status_label(app)->text(), "Erosion cancelled; the map is as it was.");
    EXPECT_EQ(*app.state().generated_16bit(), island);
    EXPECT_EQ(app.history().history().steps().size(), steps);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST(ErosionWindow, WithoutAMapNothingRuns) {
    test::RecordingDialogs dialogs;
    TerrainFixApp app;
    QTest::mouseClick(test::child<QPushButton>(app, "btn_erode"), Qt::LeftButton);
    EXPECT_EQ(test::log_lines(app).last(), "No heightmap loaded for erosion.");
    EXPECT_EQ(test::child<QPushButton>(app, "btn_erode")->text(), "Erode Terrain");
}

}  // namespace
}  // namespace quarlen
