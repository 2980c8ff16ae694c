// Export for Engine from the three windows: the dialog's answer is written as the export plans it (the
// draw window's map enlarged as Save writes it), the choice is remembered for the next export, a
// cancel writes nothing and settings the engine refuses or a file that cannot be written show "Export
// Error". The files are written in the background: the window answers meanwhile, refuses a second
// export over the first, and a window closed meanwhile loses none of the files.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/heightmap_io.h"
#include "draw_mode/terrain_draw_app.h"
#include "engine_export/engine_export.h"
#include "external_terrain_fix/terrain_fix_app.h"
#include "terrain_gui/terrain_app.h"
#include "terrain_gui/theme.h"
#include "tests/support/cli_process.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_maps.h"
#include "tests/support/window_maps.h"
#include "tests/support/window_test_support.h"
#include "tests/support/window_widgets.h"
#include "ui/export_dialog.h"

namespace quarlen {
namespace {

constexpr int kWaitMs = 120000;  // a generous bound for a large export on a loaded machine

// Whether the window's export has ended (after a press that started one): the busy pointer is gone.
bool export_ended(const QWidget& window) { return window.cursor().shape() != Qt::BusyCursor; }

// The last line a window reported: its log's, or the status line of the draw window, which has no log.
QString last_report(const QWidget& window) {
    if (window.findChild<QPlainTextEdit*>("log_text")) return test::log_lines(window).last();
    return test::status_label(window)->text();
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

class ExportWindowTest : public ::testing::Test {
protected:
    test::RecordingDialogs dialogs;
    QTemporaryDir dir;

    // Unreal at 2017 x 2017 with the normal map and the masks: most of a second of work for a 1533 x 1533 map.
    ExportChoice large_unreal(const QString& name) const {
        ExportChoice choice;
        choice.settings.engine = engine::Engine::unreal;
        choice.settings.size = 2017;
        choice.settings.height_range_m = 800;
        choice.settings.world_size_km = 8;
        choice.settings.normal_map = choice.settings.masks = true;
        choice.path = dir.filePath(name);
        return choice;
    }

    ExportChoice unreal_tiles(const QString& name) const {
        ExportChoice choice;
        choice.settings.engine = engine::Engine::unreal;
        choice.settings.size = 1009;
        choice.settings.tile_columns = choice.settings.tile_rows = 2;
        choice.settings.height_range_m = 800;
        choice.path = dir.filePath(name);
        return choice;
    }
};

TEST_F(ExportWindowTest, EachWindowExportsItsMapAsTheDialogAsks) {
    const Heightmap16 generated = test::island_map(1533, 0.8, 400.0);
    const Heightmap16 drawn = test::island_map(800, 0.6, 200.0);
    TerrainApp generator(default_theme());
    test::deliver_generation(generator, generated);
    draw::TerrainDrawApp draw_window(nullptr);
    test::upload_map(draw_window, drawn);
    TerrainFixApp fix_tool;
    test::upload_map(fix_tool, generated);

    const struct {
        const char* name;
        QWidget* window;
        Heightmap16 exported;  // the map the export starts from
    } cases[] = {
        {"generator", &generator, generated},
        {"draw window", &draw_window, draw::enlarge_for_save(drawn)},
        {"fix tool", &fix_tool, generated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportChoice choice = unreal_tiles(QString(c.name).replace(' ', '_') + ".png");
        dialogs.export_answers = {choice};
        test::press(*c.window, QString::fromUtf8("Export for Engine\u2026"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return export_ended(*c.window); }, kWaitMs));
        EXPECT_TRUE(last_report(*c.window).startsWith("Exported for unreal: 1009 x 1009 in 4 tile(s)"))
            << last_report(*c.window).toStdString();

        // The same files and samples as the export of that map with those settings, written beside.
        QTemporaryDir expected_dir;
        const std::string expected_path = expected_dir.filePath("expected.png").toStdString();
        const engine::ExportPlan plan = engine::export_for_engine(c.exported, choice.settings, expected_path);
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y) {
                const QString tile = QString("_x%1_y%2.png").arg(x).arg(y);
                const QString written = dir.filePath(QString(c.name).replace(' ', '_') + tile);
                ASSERT_TRUE(QFile::exists(written)) << written.toStdString();
                EXPECT_EQ(read_heightmap_image(written.toStdString(), KEEP_SIZE, KEEP_SIZE, nullptr).heightmap,
                          read_heightmap_image(expected_dir.filePath("expected" + tile).toStdString(), KEEP_SIZE,
                                               KEEP_SIZE, nullptr)
                              .heightmap);
            }
        EXPECT_EQ(plan.tile_width, 505);
        EXPECT_TRUE(QFile::exists(dir.filePath(QString(c.name).replace(' ', '_') + ".json")));
        EXPECT_TRUE(dialogs.errors.empty());
    }
    // Each export started from the choice before it.
    ASSERT_EQ(dialogs.export_requests.size(), 3u);
    EXPECT_EQ(dialogs.export_requests[2].settings.engine, engine::Engine::unreal);
    EXPECT_EQ(dialogs.export_requests[2].settings.tile_columns, 2);
    EXPECT_EQ(dialogs.export_requests[2].path, dir.filePath("draw_window.png"));
}

TEST_F(ExportWindowTest, ACancelWritesNothingAndARefusedSizeSaysWhy) {
    TerrainFixApp app;
    test::upload_map(app, test::island_map(1533, 0.8, 400.0));
    dialogs.export_answers = {std::nullopt};
    test::press(app, QString::fromUtf8("Export for Engine\u2026"));
    EXPECT_EQ(test::log_lines(app).last(), "Export canceled.");
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    ExportChoice unity = unreal_tiles("unity.raw");
    unity.settings.engine = engine::Engine::unity;
    unity.settings.size = 1000;  // not 2^n + 1
    dialogs.export_answers = {unity};
    test::press(app, QString::fromUtf8("Export for Engine\u2026"));
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].title, "Export Error");
    EXPECT_TRUE(dialogs.errors[0].text.contains("1025")) << dialogs.errors[0].text.toStdString();
    EXPECT_EQ(test::log_lines(app).last(), "Export failed.");
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// A file that cannot be written stops the export on its worker: the dialog names the cause and counts
// the files written before it, and the window is ready for the next export.
TEST_F(ExportWindowTest, AFileThatCannotBeWrittenSaysWhyAndCountsTheFilesBefore) {
    TerrainFixApp app;
    test::upload_map(app, test::island_map(1533, 0.8, 400.0));
    ExportChoice choice = unreal_tiles("blocked.png");
    choice.settings.tile_columns = choice.settings.tile_rows = 1;
    choice.settings.normal_map = true;
    ASSERT_TRUE(QDir(dir.path()).mkdir("blocked_normal.png"));  // a folder where the normal map goes
    dialogs.export_answers = {choice, std::nullopt};
    test::press(app, QString::fromUtf8("Export for Engine\u2026"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return export_ended(app); }, kWaitMs));

    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].title, "Export Error");
    EXPECT_TRUE(dialogs.errors[0].text.contains("blocked_normal.png")) << dialogs.errors[0].text.toStdString();
    EXPECT_TRUE(dialogs.errors[0].text.endsWith("(written before: 1 files)")) << dialogs.errors[0].text.toStdString();
    EXPECT_EQ(test::log_lines(app).last(), "Export failed.");
    EXPECT_TRUE(QFile::exists(dir.filePath("blocked.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath("blocked.json")));

    test::press(app, QString::fromUtf8("Export for Engine\u2026"));
    EXPECT_EQ(test::log_lines(app).last(), "Export canceled.") << "the failed export no longer counts as running";
}

// While a large export runs the window goes on answering: an event posted after the press is handled
// before the export ends, the status line says what is being written, and a second export is refused
// without a dialog. The files are then those quarlen-cli writes for the same map and settings.
TEST_F(ExportWindowTest, TheWindowAnswersWhileAnExportRunsAndWritesWhatTheCliWrites) {
    const Heightmap16 map = test::island_map(1533, 0.8, 400.0);
    TerrainFixApp app;
    test::upload_map(app, map);
    const ExportChoice choice = large_unreal("large.png");
    dialogs.export_answers = {choice, choice};
    test::press(app, QString::fromUtf8("Export for Engine\u2026"));

    bool answered = false;
    bool running_when_answered = false;
    QTimer::singleShot(0, &app, [&] {
        answered = true;
        running_when_answered = !QFile::exists(dir.filePath("large.json"));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWaitMs));
    EXPECT_TRUE(running_when_answered) << "the export was over before the window handled the event";
    EXPECT_TRUE(test::status_label(app)->text().startsWith(QString::fromUtf8("Exporting for unreal: 2017 x 2017")))
        << test::status_label(app)->text().toStdString();
    EXPECT_EQ(app.cursor().shape(), Qt::BusyCursor);

    test::press(app, QString::fromUtf8("Export for Engine\u2026"));
    EXPECT_EQ(test::log_lines(app).last(), "An export is already running; wait for it to finish.");
    EXPECT_EQ(dialogs.export_requests.size(), 1u) << "no dialog for the refused export";

    ASSERT_TRUE(QTest::qWaitFor([&] { return export_ended(app); }, kWaitMs));
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors[0].text.toStdString();
    EXPECT_TRUE(test::log_lines(app).last().startsWith("Exported for unreal: 2017 x 2017 in 1 tile(s)"))
        << test::log_lines(app).last().toStdString();
    EXPECT_EQ(test::status_label(app)->text(), "Export complete: 8 files.");

    QTemporaryDir cli_dir;
    const QString input = cli_dir.filePath("map.png");
    write_heightmap_file(input.toStdString(), map, true);
    const test::CliRun run =
        test::run_cli({"export", input, "-o", cli_dir.filePath("large.png"), "--engine", "unreal", "--size", "2017",
                       "--height-range", "800", "--world-size", "8", "--normal-map", "--masks"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> files = engine::export_file_names(choice.settings, "large.png");
    ASSERT_EQ(files.size(), 8u) << "heightmap, normal map, slope, four height bands, metadata";
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const QByteArray written = file_bytes(dir.filePath(QString::fromStdString(name)));
        ASSERT_FALSE(written.isEmpty());
        EXPECT_TRUE(written == file_bytes(cli_dir.filePath(QString::fromStdString(name))));
    }
}

// A window closed while its export runs takes nothing with it: the worker finishes every file, and what
// it would have reported to the window is dropped.
TEST_F(ExportWindowTest, AWindowClosedDuringAnExportLosesNoFile) {
    auto app = std::make_unique<TerrainFixApp>();
    test::upload_map(*app, test::island_map(1533, 0.8, 400.0));
    ExportChoice choice = large_unreal("closed.png");
    choice.settings.masks = false;
    dialogs.export_answers = {choice};
    test::press(*app, QString::fromUtf8("Export for Engine\u2026"));
    app.reset();

    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath("closed.json")); }, kWaitMs));
    for (const std::string& name : engine::export_file_names(choice.settings, "closed.png"))
        EXPECT_TRUE(QFile::exists(dir.filePath(QString::fromStdString(name)))) << name;
    QTest::qWait(200);  // lets the export's last posts reach the event loop, which drops them
}

