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

const Command kCommands[] = {
    {"generate", "generate [--islands N] [--mountains M] [--beach P] [--seed S] -o OUT",
     "procedural islands and mountains, smoothed, beaches eased", run_generate},
    {"fix", "fix IN -o OUT [--beach-width W] [--max-rock R] [--seed S] [--comparison CMP.png]",
     "the fix tool's pipeline; writes the map in the format OUT names and optionally the comparison PNG", run_fix},
    {"black-mask", "black-mask IN -o OUT [--darkness A] [--blur R] [--preview PNG]",
     "darkens high ground with a blurred mask", run_black_mask},
    {"patch", "patch MASK -o OUT [--highland-max H] [--hill-noise N] [--edge-fade E] [--beach-width B] [--seed S]",
     "turns a painted mask into terrain (draw window's patch), saved at 1533 x 1533", run_patch},
    {"reshuffle",
     "reshuffle MASK -o OUT [--highland-max H] [--hill-noise N] [--edge-fade E] [--beach-width B] [--seed S]",
     "randomises the heights inside a painted mask (draw window's reshuffle)", run_reshuffle},
    {"preview", "preview IN -o OUT [--strength K] [--beach-width W]",
     "the strength preview with the beach zone in red, as an RGB PNG", run_preview},
    {"info", "info IN", "reads IN as the fix tool does and prints its mode and import kind", run_info},
    {"render",
     "render IN -o OUT.png --view relief|3d [--width W --height H] [--azimuth DEG] [--altitude DEG] "
     "[--exaggeration Z] [--yaw DEG --pitch DEG --distance D]",
     "draws the map as shaded relief or in 3D, as an RGB PNG", run_render, render_details},
};

void print_overview(std::ostream& out) {
    out << "Usage: quarlen-cli <command> [options]\n\nCommands:\n";
    for (const Command& c : kCommands) out << "  " << c.usage << "\n      " << c.summary << "\n";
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

int run_command(const Command& c, const Args& args) {
    if (asks_for_help(args)) {
        std::cout << "Usage: quarlen-cli " << c.usage << "\n" << c.summary << "\n";
        if (c.details) std::cout << c.details();
        return 0;
    }
    try {
        return c.run(args);
    } catch (const UsageError& e) {
        std::cerr << "error: " << e.what() << "\nUsage: quarlen-cli " << c.usage << "\n";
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
    for (const Command& c : kCommands)
        if (name == c.name) return with_output_written(run_command(c, Args(argv + 2, argv + argc)));
    std::cerr << "error: unknown command '" << name << "'\n";
    print_overview(std::cerr);
    return 2;
}
