// quarlen-cli deterrace: the fix tool's "Smooth 8-bit Steps" on a file: an 8-bit staircase to a smooth
// 16-bit surface that keeps every cell in its 8-bit step.

#include <stdexcept>
#include <string>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "core/heightmap_io.h"
#include "external_terrain_fix/deterrace.h"
#include "external_terrain_fix/fix_settings.h"

namespace quarlen::cli {
namespace {

int run(const ParsedArgs& parsed) {
    const std::string output = parsed.required("-o");
    check_outputs({{"-o", output}});
    const LogFn log = stdout_log();
    const int size = parsed.has("--keep-size") ? KEEP_SIZE : fix::CANVAS_SIZE;
    const Heightmap16 map = read_heightmap_image(parsed.positional[0], size, size, log).heightmap;
    // A map of more than 256 levels has no 8-bit steps: smoothing would only blur what it holds.
    if (fix::level_kind(map) == fix::LevelKind::full16)
        throw std::runtime_error("'" + parsed.positional[0] +
                                 "' has more than 256 levels: it has no 8-bit steps to smooth");
    const Heightmap16 smooth = fix::deterrace(map);
    write_heightmap_file(output, smooth, /*force_png=*/false);
    log("8-bit steps smoothed: " + std::to_string(fix::equal_neighbour_pairs(map)) + " equal neighbour pairs before, " +
        std::to_string(fix::equal_neighbour_pairs(smooth)) + " after.");
    return 0;
}

}  // namespace

const CommandSpec& deterrace_command() {
    static const CommandSpec command{
        "deterrace",
        "turns an 8-bit staircase into a smooth 16-bit surface, every cell kept in its 8-bit step",
        {"IN"},
        {output_option("The smoothed map, in the format its extension names (.png, .tif, .tiff, .pgm, .r16, .raw)."),
         switch_option("--keep-size", "Works at IN's own size instead of 1533 x 1533.")},
        run,
        "IN must have at most 256 levels (an 8-bit image, or one widened to 16 bits); every sample s of OUT keeps "
        "s >> 8 equal to IN's 8-bit value.\n"};
    return command;
}

}  // namespace quarlen::cli
