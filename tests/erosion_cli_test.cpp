// quarlen-cli erode as a user runs it: the map and the masks it asks for, at the input's own size; bad
// options are usage errors before any work, and a corrupt input fails.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "core/heightmap_io.h"
#include "tests/support/cli_process.h"
#include "tests/support/image_files.h"
#include "tests/support/test_maps.h"

namespace quarlen {
namespace {

using test::CliRun;
using test::run_cli;

// Runs the erode command on a synthetic island of 200 x 200 cells and judges it by its exit code,
// its printed lines and the image files it leaves. The fixture writes that island to a temporary
// folder before each test, and every path a test passes to the command lies in the same folder.
// One test reads the results back and repeats the run with the same seed; the other passes bad
// options and an unreadable input.
class ErodeCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write_heightmap_file(input().toStdString(), test::island_map(200, 0.8, 70.0), true);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString input() const { return path("island.png"); }
    // Deleted with everything in it when the fixture goes, so no test sees another's output files.
    QTemporaryDir dir;
};

TEST_F(ErodeCli, ErodesAtTheInputsSizeAndWritesTheMasksAskedFor) {
    const CliRun run = run_cli({"erode", input(), "-o", path("eroded.tif"), "--keep-size", "--preset", "full", "--seed",
                                "4", "--world-size", "2", "--flow", path("flow.png"), "--wear", path("wear.png")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The second printed line; value() gives an empty string if there is none, so short output
    // fails the check.
    EXPECT_EQ(run.lines.value(1), "Eroding (Full, 100 %)...");
    EXPECT_TRUE(run.lines.last().startsWith("Erosion complete: ")) << run.out;
    // Built with the same arguments as in SetUp, so it stands for the input when the heights are
    // compared.
    const Heightmap16 before = test::island_map(200, 0.8, 70.0);
    const Heightmap16 eroded =
        read_heightmap_image(path("eroded.tif").toStdString(), KEEP_SIZE, KEEP_SIZE, nullptr).heightmap;
    ASSERT_TRUE(eroded.same_shape(200, 200));
    EXPECT_NE(eroded, before);
    for (const char* mask : {"flow.png", "wear.png"}) {
        const Heightmap16 m = read_heightmap_image(path(mask).toStdString(), KEEP_SIZE, KEEP_SIZE, nullptr).heightmap;
        EXPECT_TRUE(m.same_shape(200, 200)) << mask;
        // 65535 is the largest 16-bit value. A mask that stayed all zero would fail here too.
        EXPECT_EQ(*std::max_element(m.begin(), m.end()), 65535) << mask << ": scaled to its largest value";
    }
    EXPECT_FALSE(QFile::exists(path("deposition.png"))) << "not asked for";

    // The same seed gives the same bytes.
    const CliRun again = run_cli({"erode", input(), "-o", path("again.tif"), "--keep-size", "--preset", "full",
                                  "--seed", "4", "--world-size", "2"});
    // This run asks for no masks, so equal heights also show that writing masks leaves the erosion
    // itself unchanged.
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(read_heightmap_image(path("again.tif").toStdString(), KEEP_SIZE, KEEP_SIZE, nullptr).heightmap, eroded);
}

// Usage errors exit 2 before the input is read (it does not exist here), naming the problem; a corrupt
// input exits 1 and writes nothing.
TEST_F(ErodeCli, BadOptionsAreUsageErrorsAndACorruptInputFails) {
    // Each row holds the options added to an otherwise complete command line and a text that the
    // error output must contain.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--preset", "glacial"}, "--preset takes hydraulic, thermal, rivers or full"},
        {{"--strength", "120"}, "--strength must lie in 0 ... 100"},
        {{"--droplets", "2.5"}, "--droplets takes a whole number"},
        {{"--talus-angle", "90"}, "--talus-angle must lie in 5 ... 85"},
        {{"--flow", "flow.jpg"}, "flow.jpg"},
        {{"--glaciers", "1"}, "unknown option --glaciers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QStringList args{"erode", path("missing.png"), "-o", path("out.png")};
        // Puts an image name into the temporary folder, so that nothing could land in the working
        // directory. The full path still ends in flow.jpg, so the expected text matches.
        for (const QString& a : c.args) args << (a.endsWith(".jpg") ? path(a) : a);
        const CliRun run = run_cli(args);
        EXPECT_EQ(run.exit_code, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // The name ends in .png but the content is no image, so the options pass and the failure comes
    // from reading the file.
    test::write_not_an_image(path("notes.png"));
    const CliRun corrupt = run_cli({"erode", path("notes.png"), "-o", path("out.png")});
    EXPECT_EQ(corrupt.exit_code, 1) << corrupt.err;
    // The usage errors above named the same output, so this also shows that none of them left a
    // file.
    EXPECT_FALSE(QFile::exists(path("out.png")));
}

}  // namespace
}  // namespace quarlen
