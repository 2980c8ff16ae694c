// quarlen-cli render, run as a user runs it.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <string>

#include "core/heightmap_io.h"
#include "tests/support/cli_process.h"
#include "tests/support/image_files.h"
#include "tests/support/test_maps.h"

using namespace quarlen;

namespace {

using test::CliRun;
using test::run_cli;

// Drives the built command-line program through files on disk. One temporary directory and one
// input map serve the whole suite, and what a test writes there stays until the last test has run.
// Output names therefore matter: never.png and never.jpg must not be written by any test, or the
// checks for their absence would fail.
class RenderCli : public ::testing::Test {
protected:
    // Runs once before the first test. The directory has to be made first, since path()
    // dereferences dir_.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        write_heightmap_file(path("island.png"), test::island_map(1533, 0.5, 600), true);
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the directory from disk with the files in it.
        delete dir_;
        dir_ = nullptr;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so a missing program shows up as
    // this one assertion and not as a string of odd exit codes.
    void SetUp() override { ASSERT_TRUE(QFile::exists(test::cli_path())); }
    // Static, like dir_, because SetUpTestSuite has no fixture object to call it on. Valid only
    // between the suite's set-up and tear-down.
    static std::string path(const char* name) { return dir_->filePath(name).toStdString(); }
    static QString qpath(const char* name) { return dir_->filePath(name); }

    static QTemporaryDir* dir_;
};
QTemporaryDir* RenderCli::dir_ = nullptr;

}  // namespace

