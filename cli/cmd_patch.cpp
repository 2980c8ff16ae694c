/*
 * Runs a draw window operation on a mask file without the window. run_draw_command reads the
 * options, uploads the mask into a fresh DrawState, applies the operation it is given and saves
 * the result, while run_patch only supplies the lambda that calls patch.
 */
#include <stdexcept>

#include "cli/cli_args.h"
#include "cli/draw_command.h"
#include "cli/outputs.h"

namespace quarlen::cli {
namespace {

// The draw window's terrain sliders and their defaults; values beyond a slider's range are refused.
draw::TerrainSettings terrain_settings(const ParsedArgs& args) {
    // Supplies the fallbacks, so the default values live in TerrainSettings alone and only the
    // ranges are written here.
    const draw::TerrainSettings defaults;
    draw::TerrainSettings s;
    s.highland_max = real_option(args, "--highland-max", defaults.highland_max, 1.0, 255.0);
    s.small_hill_noise = real_option(args, "--hill-noise", defaults.small_hill_noise, 0.0, 0.1);
    s.edge_fade_width = static_cast<int>(int_option(args, "--edge-fade", defaults.edge_fade_width, 1, 100));
    s.beach_width = static_cast<int>(int_option(args, "--beach-width", defaults.beach_width, 1, 100));
    return s;
}

}  // namespace

int run_draw_command(const Args& raw, const DrawOperation& operation) {
    const ParsedArgs args =
        parse_args(raw, {"-o", "--highland-max", "--hill-noise", "--edge-fade", "--beach-width", "--seed"});
    expect_positional(args, 1);
    const std::string mask_path = args.positional[0];
    const std::string out_path = required_option(args, "-o");
    const draw::TerrainSettings settings = terrain_settings(args);
    Rng rng = rng_from(args);
    check_outputs({{"-o", out_path}});

    const LogFn log = stdout_log();
    draw::DrawState state;
    log(state.upload_file(mask_path, log).message);
    const OperationResult result = operation(state, settings, rng);
    log(result.message);
    // The status is logged before this test, so it is seen even when the command fails. Throwing
    // here skips the save, so nothing is written to OUT.
    if (!result.changed) throw std::runtime_error(mask_path + " has no painted cell; nothing written");
    log(state.save(out_path));
    return 0;
}

int run_patch(const Args& args) {
    return run_draw_command(
        args, [](draw::DrawState& state, const draw::TerrainSettings& s, Rng& rng) { return state.patch(s, rng); });
}

}  // namespace quarlen::cli
