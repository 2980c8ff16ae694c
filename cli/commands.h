#pragma once
// The quarlen-cli commands. Each command's file (cmd_<name>.cpp) declares it: `<name>_command()` returns
// its CommandSpec (inputs, options, what runs it).

#include "cli/cli_args.h"

// Every command, in the order the overview lists them. A new command is its own file and one line here.
#define QUARLEN_CLI_COMMANDS(X) \
    X(generate)                 \
    X(fix)                      \
    X(black_mask)               \
    X(patch)                    \
    X(reshuffle)                \
    X(preview)                  \
    X(info)                     \
    X(render)                   \
    X(export)                   \
    X(deterrace)                \
    X(erode)

namespace quarlen::cli {

#define QUARLEN_DECLARE_COMMAND(name) const CommandSpec& name##_command();
QUARLEN_CLI_COMMANDS(QUARLEN_DECLARE_COMMAND)
#undef QUARLEN_DECLARE_COMMAND

}  // namespace quarlen::cli
