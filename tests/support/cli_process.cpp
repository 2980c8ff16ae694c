/*
 * Starts quarlen-cli as a separate process, waits for it, and gathers its exit code and both
 * output streams for the tests to check.
 */
#include "tests/support/cli_process.h"

#include <QProcess>

namespace quarlen::test {

std::vector<std::string> CliRun::out_lines() const {
    std::vector<std::string> result;
    for (const QString& line : lines) result.push_back(line.toStdString());
    return result;
}

QString cli_path() { return QStringLiteral(QUARLEN_CLI_PATH); }
QString app_path() { return QStringLiteral(QUARLEN_APP_PATH); }

CliRun run_cli(const QStringList& args) {
    QProcess process;
    process.start(cli_path(), args);
    CliRun run;
    // False also when the program could not be started. The early return leaves exit_code at -1,
    // and a child still running is killed when process is destroyed.
    if (!process.waitForFinished(120000)) {
        run.err = "quarlen-cli did not finish: " + process.errorString().toStdString();
        return run;
    }
    if (process.exitStatus() == QProcess::NormalExit) run.exit_code = process.exitCode();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    run.out = out.toStdString();
    run.lines = out.split('\n', Qt::SkipEmptyParts);
    run.err = process.readAllStandardError().toStdString();
    return run;
}

}  // namespace quarlen::test
