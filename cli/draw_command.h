#pragma once
// What `patch` and `reshuffle` share: options, upload of the mask, one operation, the enlarged save.

#include <functional>
#include <string>

#include "cli/commands.h"
#include "draw_mode/draw_state.h"

namespace quarlen::cli {

// Runs one draw-window operation on MASK and saves the map to OUT at 1533 x 1533, printing the
// import line, the upload line, the operation's status and the save line. A refused operation
// (nothing painted) writes nothing and fails.
using DrawOperation = std::function<OperationResult(draw::DrawState&, const draw::TerrainSettings&, Rng&)>;
int run_draw_command(const Args& args, const DrawOperation& operation);

}  // namespace quarlen::cli
