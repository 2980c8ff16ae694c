#pragma once
// Running the built programs as a user runs them.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace quarlen::test {

// What a finished run of quarlen-cli left behind.
struct CliRun {
    int exit_code = -1;  // -1 when the process did not finish normally
    QStringList lines;   // standard output, one entry per non-empty line
    std::string out;     // standard output as it was printed
    std::string err;     // standard error as it was printed

    std::vector<std::string> out_lines() const;
};

// The quarlen-cli and quarlen programs of this build.
QString cli_path();
QString app_path();

// Runs quarlen-cli with `args` and waits for it (two minutes at most).
CliRun run_cli(const QStringList& args);

}  // namespace quarlen::test
