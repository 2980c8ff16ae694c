#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "core/heightmap_io.h"
#include "terrain_gui/generation.h"

namespace quarlen::cli {

// quarlen-cli generate [--islands N] [--mountains M] [--beach P] [--seed S] -o OUT
// Prints the lines the generator window logs for one generation and writes the map by OUT's extension.
int run_generate(const Args& args) {
    const ParsedArgs parsed = parse_args(args, {"--islands", "--mountains", "--beach", "--seed", "-o"});
    expect_positional(parsed, 0);
    generation::GenerationSettings settings;  // the sliders' defaults
    settings.island_nodes = static_cast<int>(int_option(parsed, "--islands", settings.island_nodes, 1, 250));
    settings.num_mountains = static_cast<int>(int_option(parsed, "--mountains", settings.num_mountains, 0, 10));
    settings.beach_width = static_cast<int>(int_option(parsed, "--beach", settings.beach_width, 0, 20));
    const std::string out = required_option(parsed, "-o");
    Rng rng = rng_from(parsed);
    check_outputs({{"-o", out}});

    const LogFn log = stdout_log();
    log("Starting procedural generation...");
    const Heightmap16 map = generation::generate_heightmap(settings, rng, log);
    write_heightmap_file(out, map, false);
    log("Terrain generation complete.");
    return 0;
}

}  // namespace quarlen::cli
