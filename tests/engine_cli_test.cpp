// quarlen-cli export, deterrace, and info and render at a map's own size, run as a user runs them.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "core/heightmap_io.h"
#include "tests/support/cli_process.h"
#include "tests/support/dem_files.h"
#include "tests/support/image_files.h"
#include "tests/support/test_maps.h"

using namespace quarlen;

namespace {

using test::CliRun;
using test::run_cli;

// The suite shares one temporary directory: the input maps are written once, and the tests add
// their outputs beside them. Output names must therefore stay distinct across tests. A test that
// wrote a.png, a.json or d.png would break the checks that refused commands leave none of these
// behind.
class EngineCli : public ::testing::Test {
protected:
    // The sizes are chosen for the size rules: 1533 is accepted by neither Unity nor Unreal, so it
    // must be resampled, while 2049 is a Unity size and can go out unchanged.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        write_heightmap_file(path("island.png"), test::island_map(1533, 0.6, 400), true);
        write_heightmap_file(path("big.png"), test::island_map(2049, 0.8, 700), true);
        test::write_not_an_image(qpath("broken.png"));
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the directory with its inputs and outputs, so
        // nothing can be read from it after this.
        delete dir_;
        dir_ = nullptr;
    }
    // A fatal failure in SetUp skips the test's body, so a program that was not built shows up as
    // this one check and not as a row of puzzling exit codes.
    void SetUp() override { ASSERT_TRUE(QFile::exists(test::cli_path())); }
    // Static, because SetUpTestSuite runs without a fixture object. This form serves the core
    // functions, which take std::string; qpath serves Qt and the command lines.
    static std::string path(const std::string& name) {
        return dir_->filePath(QString::fromStdString(name)).toStdString();
    }
    static QString qpath(const std::string& name) { return dir_->filePath(QString::fromStdString(name)); }
    static bool exists(const std::string& name) { return QFile::exists(qpath(name)); }

    static QTemporaryDir* dir_;
};
QTemporaryDir* EngineCli::dir_ = nullptr;

}  // namespace

