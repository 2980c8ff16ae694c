#pragma once
// What `patch` and `reshuffle` share: options, upload of the mask, one operation, the enlarged save.

#include <functional>
#include <vector>

#include "cli/cli_args.h"
#include "draw_mode/draw_state.h"

namespace quarlen::cli {

// The options of both commands: -o OUT, the draw window's four terrain settings and --seed.
std::vector<OptionSpec> draw_command_options();

// Runs one draw-window operation on MASK and saves the map to OUT at 1533 x 1533, printing the
// import line, the upload line, the operation's status and the save line. A refused operation
// (nothing painted) writes nothing and fails.
using DrawOperation = std::function<OperationResult(draw::DrawState&, const draw::TerrainSettings&, Rng&)>;
int run_draw_command(const ParsedArgs& args, const DrawOperation& operation);

}  // namespace quarlen::cli
