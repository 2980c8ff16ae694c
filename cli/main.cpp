// quarlen-cli: the windows' computations, headless, for scripts and batch work.

#include <exception>
#include <iostream>
#include <string>

#include "cli/cli_args.h"
#include "cli/commands.h"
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

int run_command(const CommandSpec& command, const Args& args) {
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << help_text(command);
            return 0;
        }
    }
    try {
        return command.run(parse_args(args, command));
    } catch (const UsageError& e) {
        std::cerr << "error: " << e.what() << "\nUsage: quarlen-cli " << usage_line(command) << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    quarlen::keep_freed_memory();
    if (argc < 2) {
        print_overview(std::cerr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        print_overview(std::cout);
        return 0;
    }
    for (const auto command : kCommands)
        if (command().name == name) return run_command(command(), Args(argv + 2, argv + argc));
    std::cerr << "error: unknown command '" << name << "'\n";
    print_overview(std::cerr);
    return 2;
}