TEST_F(EngineCli, ExportForUnrealIn2x2TilesAndForUnity) {
    // Neighbouring tiles share an edge, so a 2017 map cut in two gives tiles of (2017 - 1) / 2 + 1
    // = 1009 samples, itself a size Unreal accepts.
    CliRun run = run_cli({"export", qpath("island.png"), "-o", qpath("ue.png"), "--engine", "unreal", "--size", "2017",
                          "--tiles", "2x2", "--normal-map", "--masks"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The stem ends in _x and the tile supplies the rest, as in ue_slope_x1_y0.png: four stems by
    // four tiles, sixteen files.
    for (const char* stem : {"ue_x", "ue_normal_x", "ue_slope_x", "ue_height_top_x"})
        for (const char* tile : {"0_y0", "1_y0", "0_y1", "1_y1"})
            EXPECT_TRUE(exists(std::string(stem) + tile + ".png")) << stem << tile;
    EXPECT_EQ(read_heightmap_image(path("ue_x1_y1.png"), KEEP_SIZE, KEEP_SIZE, {}).heightmap.rows(), 1009);
    EXPECT_EQ(QImage(qpath("ue_normal_x0_y1.png")).size(), QSize(1009, 1009));

    // Unity at the size nearest the map's by default, 1025; the .raw is 2 bytes a sample.
    run = run_cli({"export", qpath("island.png"), "-o", qpath("unity.raw"), "--engine", "unity", "--height-range",
                   "600", "--world-size", "2.048"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // 1025 is 508 away from 1533 and 2049 is 516 away, so 1025 wins. An exact 2,101,250 bytes also
    // rules out a header.
    EXPECT_EQ(QFile(qpath("unity.raw")).size(), 2 * 1025 * 1025);
    QFile meta(qpath("unity.json"));
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    // A missing key reads as an empty object or a zero, so absent metadata fails the comparisons
    // below and does not crash the test.
    const QJsonObject unity = QJsonDocument::fromJson(meta.readAll()).object()["unity"].toObject();
    EXPECT_EQ(unity["heightmap_resolution"].toInt(), 1025);
    EXPECT_DOUBLE_EQ(unity["terrain_width_m"].toDouble(), 2048);
    EXPECT_DOUBLE_EQ(unity["terrain_height_m"].toDouble(), 600);
}

// An erosion's masks, given as erode wrote them, go out with the texture masks, resampled and cut as
// the map is; without --masks they are a usage error.
TEST_F(EngineCli, AnErosionsMasksGoOutWithTheTextureMasks) {
    Heightmap16 flow(1533, 1533, 0);
    // The factor 42 keeps the ramp inside 16 bits: the last column holds 1532 * 42 = 64344, below
    // 65535, so the flow rises all the way east without wrapping.
    for (int r = 0; r < 1533; ++r)
        for (int c = 0; c < 1533; ++c) flow(r, c) = static_cast<std::uint16_t>(c * 42);
    write_heightmap_file(path("flow.png"), flow, true);
    CliRun run = run_cli({"export", qpath("island.png"), "-o", qpath("eroded.png"), "--engine", "generic", "--size",
                          "513", "--masks", "--flow", qpath("flow.png")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const QImage mask(qpath("eroded_flow.png"));
    ASSERT_EQ(mask.size(), QSize(513, 513));
    // Compares two columns near the edges of the middle row. Only their order is checked, so the
    // test does not depend on the exact greys that resampling gives, yet a mirrored or blank mask
    // fails.
    EXPECT_LT(qGray(mask.pixel(5, 256)), qGray(mask.pixel(507, 256))) << "the flow's gradient, from west to east";
    EXPECT_FALSE(exists("eroded_wear.png")) << "not given";

    run = run_cli(
        {"export", qpath("island.png"), "-o", qpath("plain.png"), "--engine", "generic", "--flow", qpath("flow.png")});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("--flow goes with --masks"), std::string::npos) << run.err;
}

TEST_F(EngineCli, KeepSizeWorksAtTheInputsOwnSize) {
    // 2049 is on Unity's list, so the map passes through at its own size: 2 * 2049 * 2049 bytes.
    CliRun run = run_cli({"export", qpath("big.png"), "-o", qpath("big.raw"), "--engine", "unity", "--keep-size"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(QFile(qpath("big.raw")).size(), 2 * 2049 * 2049);
    // The map's own size must be one the engine takes.
    run = run_cli({"export", qpath("island.png"), "-o", qpath("own.png"), "--engine", "unreal", "--keep-size"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("1533 is not a size unreal accepts"), std::string::npos) << run.err;

    run = run_cli({"render", qpath("big.png"), "-o", qpath("big_relief.png"), "--view", "relief", "--keep-size"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(QImage(qpath("big_relief.png")).size(), QSize(2049, 2049));

    run = run_cli({"info", qpath("big.png"), "--keep-size"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The whole output is compared, so an additional line, such as a notice of resizing, would
    // fail here.
    EXPECT_EQ(run.out_lines(),
              (std::vector<std::string>{"Original image mode: I;16, size: (2049, 2049)", "kind: native16"}));
}

TEST_F(EngineCli, ExportRefusesBadOptionsWithTwoAndCorruptInputWithOne) {
    // One command line with its expected exit code and a fragment of its error text. Matching a
    // fragment leaves the rest of the message free to change.
    struct Case {
        QStringList args;
        int exit_code;
        const char* message_part;
    };
    const QString in = qpath("island.png");
    // Exit code 2 stands for a command line that is wrong in itself, 1 for one that fails on its
    // files: an unreadable input, a missing folder, or a map with too many levels to be a
    // staircase. In the 3x3 row, 4097 - 1 = 4096 leaves a remainder of 1 when divided by 3.
    const std::vector<Case> cases = {
        {{"export", in, "-o", qpath("a.png"), "--engine", "unreal", "--size", "2048"},
         2,
         "2048 is not a size unreal accepts; it accepts 127, 253, 505, 1009, 2017, 4033, 8129"},
        {{"export", in, "-o", qpath("a.raw"), "--engine", "unity", "--size", "4097", "--tiles", "3x3"},
         2,
         "not a multiple of 3"},
        {{"export", in, "-o", qpath("a.png"), "--engine", "cryengine"}, 2, "--engine takes unity, unreal"},
        {{"export", in, "-o", qpath("a.png")}, 2, "missing --engine"},
        {{"export", in, "-o", qpath("a.png"), "--engine", "unity"}, 2, "unity heightmaps are named .raw"},
        {{"export", in, "-o", qpath("a.png"), "--engine", "godot", "--tiles", "two"},
         2,
         "--tiles takes columns x rows"},
        {{"export", in, "-o", qpath("a.png"), "--engine", "godot", "--height-range", "0"},
         2,
         "--height-range must lie"},
        {{"export", in, "-o", qpath("a.png"), "--engine", "godot", "--flip-y=yes"}, 2, "takes no value"},
        {{"export", qpath("broken.png"), "-o", qpath("a.png"), "--engine", "godot"}, 1, "Cannot read"},
        {{"export", in, "-o", qpath("no/such/folder/a.png"), "--engine", "godot"}, 1, "does not exist"},
        {{"deterrace", qpath("broken.png"), "-o", qpath("d.png")}, 1, "Cannot read"},
        {{"deterrace", in, "-o", qpath("d.png")}, 1, "more than 256 levels"},
        {{"deterrace", in, "-o", qpath("d.jpg")}, 2, "cannot hold 16-bit grey"},
        {{"deterrace", in}, 2, "missing -o"},
    };
    for (const Case& c : cases) {
        // Puts the command line into each failure message; the checks below are EXPECTs, so one
        // bad row does not hide the rows after it.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = run_cli(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
    }
    EXPECT_FALSE(exists("a.png"));
    EXPECT_FALSE(exists("a.json"));
    EXPECT_FALSE(exists("d.png"));
}

TEST_F(EngineCli, DeterraceSmoothsAnEightBitMapWithinItsSteps) {
    // An 8-bit grey PNG of an island: widened on reading, a staircase of 256 levels.
    const Heightmap16 smooth = test::island_map(1533, 0.9, 600);
    QImage grey(1533, 1533, QImage::Format_Grayscale8);
    // Keeping the high byte turns each run of 256 neighbouring heights into one step: 25600 to
    // 25855 all become grey 100.
    for (int y = 0; y < 1533; ++y)
        for (int x = 0; x < 1533; ++x) grey.scanLine(y)[x] = static_cast<uchar>(smooth(y, x) >> 8);
    ASSERT_TRUE(grey.save(qpath("steps.png")));
    CliRun run = run_cli({"info", qpath("steps.png")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out_lines().back(), "levels: 256 or fewer (8-bit steps; quarlen-cli deterrace smooths them)");

    run = run_cli({"deterrace", qpath("steps.png"), "-o", qpath("smooth.tif")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Must be an ASSERT, since the next line indexes the second line of output.
    ASSERT_EQ(run.out_lines().size(), 2u);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // figures after the colon are left open.
    EXPECT_EQ(run.out_lines()[1].rfind("8-bit steps smoothed: ", 0), 0u) << run.out_lines()[1];
    const Heightmap16 out = read_heightmap_image(path("smooth.tif"), KEEP_SIZE, KEEP_SIZE, {}).heightmap;
    // Smoothing may move a sample only inside its own step: one that was grey 100 must stay
    // between 25600 and 25855, so its high byte still gives the input back. ASSERT stops at the
    // first miss among more than two million samples.
    for (int y = 0; y < 1533; ++y)
        for (int x = 0; x < 1533; ++x) ASSERT_EQ(out(y, x) >> 8, grey.scanLine(y)[x]) << x << ", " << y;
}

TEST_F(EngineCli, InfoPrintsAnElevationModelsMetresAndCellSize) {
    const double known = 412.5;
    // The heights form a plane, so the extremes can be worked out: lowest at x = 0, y = 89, 412.5
    // - 89 = 323.5; highest at x = 119, y = 0, 412.5 + 238 = 650.5. The one cell of -9999 is
    // declared as no data below, and would drag the lowest height down if it were counted.
    GDALDatasetH grid = test::memory_dataset(
        120, 90, 6 /* GDT_Float32 */, [&](int x, int y) { return x == 60 && y == 45 ? -9999.0 : known + x * 2.0 - y; });
    // The transform puts the grid north up with 25 m cells, in a projected system whose unit is
    // the metre, so the cell size needs no conversion from degrees.
    test::place_dataset(grid, {500000, 25, 0, 5000000, 0, -25}, 32633, -9999);
    std::string problem;
    ASSERT_TRUE(test::copy_as("AAIGrid", grid, path("survey.asc"), {}, &problem)) << problem;
    const CliRun run = run_cli({"info", qpath("survey.asc"), "--keep-size"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = run.out_lines();
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0], "Original image mode: Float32, size: (120, 90)");
    EXPECT_EQ(lines[2], "kind: elevation");
    EXPECT_EQ(lines[3], "heights: 323.50 m ... 650.50 m (range 327.00 m)");
    EXPECT_EQ(lines[4], "cell size: 25.00 m x 25.00 m");

    // The export's height range defaults to the model's: Unreal's Z scale is 327 x 100 / 512.
    const CliRun exported =
        run_cli({"export", qpath("survey.asc"), "-o", qpath("survey_ue.png"), "--engine", "unreal", "--size", "127"});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    QFile meta(qpath("survey_ue.json"));
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(meta.readAll()).object();
    EXPECT_DOUBLE_EQ(object["height_range_m"].toDouble(), 327);
    EXPECT_DOUBLE_EQ(object["height_of_0_m"].toDouble(), 323.5);
    EXPECT_DOUBLE_EQ(object["unreal"].toObject()["scale_z"].toDouble(), 327 * 100.0 / 512);
    // 120 columns have 119 gaps of 25 m, so the world is 2975 m wide; resampling to 127 changes
    // the spacing of the samples, not this extent.
    EXPECT_DOUBLE_EQ(object["world_size_m"].toDouble(), 25 * 119);
}
