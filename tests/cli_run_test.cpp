// quarlen-cli as a process meets the system: standard output that cannot be written, file names that
// begin with "-", and limits on the memory it may use.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <string>

#include "core/failure_text.h"
#include "core/heightmap_io.h"
#include "tests/support/cli_process.h"
#include "tests/support/test_maps.h"

using namespace quarlen;

namespace {

// What a finished run printed and how it ended.
struct ProcessRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs `program` with its standard output sent to `output_file` (when given), in `working_dir` (when
// given), in this process's environment changed by `env`.
ProcessRun run(const QString& program, const QStringList& args, const QString& output_file = {},
               const QString& working_dir = {}, const std::function<void(QProcessEnvironment&)>& env = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (env) env(environment);
    process.setProcessEnvironment(environment);
    if (!output_file.isEmpty()) process.setStandardOutputFile(output_file);
    if (!working_dir.isEmpty()) process.setWorkingDirectory(working_dir);
    process.start(program, args);
    ProcessRun result;
    if (!process.waitForFinished(120000)) return result;
    if (process.exitStatus() == QProcess::NormalExit) result.exit_code = process.exitCode();
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

class CliRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write_heightmap_file(path("map.png").toStdString(), test::patterned_map(64, 64), false);
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

// Output that does not reach standard output (here a full disk) fails the run: exit 1 and a message
// on standard error, for a command that prints its result, one that logs while it works, and help.
TEST_F(CliRunTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
    const QStringList runs[] = {
        {"info", path("map.png")},
        {"generate", "--seed", "1", "-o", path("out.png")},
        {"--help"},
        {"fix", "--help"},
    };
    for (const QStringList& args : runs) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ProcessRun full = run(test::cli_path(), args, "/dev/full");
        EXPECT_EQ(full.exit_code, 1);
        EXPECT_NE(full.err.find("error: the output could not be written to standard output"), std::string::npos)
            << full.err;
        EXPECT_EQ(run(test::cli_path(), args, "/dev/null").exit_code, 0) << "the same run succeeds with room";
    }
}

// "--" ends the options, so that a file whose name begins with "-" can be named.
TEST_F(CliRunTest, DoubleDashEndsTheOptions) {
    write_heightmap_file(path("-dash.png").toStdString(), test::patterned_map(20, 30), false);
    write_heightmap_file(path("--help").toStdString(), test::patterned_map(20, 30), true);
    const struct {
        QStringList args;
        int exit_code;
        const char* out_part;
    } cases[] = {
        {{"info", "--", "-dash.png"}, 0, "Original image mode: I;16, size: (30, 20)"},
        {{"info", "--", "--help"}, 0, "Original image mode: I;16, size: (30, 20)"},
        {{"black-mask", "-o", "out.png", "--", "-dash.png"}, 0, "Black mask applied"},
        {{"info", "-dash.png"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProcessRun r = run(test::cli_path(), c.args, {}, dir.path());
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.out.find(c.out_part), std::string::npos) << r.out;
    }
    EXPECT_EQ(read_heightmap_image(path("out.png").toStdString(), 30, 20, {}).mode, "I;16");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

// Runs quarlen-cli under an address-space limit (ulimit -v) with `--threads threads` (as many as the
// machine's cores at most).
ProcessRun run_limited(int kilobytes, int threads, const QStringList& args) {
    return run("/bin/sh",
               QStringList{"-c", "ulimit -v " + QString::number(kilobytes) + " && exec \"$0\" \"$@\"", test::cli_path(),
                           "--threads", QString::number(threads)} +
                   args,
               {}, {}, [](QProcessEnvironment& env) { env.remove("MALLOC_ARENA_MAX"); });
}

// A limit that a run fits in on a small machine is met the same way with as many threads as a large
// machine starts; a limit too small for the work says so in words.
TEST_F(CliRunTest, AnAddressSpaceLimitBehavesTheSameOnEveryMachine) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
    for (const int threads : {1, 16, 32}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const ProcessRun fixed =
            run_limited(1 << 20, threads, {"fix", path("map.png"), "--seed", "1", "-o", path("f.png")});
        EXPECT_EQ(fixed.exit_code, 0) << fixed.err;
    }
    const ProcessRun starved = run_limited(40 << 10, 1, {"generate", "--seed", "1", "-o", path("g.png")});
    EXPECT_EQ(starved.exit_code, 1);
    EXPECT_EQ(starved.err, std::string("error: ") + NOT_ENOUGH_MEMORY + "\n");
}

}  // namespace
