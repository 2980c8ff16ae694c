// quarlen-cli's rules for the files it writes: maps in the format their extension names, pictures
// only as .png, no two outputs on one file, every output folder checked before any work, and a
// failure after a successful write that names what was written.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/heightmap_io.h"
#include "tests/support/cli_process.h"
#include "tests/support/image_files.h"
#include "tests/support/test_maps.h"

using namespace quarlen;

namespace {

using test::CliRun;
using test::run_cli;

// The tests share one temporary folder, filled once with inputs that they only read. Outputs land
// in the same folder and stay until the suite ends, so a new test needs output names of its own: a
// test that left m.png behind, for instance, would break the check that rejected commands write
// nothing.
class CliOutputs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        write_heightmap_file(path("in.png").toStdString(), test::island_map(1533, 0.6, 400), false);
        Heightmap16 mask(500, 600, 0);
        // Rows 150 to 349 and columns 200 to 399 form a 200 x 200 square of 230 * 256 = 58880 on a
        // zero background, which still fits a 16-bit sample.
        for (int y = 150; y < 350; ++y)
            for (int x = 200; x < 400; ++x) mask(y, x) = 230 * 256;
        write_heightmap_file(path("mask.png").toStdString(), mask, false);
        // A folder with a valid picture extension gets past the check on names, so only a look at
        // the disk can refuse it as an output.
        QDir(dir_->path()).mkdir("folder.png");
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the folder and everything in it, so nothing may
        // still be mounted inside by then.
        delete dir_;
        dir_ = nullptr;
    }
    static QString path(const QString& name) { return dir_->filePath(name); }

    static QTemporaryDir* dir_;
};
QTemporaryDir* CliOutputs::dir_ = nullptr;

// A file that cannot be opened gives an empty array, so the comparison with the expected magic
// fails.
QByteArray first_bytes(const QString& file, int count) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.read(count) : QByteArray();
}

TEST_F(CliOutputs, NamesAreCheckedBeforeAnyWork) {
    const QString in = path("in.png"), mask = path("mask.png");
    // Exit code 2 stands for names wrong in themselves, 1 for names the file system refuses. The
    // long names count their extension: 252 + 4 = 256 bytes, one more than the usual limit of 255.
    const struct {
        QStringList args;
        int exit_code;
        const char* message_part;
    } cases[] = {
        {{"generate", "-o", path("m.jpg")}, 2, ".jpg files cannot hold 16-bit grey samples"},
        {{"generate", "-o", path("m")}, 2, "no extension"},
        {{"fix", in, "-o", path("m.bmp")}, 2, ".bmp files cannot hold 16-bit grey samples"},
        {{"black-mask", in, "-o", path("m.xyz")}, 2, ".xyz names no image format"},
        {{"patch", mask, "-o", path("m.jpeg")}, 2, "cannot hold 16-bit grey samples"},
        {{"preview", in, "-o", path("p.jpg")}, 2, "pictures are written as PNG"},
        {{"fix", in, "-o", path("m.png"), "--comparison", path("c.jpg")}, 2, "pictures are written as PNG"},
        {{"black-mask", in, "-o", path("m.png"), "--preview", path("p.bmp")}, 2, "pictures are written as PNG"},
        {{"fix", in, "-o", path("m.png"), "--comparison", path("m.png")}, 2, "-o and --comparison name the same file"},
        {{"black-mask", in, "-o", path("m.png"), "--preview", path("folder.png/../m.png")},
         2,
         "-o and --preview name the same file"},
        {{"fix", in, "-o", path("m.png"), "--comparison", path("missing/c.png")}, 1, "does not exist"},
        {{"reshuffle", mask, "-o", path("missing/m.png")}, 1, "does not exist"},
        {{"generate", "-o", path("folder.png")}, 1, "is a folder"},
        {{"preview", in, "-o", dir_->path()}, 1, "is a folder"},
        {{"generate", "-o", path(QString(252, 'n') + ".png")}, 1, "the file name is too long (256 bytes"},
        {{"fix", in, "-o", path("m.png"), "--comparison", path(QString(300, 'c') + ".png")},
         1,
         "the file name is too long (304 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = run_cli(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        // rfind with position 0 can match only at the start, so "error: " must open the error
        // output.
        EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;  // nothing read, nothing computed
    }
    // Several rejected commands paired a good m.png with a bad second output; none of them may
    // have written the good one first.
    EXPECT_FALSE(QFile::exists(path("m.png")));
}

TEST_F(CliOutputs, MapsAreWrittenInTheFormatTheirNameSays) {
    const struct {
        QStringList args;
        const char* output;
        // placeholder
        QByteArray magic;
    } cases[] = {
        {{"generate", "--seed", "1"}, "g.TIF", QByteArray("II*\0", 4)},
        {{"fix", path("in.png"), "--seed", "1"}, "f.pgm", QByteArray("P5\n")},
        {{"black-mask", path("in.png")}, "b.png", QByteArray("\x89PNG", 4)},
        {{"patch", path("mask.png"), "--seed", "1"}, "p.tiff", QByteArray("II*\0", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const QString out = path(c.output);
        const CliRun run = run_cli(QStringList(c.args) << "-o" << out);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(first_bytes(out, int(c.magic.size())), c.magic);
        const HeightmapImport back = read_heightmap_image(out.toStdString(), 1533, 1533, {});
        EXPECT_EQ(back.mode, "I;16");
        EXPECT_EQ(back.source_width, 1533);
    }
    // A headerless .r16 holds exactly the samples.
    ASSERT_EQ(run_cli({"black-mask", path("in.png"), "-o", path("b.r16")}).exit_code, 0);
    EXPECT_EQ(QFileInfo(path("b.r16")).size(), 2LL * 1533 * 1533);
    EXPECT_EQ(read_heightmap_image(path("b.r16").toStdString(), 1533, 1533, {}).heightmap,
              read_heightmap_image(path("b.png").toStdString(), 1533, 1533, {}).heightmap);
}

// The map fits on a small disk, the comparison after it does not: the run says which file it wrote,
// keeps it, and does not report that the fix failed.
TEST_F(CliOutputs, AFailureAfterAWriteNamesTheFilesWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QStringList fix = {"fix", path("in.png"), "--seed", "2"};
    ASSERT_EQ(run_cli(QStringList(fix) << "-o" << path("alone.png")).exit_code, 0);
    const qint64 map_bytes = QFileInfo(path("alone.png")).size();

    ASSERT_TRUE(QDir(dir_->path()).mkdir("small_disk"));
    const QByteArray mount_point = path("small_disk").toLocal8Bit();
    const std::string size = "size=" + std::to_string(map_bytes + 64 * 1024);
    if (mount("tmpfs", mount_point.constData(), "tmpfs", 0, size.c_str()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::unique_ptr<const char, int (*)(const char*)> unmount(mount_point.constData(), umount);

    const QString map = path("small_disk/map.png"), comparison = path("small_disk/cmp.png");
    const CliRun run = run_cli(QStringList(fix) << "-o" << map << "--comparison" << comparison);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("Cannot save '" + comparison.toStdString() + "': no space left on device"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("(already written: '" + map.toStdString() + "')"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Fix failed"), std::string::npos) << run.out;
    EXPECT_EQ(test::read_file(map), test::read_file(path("alone.png")));
    EXPECT_EQ(QDir(path("small_disk")).entryList(QDir::Files | QDir::Hidden), QStringList{"map.png"});
}

}  // namespace
