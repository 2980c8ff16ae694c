// quarlen-cli reshuffle: the draw window's "Reshuffle Terrain" on a painted mask, headless.

#include "cli/commands.h"
#include "cli/draw_command.h"

namespace quarlen::cli {
namespace {

int run(const ParsedArgs& args) {
    return run_draw_command(
        args, [](draw::DrawState& state, const draw::TerrainSettings& s, Rng& rng) { return state.reshuffle(s, rng); });
}

}  // namespace

const CommandSpec& reshuffle_command() {
    static const CommandSpec command{
        "reshuffle", "randomises the heights inside a painted mask (draw window's reshuffle)",
        {"MASK"},    draw_command_options(),
        run,         "MASK is read as the draw window reads an upload, at 800 x 800: its cells are the painting.\n"};
    return command;
}

}  // namespace quarlen::cli
