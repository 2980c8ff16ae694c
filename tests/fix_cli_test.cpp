// quarlen-cli fix, black-mask and preview, run as a user runs them.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/heightmap_io.h"
#include "tests/support/cli_process.h"
#include "tests/support/test_maps.h"

using namespace quarlen;

namespace {

using test::cli_path;
using test::CliRun;
using test::run_cli;

// Looks for at least one pure, opaque red pixel and stops at the first hit. Grey shading can't
// match, since its channels are equal, and an image that failed to load has no rows, so it gives
// false.
bool any_red(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == qRgb(255, 0, 0)) return true;
    return false;
}

// All tests share one temporary folder and one input map, written once for the suite. They only
// read island.png, and each writes under output names of its own, so their order doesn't matter.
class QuarlenCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        write_heightmap_file(path("island.png"), test::island_map(1533, 0.6, 400), true);
    }
    // Deleting the QTemporaryDir also removes the folder and every file the tests wrote into it.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // A fatal failure here keeps the test body from running, so a missing program is reported as
    // such and not as a string of failed runs.
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(cli_path())) << "build quarlen-cli first: " << cli_path().toStdString();
    }
    // Valid only between suite setup and teardown, because dir_ is null outside them. This form
    // serves the heightmap functions; qpath gives the same location as a QString for Qt classes
    // and command arguments.
    static std::string path(const char* name) { return dir_->filePath(name).toStdString(); }
    static QString qpath(const char* name) { return dir_->filePath(name); }

    static QTemporaryDir* dir_;
};
QTemporaryDir* QuarlenCli::dir_ = nullptr;

// The line expected first on standard output whenever a command has read island.png.
const std::string IMPORT_LINE = "Original image mode: I;16, size: (1533, 1533)";

}  // namespace

