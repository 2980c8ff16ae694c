// quarlen-cli generate: the generator window's "Generate Procedural", headless.

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "core/heightmap_io.h"
#include "terrain_gui/generation.h"

namespace quarlen::cli {
namespace {

// Prints the lines the generator window logs for one generation and writes the map by OUT's extension.
int run(const ParsedArgs& args) {
    // The slider values come from the same setting specs that generate_command lists as options,
    // so both sides must name the same ones.
    generation::GenerationSettings settings;
    settings.island_nodes = args.integer(generation::ISLAND_NODES_SETTING);
    settings.num_mountains = args.integer(generation::MOUNTAINS_SETTING);
    settings.beach_width = args.integer(generation::BEACH_PCT_SETTING);
    const std::string out = args.required("-o");
    Rng rng = rng_from(args);
    // Checked before generating, so an unusable output path costs no computation.
    check_outputs({{"-o", out}});

    const LogFn log = stdout_log();
    log("Starting procedural generation...");
    const Heightmap16 map = generation::generate_heightmap(settings, rng, log);
    // The false is force_png: the extension of OUT alone picks the format.
    write_heightmap_file(out, map, false);
    // Reached only when the write did not throw, so this line in the log means the map was saved.
    log("Terrain generation complete.");
    return 0;
}

}  // namespace

// The empty input list means the command takes no file; run reads nothing from positional.
const CommandSpec& generate_command() {
    static const CommandSpec command{
        "generate",
        "procedural islands and mountains, smoothed, beaches eased",
        {},
        {setting_option(generation::ISLAND_NODES_SETTING), setting_option(generation::MOUNTAINS_SETTING),
         setting_option(generation::BEACH_PCT_SETTING), seed_option(),
         output_option("The map, in the format its extension names (.png, .tif, .tiff, .pgm, .r16, .raw).")},
        run};
    return command;
}

}  // namespace quarlen::cli