// A map from an elevation model keeps its metres: the export's height range starts at the model's span.
TEST_F(ExportWindowTest, AnElevationModelsMetresAreTheExportsHeightRange) {
    QFile grid(dir.filePath("hills.asc"));
    ASSERT_TRUE(grid.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&grid);
    out << "ncols 40\nnrows 30\nxllcorner 1000\nyllcorner 2000\ncellsize 25\nNODATA_value -9999\n";
    for (int r = 0; r < 30; ++r) {
        for (int c = 0; c < 40; ++c) out << 120 + 20 * c + 5 * r << ' ';  // 120 m ... 1045 m
        out << '\n';
    }
    grid.close();
    TerrainFixApp app;
    app.upload_heightmap_from_path(dir.filePath("hills.asc"));
    ASSERT_TRUE(app.state().metre_range().has_value()) << test::log_lines(app).join('\n').toStdString();
    dialogs.export_answers = {std::nullopt};
    test::press(app, QString::fromUtf8("Export for Engine\u2026"));
    ASSERT_EQ(dialogs.export_requests.size(), 1u);
    EXPECT_DOUBLE_EQ(dialogs.export_requests[0].settings.height_range_m, 1045.0 - 120.0);
    EXPECT_DOUBLE_EQ(dialogs.export_requests[0].settings.lowest_m, 120.0);
}

