// quarlen-cli patch: the draw window's "Patch Terrain" on a painted mask, headless.

#include "cli/commands.h"
#include "cli/draw_command.h"

namespace quarlen::cli {
namespace {

int run(const ParsedArgs& args) {
    return run_draw_command(
        args, [](draw::DrawState& state, const draw::TerrainSettings& s, Rng& rng) { return state.patch(s, rng); });
}

}  // namespace

const CommandSpec& patch_command() {
    static const CommandSpec command{
        "patch",  "turns a painted mask into terrain (draw window's patch), saved at 1533 x 1533",
        {"MASK"}, draw_command_options(),
        run,      "MASK is read as the draw window reads an upload, at 800 x 800: its cells are the painting.\n"};
    return command;
}

}  // namespace quarlen::cli
