/*
 * Runs the patch and reshuffle commands through run_cli on masks drawn into a temporary directory,
 * then checks exit code, printed lines and the PNG the command leaves behind. The tests separate
 * three outcomes by exit code: 0 with a written map, 2 for a bad command line, and 1 for an input
 * that cannot become terrain. In the failing cases the output path must stay free of any file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "core/heightmap_io.h"
#include "tests/support/cli_process.h"

using namespace quarlen;

namespace {

using test::CliRun;
using test::run_cli;

// A 600 x 500 8-bit mask: a bright ellipse on black.
QString write_mask(const QTemporaryDir& dir, bool painted = true) {
    QImage mask(600, 500, QImage::Format_Grayscale8);
    // A new QImage has uninitialised pixels, so this fill makes the background black, and makes up
    // the whole picture when painted is false.
    mask.fill(0);
    if (painted)
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 600; ++x) {
                // Half axes of 180 and 120 pixels around (300, 250) paint columns 120 to 480 and
                // rows 130 to 370.
                const double dx = (x - 300) / 180.0, dy = (y - 250) / 120.0;
                if (dx * dx + dy * dy <= 1.0) mask.scanLine(y)[x] = 230;
            }
    // The file name matters beyond this helper: the upload line the command prints ends in
    // "mask.png".
    const QString path = dir.filePath(painted ? "mask.png" : "black.png");
    EXPECT_TRUE(mask.save(path));
    return path;
}

}  // namespace

TEST(DrawCli, PatchAndReshuffleWriteTerrainInTheMasksShape) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mask = write_mask(dir);
    const struct {
        const char* command;
        const char* status;
    } cases[] = {
        {"patch", "Patch applied (terrain respects shading)."},
        {"reshuffle", "Reshuffled: randomized heights inside painted shape (undo available)."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.command);
        const QString out = dir.filePath(QString(k.command) + ".png");
        const CliRun run = run_cli({k.command, mask, "-o", out, "--seed", "5"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const QStringList expected = {"Original image mode: L, size: (600, 500)", "Heightmap uploaded: mask.png",
                                      k.status,
                                      "Saved heightmap: " + QFileInfo(out).fileName() + " (1533x1533 16-bit)"};
        EXPECT_EQ(run.lines, expected);

        const Heightmap16 map = read_heightmap_image(out.toStdString(), 1533, 1533, nullptr).heightmap;
        // The mask is stretched to a square, so its centre lands on row and column 766 of 1533.
        // The ellipse begins 130/500 down the picture, near row 399, which leaves row 100 well
        // outside it.
        EXPECT_GT(map(766, 766), 20000);  // the ellipse's centre
        EXPECT_LT(map(100, 766), 200);    // far outside it
        EXPECT_EQ(map(0, 0), 0);

        // The seed makes the run reproducible; another seed gives other noise.
        const QString again = dir.filePath("again.png"), other = dir.filePath("other.png");
        ASSERT_EQ(run_cli({k.command, mask, "-o", again, "--seed", "5"}).exit_code, 0);
        ASSERT_EQ(run_cli({k.command, mask, "-o", other, "--seed", "6"}).exit_code, 0);
        EXPECT_EQ(read_heightmap_image(again.toStdString(), 1533, 1533, nullptr).heightmap, map);
        EXPECT_NE(read_heightmap_image(other.toStdString(), 1533, 1533, nullptr).heightmap, map);
    }
}

TEST(DrawCli, OptionsBeyondTheSlidersAreUsageErrors) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mask = write_mask(dir);
    const QString out = dir.filePath("out.png");
    // The ranges are those of the window's sliders: 1 to 255, 0 to 0.1, and 1 to 100 twice. Most
    // values lie just outside; 2.5 is inside its range but not whole, and "x" is no number.
    const QStringList bad[] = {
        {"--highland-max", "0.5"}, {"--highland-max", "256"}, {"--hill-noise", "0.2"},  {"--hill-noise", "x"},
        {"--edge-fade", "0"},      {"--edge-fade", "2.5"},    {"--beach-width", "101"}, {"--seed", "-1"},
    };
    for (const QStringList& options : bad) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const CliRun run = run_cli(QStringList{"patch", mask, "-o", out} << options);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find("Usage: quarlen-cli patch"), std::string::npos) << run.err;
    }
    EXPECT_EQ(run_cli({"reshuffle", mask}).exit_code, 2);  // no -o
    // The runs share one output path, so a single check at the end covers them together.
    EXPECT_FALSE(QFile::exists(out));
}

TEST(DrawCli, NothingPaintedOrUnreadableFailsWithoutWriting) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString black = write_mask(dir, false);
    const QString out = dir.filePath("out.png");
    for (const char* command : {"patch", "reshuffle"}) {
        SCOPED_TRACE(command);
        const CliRun run = run_cli({command, black, "-o", out});
        EXPECT_EQ(run.exit_code, 1);
        // rfind with position 0 can match at index 0 alone, which makes this a test for the
        // prefix.
        EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
        EXPECT_FALSE(QFile::exists(out));

        const CliRun missing = run_cli({command, dir.filePath("nothing.png"), "-o", out});
        EXPECT_EQ(missing.exit_code, 1);
        EXPECT_EQ(missing.err.rfind("error: ", 0), 0u) << missing.err;
        EXPECT_FALSE(QFile::exists(out));
    }
}
