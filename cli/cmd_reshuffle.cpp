/*
 * Hands DrawState's reshuffle to run_draw_command, which does everything else, from options to
 * saving.
 */
#include "cli/draw_command.h"

namespace quarlen::cli {

int run_reshuffle(const Args& args) {
    return run_draw_command(
        args, [](draw::DrawState& state, const draw::TerrainSettings& s, Rng& rng) { return state.reshuffle(s, rng); });
}

}  // namespace quarlen::cli