TEST_F(RenderCli, ReliefKeepsTheMapsSizeUnlessASizeIsGiven) {
    const QString in = qpath("island.png");
    CliRun run = run_cli({"render", in, "-o", qpath("relief.png"), "--view", "relief"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Compares the whole of standard output, so an extra line fails as well. The mode shows that
    // the 16-bit samples were recognised on reading.
    EXPECT_EQ(run.out_lines(), std::vector<std::string>{"Original image mode: I;16, size: (1533, 1533)"});
    const QImage relief(qpath("relief.png"));
    EXPECT_EQ(relief.size(), QSize(1533, 1533));
    EXPECT_FALSE(relief.hasAlphaChannel());
    // The input is a grey image of the same size, so the size check alone would also accept a
    // plain copy of it. Colour rules that out.
    EXPECT_FALSE(relief.isGrayscale());

    // A square map drawn at 300 x 200 shows that the size asked for is taken as given, without
    // keeping the map's proportions.
    run = run_cli({"render", in, "-o", qpath("small.png"), "--view", "relief", "--width", "300", "--height", "200",
                   "--azimuth", "90", "--altitude", "30", "--exaggeration", "5"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(QImage(qpath("small.png")).size(), QSize(300, 200));
}

TEST_F(RenderCli, ThreeDDefaultsTo1280By720AndTakesTheCamera) {
    const QString in = qpath("island.png");
    ASSERT_EQ(run_cli({"render", in, "-o", qpath("3d.png"), "--view", "3d"}).exit_code, 0);
    const QImage view(qpath("3d.png"));
    EXPECT_EQ(view.size(), QSize(1280, 720));
    // The value -90 follows --yaw as an argument of its own and has to be read as a number, not as
    // another option.
    const CliRun turned = run_cli({"render", in, "-o", qpath("3d_turned.png"), "--view", "3d", "--width", "640",
                                   "--height", "360", "--yaw", "-90", "--pitch", "60", "--distance", "2"});
    ASSERT_EQ(turned.exit_code, 0) << turned.err;
    EXPECT_EQ(QImage(qpath("3d_turned.png")).size(), QSize(640, 360));
}

TEST_F(RenderCli, SameInputAndOptionsGiveTheSameBytes) {
    const QString in = qpath("island.png");
    for (const char* view : {"relief", "3d"}) {
        SCOPED_TRACE(view);
        // Holds everything but the output. Each run appends -o to a copy, because << on the list
        // itself would carry a.png into the second command.
        const QStringList common = {"render", in, "--view", view, "--width", "400", "--height", "300"};
        ASSERT_EQ(run_cli(QStringList(common) << "-o" << qpath("a.png")).exit_code, 0);
        ASSERT_EQ(run_cli(QStringList(common) << "-o" << qpath("b.png")).exit_code, 0);
        // Comparing files rather than decoded pixels covers the PNG encoding too. The 3d pass
        // writes to the two paths the relief pass has already filled, so render must accept an
        // output that exists.
        EXPECT_EQ(test::read_file(qpath("a.png")), test::read_file(qpath("b.png")));
    }
}

TEST_F(RenderCli, UsageErrorsExitWithTwoAndWriteNothing) {
    const QString in = qpath("island.png"), out = qpath("never.png");
    // Each list is otherwise complete, so that the refusal comes from the rule under test. Width
    // 0, for example, is given with a height, because a width alone is already refused.
    const QStringList cases[] = {
        {"render", in, "-o", out},                                        // no view
        {"render", in, "-o", out, "--view", "side"},                      // unknown view
        {"render", "-o", out, "--view", "relief"},                        // no input
        {"render", in, "--view", "relief"},                               // no output
        {"render", in, "-o", qpath("never.jpg"), "--view", "relief"},     // not a PNG
        {"render", in, "-o", qpath("never"), "--view", "3d"},             // no extension
        {"render", in, "-o", out, "--view", "relief", "--width", "300"},  // width without height
        {"render", in, "-o", out, "--view", "3d", "--height", "300"},     // height without width
        {"render", in, "-o", out, "--view", "3d", "--width", "0", "--height", "10"},
        {"render", in, "-o", out, "--view", "3d", "--width", "5000", "--height", "10"},
        {"render", in, "-o", out, "--view", "3d", "--width", "12.5", "--height", "10"},
        {"render", in, "-o", out, "--view", "relief", "--azimuth", "361"},
        {"render", in, "-o", out, "--view", "relief", "--altitude", "0"},
        {"render", in, "-o", out, "--view", "relief", "--altitude", "91"},
        {"render", in, "-o", out, "--view", "relief", "--exaggeration", "-1"},
        {"render", in, "-o", out, "--view", "relief", "--exaggeration", "tall"},
        {"render", in, "-o", out, "--view", "relief", "--yaw", "10"},  // camera options are for 3d
        {"render", in, "-o", out, "--view", "relief", "--distance", "2"},
        {"render", in, "-o", out, "--view", "3d", "--pitch", "90"},
        {"render", in, "-o", out, "--view", "3d", "--pitch", "2"},
        {"render", in, "-o", out, "--view", "3d", "--distance", "0"},
        {"render", in, "-o", out, "--view", "3d", "--yaw", "400"},
        {"render", in, "-o", out, "--view", "3d", "--seed", "1"},  // not an option of render
    };
    for (const QStringList& args : cases) {
        const CliRun run = run_cli(args);
        // Code 2 means the command itself was wrong. A well-formed command that fails on its input
        // gives 1, as the test of the missing file shows.
        EXPECT_EQ(run.exit_code, 2) << args.join(' ').toStdString();
        // rfind with position 0 can match only at the very start, so this is a "starts with" test.
        // It gives npos, not 0, when the message begins otherwise.
        EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Usage: quarlen-cli render"), std::string::npos) << args.join(' ').toStdString();
    }
    // Checked once after the loop, which covers all the cases that name this path, but a failure
    // here doesn't tell which of them wrote it.
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(qpath("never.jpg")));
}

TEST_F(RenderCli, UnreadableInputFailsWithOne) {
    // The arguments are all valid, so this gets past the usage checks and fails on opening the
    // input.
    const CliRun run = run_cli({"render", qpath("missing.png"), "-o", qpath("never.png"), "--view", "relief"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    // A failed run must not leave an empty or partial picture behind.
    EXPECT_FALSE(QFile::exists(qpath("never.png")));
}

TEST_F(RenderCli, HelpExplainsEveryOption) {
    // Help has to work without the input, output and view that render otherwise insists on, and
    // its text goes to standard output, not to the error stream.
    const CliRun run = run_cli({"render", "--help"});
    ASSERT_EQ(run.exit_code, 0);
    for (const char* option : {"-o OUT.png", "--view relief|3d", "--width W", "--height H", "--azimuth DEG",
                               "--altitude DEG", "--exaggeration Z", "--yaw DEG", "--pitch DEG", "--distance D"}) {
        // Each option starts a line of its own in the explanations, after the usage line.
        EXPECT_NE(run.out.find(std::string("\n  ") + option), std::string::npos) << option;
    }
}