// The dialog shows the choice it starts from and gives it back; another engine offers its own sizes,
// at the one nearest the size chosen.
TEST_F(ExportWindowTest, TheDialogKeepsItsChoiceAndOffersEachEnginesSizes) {
    engine::ExportSettings start = unreal_tiles("x.png").settings;
    start.flip_y = true;
    start.world_size_km = 4.5;
    ExportDialog dialog(nullptr, start);
    const engine::ExportSettings shown = dialog.settings();
    EXPECT_EQ(shown.engine, engine::Engine::unreal);
    EXPECT_EQ(shown.size, 1009);
    EXPECT_EQ(shown.tile_columns, 2);
    EXPECT_DOUBLE_EQ(shown.height_range_m, 800.0);
    EXPECT_DOUBLE_EQ(shown.world_size_km, 4.5);
    EXPECT_TRUE(shown.flip_y);

    auto* engines = test::child<QComboBox>(dialog, "export_engine");
    auto* sizes = test::child<QComboBox>(dialog, "export_size");
    engines->setCurrentText("unity");
    EXPECT_EQ(dialog.settings().size, 1025) << "Unity's size nearest 1009";
    EXPECT_EQ(sizes->count(), 8) << "33 ... 4097";
    engines->setCurrentText("generic");
    EXPECT_TRUE(sizes->isEditable()) << "any size";
    sizes->setEditText("1533");
    EXPECT_EQ(dialog.settings().size, 1533);
}

}  // namespace
}  // namespace quarlen
