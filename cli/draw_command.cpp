/*
 * Runs one operation on a painted mask and saves the resulting terrain. The caller passes the
 * operation as a function, and the rest is common to the commands. One DrawState carries the
 * painting from upload through the operation to the save, so those steps must keep their order.
 */
#include "cli/draw_command.h"

#include <stdexcept>

#include "cli/outputs.h"

namespace quarlen::cli {
namespace {

// The draw window's terrain sliders, with their defaults; values beyond a slider's range are refused.
draw::TerrainSettings terrain_settings(const ParsedArgs& args) {
    draw::TerrainSettings s;
    s.highland_max = args.real(draw::HIGHLAND_MAX_SETTING);
    s.small_hill_noise = args.real(draw::SMALL_HILL_NOISE_SETTING);
    s.edge_fade_width = args.integer(draw::EDGE_FADE_WIDTH_SETTING);
    s.beach_width = args.integer(draw::TERRAIN_BEACH_WIDTH_SETTING);
    return s;
}

}  // namespace

std::vector<OptionSpec> draw_command_options() {
    return {output_option("The map, enlarged to 1533 x 1533, in the format its extension names (.png, .tif, .tiff, "
                          ".pgm, .r16, .raw)."),
            setting_option(draw::HIGHLAND_MAX_SETTING),
            setting_option(draw::SMALL_HILL_NOISE_SETTING),
            setting_option(draw::EDGE_FADE_WIDTH_SETTING),
            setting_option(draw::TERRAIN_BEACH_WIDTH_SETTING),
            seed_option()};
}

int run_draw_command(const ParsedArgs& args, const DrawOperation& operation) {
    const std::string mask_path = args.positional[0];
    const std::string out_path = args.required("-o");
    const draw::TerrainSettings settings = terrain_settings(args);
    Rng rng = rng_from(args);
    // An unusable OUT is refused before the mask is loaded.
    check_outputs({{"-o", out_path}});

    const LogFn log = stdout_log();
    draw::DrawState state;
    log(state.upload_file(mask_path, log).message);
    const OperationResult result = operation(state, settings, rng);
    log(result.message);
    // Thrown after the status line is printed and before the save, so an existing OUT stays as it
    // was and main exits with 1.
    if (!result.changed) throw std::runtime_error(mask_path + " has no painted cell; nothing written");
    log(state.save(out_path));
    return 0;
}

}  // namespace quarlen::cli
