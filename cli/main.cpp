// quarlen-cli: the windows' computations, headless, for scripts and batch work.

#include <cerrno>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "core/atomic_file.h"
#include "core/failure_text.h"
#include "core/parallel.h"
#include "core/process_memory.h"

using namespace quarlen::cli;

namespace {

#define QUARLEN_COMMAND_ENTRY(name) &name##_command,
const CommandSpec& (*const kCommands[])() = {QUARLEN_CLI_COMMANDS(QUARLEN_COMMAND_ENTRY)};
#undef QUARLEN_COMMAND_ENTRY

constexpr const char* kThreadsHelp =
    "--threads N: run each step on at most N threads (N >= 1; --threads 1 for batches of many runs at\n"
    "once). Without it, each step uses as many threads as its work pays for, never more than the cores\n"
    "the process may use, and fewer when the machine is busy. The output is the same for every N.\n";

void print_overview(std::ostream& out) {
    out << "Usage: quarlen-cli [--threads N] <command> [options]\n\nCommands:\n";
    for (const auto command : kCommands)
        out << "  " << usage_line(command()) << "\n      " << command().summary << "\n";
    out << "\nEvery command accepts --help and --threads N.\n" << kThreadsHelp;
}

const CommandSpec* find_command(const std::string& name) {
    for (const auto command : kCommands)
        if (command().name == name) return &command();
    return nullptr;
}

// Takes "--threads N" (or "--threads=N") out of the arguments, wherever it stands before any "--"
// (after it, every argument is a file name), and returns N; nothing when it is absent. A missing or
// bad value, or the option given twice, is a UsageError.
std::optional<int> take_thread_option(Args& args) {
    std::optional<int> threads;
    for (std::size_t i = 0; i < args.size() && args[i] != "--";) {
        std::string value;
        std::size_t taken = 1;
        if (args[i] == "--threads") {
            if (i + 1 >= args.size()) throw UsageError("option --threads needs a value");
            value = args[i + 1];
            taken = 2;
        } else if (args[i].rfind("--threads=", 0) == 0) {
            value = args[i].substr(10);
        } else {
            ++i;
            continue;
        }
        if (threads) throw UsageError("option --threads given twice");
        threads = quarlen::parse_thread_count(value);
        if (!threads) throw UsageError("--threads takes a whole number from 1 up, not '" + value + "'");
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    }
    return threads;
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
        std::cout << help_text(command) << kThreadsHelp;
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
    // --threads is the one option every command takes: it is taken out here, before the command runs.
    Args all(argv + 1, argv + argc);
    try {
        if (const std::optional<int> threads = take_thread_option(all)) quarlen::set_thread_limit(*threads);
    } catch (const UsageError& e) {
        std::cerr << "error: " << e.what() << "\n";
        if (const CommandSpec* command = all.empty() ? nullptr : find_command(all[0]))
            std::cerr << "Usage: quarlen-cli " << usage_line(*command) << "\n";
        else
            print_overview(std::cerr);
        return 2;
    }
    if (all.empty()) {
        print_overview(std::cerr);
        return 2;
    }
    const std::string& name = all[0];
    if (name == "--help" || name == "-h" || name == "help") {
        print_overview(std::cout);
        return with_output_written(0);
    }
    if (const CommandSpec* command = find_command(name))
        return with_output_written(run_command(*command, Args(all.begin() + 1, all.end())));
    std::cerr << "error: unknown command '" << name << "'\n";
    print_overview(std::cerr);
    return 2;
}