TEST_F(QuarlenCli, FixWritesTheMapInItsNamedFormatAndTheComparison) {
    const CliRun run = run_cli(
        {"fix", qpath("island.png"), "-o", qpath("fixed.tif"), "--seed", "3", "--comparison", qpath("cmp.png")});
    // Fatal, because the checks below need the files this run writes; the program's error text
    // goes into the message.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> expected = {IMPORT_LINE,
                                               "Running in-memory heightmap fixer...",
                                               "Starting internal smoothing...",
                                               "Map-wide Gaussian blur applied.",
                                               "Mountain peaks smoothed.",
                                               "Noise added.",
                                               "Beach smoothing complete.",
                                               "Internal smoothing task complete.",
                                               "Sharp drop smoothing applied.",
                                               "Heightmap fix applied (in-memory).",
                                               "Fix complete."};
    // Compares the whole list, so an extra, missing or reordered line fails too.
    EXPECT_EQ(run.out_lines(), expected);

    // TIFF content, as the name says, 16-bit grey at full size.
    QFile fixed(qpath("fixed.tif"));
    ASSERT_TRUE(fixed.open(QIODevice::ReadOnly));
    // The length is given because the signature ends in a zero byte, which would otherwise end the
    // string after three characters.
    EXPECT_EQ(fixed.read(4), QByteArray("II*\0", 4));
    // The source size is checked apart from the requested 1533 x 1533, as it tells what the file
    // itself holds.
    const HeightmapImport map = read_heightmap_image(path("fixed.tif"), 1533, 1533, {});
    EXPECT_EQ(map.mode, "I;16");
    EXPECT_EQ(map.source_width, 1533);
    EXPECT_EQ(map.source_height, 1533);

    const QImage cmp(qpath("cmp.png"));
    // 3066 is twice the map's 1533 columns; the height is 255 rows more than the map's.
    EXPECT_EQ(cmp.size(), QSize(3066, 1788));
    EXPECT_FALSE(cmp.hasAlphaChannel());

    // The same seed gives the same map, here as a 16-bit PNG.
    const CliRun again = run_cli({"fix", qpath("island.png"), "-o", qpath("fixed2.png"), "--seed", "3"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(QImage(qpath("fixed2.png")).format(), QImage::Format_Grayscale16);
    // Both files go through the same reader, so this holds only if the noise repeats and neither
    // format alters a sample.
    EXPECT_EQ(read_heightmap_image(path("fixed2.png"), 1533, 1533, {}).heightmap, map.heightmap);
}

TEST_F(QuarlenCli, BlackMaskAndItsPreview) {
    const CliRun run = run_cli({"black-mask", qpath("island.png"), "-o", qpath("masked.png"), "--darkness", "0.5",
                                "--blur", "3", "--preview", qpath("masked_preview.png")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> expected = {IMPORT_LINE, "Applying black mask (alpha=0.5, blur=3)...",
                                               "Black mask applied."};
    EXPECT_EQ(run.out_lines(), expected);
    EXPECT_EQ(QImage(qpath("masked.png")).size(), QSize(1533, 1533));
    const QImage preview(qpath("masked_preview.png"));
    EXPECT_EQ(preview.size(), QSize(1533, 1533));
    // Checks only that some red is present, not where; the preview test below checks positions.
    EXPECT_TRUE(any_red(preview));

    // Darkness 0 leaves every sample as it was.
    ASSERT_EQ(run_cli({"black-mask", qpath("island.png"), "-o", qpath("unmasked.png"), "--darkness", "0"}).exit_code,
              0);
    EXPECT_EQ(QImage(qpath("unmasked.png")), QImage(qpath("island.png")));
}

TEST_F(QuarlenCli, PreviewPaintsTheBeachRed) {
    const CliRun run = run_cli({"preview", qpath("island.png"), "-o", qpath("preview.png"), "--beach-width", "2"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out_lines(), std::vector<std::string>{IMPORT_LINE});
    const QImage preview(qpath("preview.png"));
    ASSERT_EQ(preview.size(), QSize(1533, 1533));
    // The coast lies 386.7 cells from the summit; the beach zone reaches 30.66 cells inland from it.
    EXPECT_EQ(preview.pixel(766 + 370, 766), qRgb(255, 0, 0));
    // 766 is the middle of 1533 cells. The zone runs from 386.7 - 30.66 = 356.04 to 386.7 cells
    // out, so 360 lies just within its inner edge.
    EXPECT_EQ(preview.pixel(766, 766 - 360), qRgb(255, 0, 0));
    // 340 is short of 356.04, so this cell must be plain grey; being above 0 sets it apart from
    // the black sea.
    const QRgb inland = preview.pixel(766 + 340, 766);
    EXPECT_TRUE(qRed(inland) == qGreen(inland) && qGreen(inland) == qBlue(inland) && qRed(inland) > 0);
    EXPECT_EQ(preview.pixel(5, 5), qRgb(0, 0, 0));  // the sea
}

TEST_F(QuarlenCli, UsageErrorsExitWithTwo) {
    const QString in = qpath("island.png"), out = qpath("never.png");
    // Covers missing arguments, values out of range, fractions and words where whole numbers are
    // needed, and a repeated option.
    const QStringList cases[] = {
        {"fix", in},
        {"fix", "-o", out},
        {"fix", in, "-o", out, "--beach-width", "0.05"},
        {"fix", in, "-o", out, "--beach-width", "20.5"},
        {"fix", in, "-o", out, "--max-rock", "51"},
        {"fix", in, "-o", out, "--max-rock", "2.5"},
        {"fix", in, "-o", out, "--seed", "-1"},
        {"fix", in, "-o", out, "--strength", "100"},
        {"black-mask", in, "-o", out, "--darkness", "1.5"},
        {"black-mask", in, "-o", out, "--blur", "51"},
        {"preview", in, "-o", out, "--strength", "5"},
        {"preview", in, "-o", out, "--strength", "301"},
        // --threads, before or after the command's name.
        {"--threads", "0", "fix", in, "-o", out},
        {"fix", in, "-o", out, "--threads", "-2"},
        {"fix", in, "-o", out, "--threads=two"},
        {"fix", in, "-o", out, "--threads", "1.5"},
        {"fix", in, "-o", out, "--threads", "2", "--threads", "3"},
        {"fix", in, "-o", out, "--threads"},
        {"--threads"},
    };
    // The checks in the loop are non-fatal, so one wrongly accepted row doesn't hide the others;
    // the joined arguments name the row.
    for (const QStringList& args : cases) {
        const CliRun run = run_cli(args);
        EXPECT_EQ(run.exit_code, 2) << args.join(' ').toStdString();
        EXPECT_NE(run.err.find("Usage: quarlen-cli"), std::string::npos) << args.join(' ').toStdString();
    }
    // Every row that names an output uses this same path, so one check after the loop covers them
    // all.
    EXPECT_FALSE(QFile::exists(out));
    // A good thread count is taken out wherever it stands, as a value or after "=".
    EXPECT_EQ(run_cli({"--threads", "1", "info", in}).exit_code, 0);
    EXPECT_EQ(run_cli({"info", "--threads=3", in}).exit_code, 0);
    // After "--" it is a file name like any other.
    EXPECT_EQ(run_cli({"info", "--", "--threads"}).exit_code, 1);
}

TEST_F(QuarlenCli, FailuresExitWithOne) {
    const CliRun missing = run_cli({"fix", qpath("no_such_file.png"), "-o", qpath("x.png")});
    EXPECT_EQ(missing.exit_code, 1);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(missing.err.rfind("error: ", 0), 0u) << missing.err;

    // An output folder that does not exist is found before the input is read or anything computed.
    const CliRun unwritable = run_cli({"fix", qpath("island.png"), "-o", qpath("no_such_dir/out.png"), "--seed", "1"});
    EXPECT_EQ(unwritable.exit_code, 1);
    // Reading the input would have printed the import line, so empty output shows the run stopped
    // before that.
    EXPECT_TRUE(unwritable.out_lines().empty());
    EXPECT_EQ(unwritable.err.rfind("error: ", 0), 0u) << unwritable.err;
    EXPECT_NE(unwritable.err.find("does not exist"), std::string::npos) << unwritable.err;
}
