// quarlen-cli: the windows' computations, headless, for scripts and batch work.

#include <cerrno>
#include <exception>
#include <iostream>
#include <string>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "core/atomic_file.h"
#include "core/failure_text.h"
#include "core/process_memory.h"

using namespace quarlen::cli;

namespace {

#define QUARLEN_COMMAND_ENTRY(name) &name##_command,
const CommandSpec& (*const kCommands[])() = {QUARLEN_CLI_COMMANDS(QUARLEN_COMMAND_ENTRY)};
#undef QUARLEN_COMMAND_ENTRY

void print_overview(std::ostream& out) {
    out << "Usage: quarlen-cli <command> [options]\n\nCommands:\n";
    for (const auto command : kCommands)
        out << "  " << usage_line(command()) << "\n      " << command().summary << "\n";
    out << "\nEvery command accepts --help.\n";
}

// Whether the command's arguments ask for its help: --help or -h before any "--" (after it, every
// argument is a file name).
bool asks_for_help(const Args& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// The run's exit status once everything it printed has reached standard output: output that could not
// be written (a full disk, a closed pipe) fails the run, whatever the command returned.
int with_output_written(int status) {
    errno = 0;
    const bool failed_before = !std::cout;
    std::cout.flush();
    if (std::cout) return status;
    std::string cause;
    if (!failed_before && errno != 0) cause = " (" + quarlen::file_error_text(errno) + ")";
    std::cerr << "error: the output could not be written to standard output" << cause << "\n";
    return status != 0 ? status : 1;
}

int run_command(const CommandSpec& command, const Args& args) {
    if (asks_for_help(args)) {
        std::cout << help_text(command);
        return 0;
    }
    try {
        return command.run(parse_args(args, command));
    } catch (const UsageError& e) {
        std::cerr << "error: " << e.what() << "\nUsage: quarlen-cli " << usage_line(command) << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "error: " << quarlen::failure_text(e) << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    quarlen::limit_heap_arenas();
    quarlen::keep_freed_memory();
    if (argc < 2) {
        print_overview(std::cerr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        print_overview(std::cout);
        return with_output_written(0);
    }
    for (const auto command : kCommands)
        if (command().name == name) return with_output_written(run_command(command(), Args(argv + 2, argv + argc)));
    std::cerr << "error: unknown command '" << name << "'\n";
    print_overview(std::cerr);
    return 2;
}
