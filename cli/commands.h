#pragma once
// The quarlen-cli subcommands. Each takes the arguments after its name and returns the exit code;
// it throws UsageError for bad usage and any other exception for a failure.

#include <string>
#include <vector>

namespace quarlen::cli {

using Args = std::vector<std::string>;

struct Command {
    const char* name;
    const char* usage;    // the usage line after "quarlen-cli "
    const char* summary;  // one line for --help
    int (*run)(const Args& args);
    std::string (*details)() = nullptr;  // what each option does, printed after the summary by --help
};

int run_generate(const Args& args);
int run_info(const Args& args);
int run_fix(const Args& args);
int run_black_mask(const Args& args);
int run_preview(const Args& args);
int run_patch(const Args& args);
int run_reshuffle(const Args& args);
int run_render(const Args& args);
std::string render_details();

}  // namespace quarlen::cli
