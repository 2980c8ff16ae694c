#include <cstdio>
#include <iostream>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "core/heightmap_io.h"
#include "external_terrain_fix/deterrace.h"
#include "terrain_gui/generation.h"

namespace quarlen::cli {

namespace {

std::string metres(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.2f m", value);
    return text;
}

// Reads IN as the fix tool does (at its canvas size, or its own with --keep-size) and prints the header
// line, the import path, an elevation model's heights and cell size, and whether the map has only 8-bit
// steps.
int run(const ParsedArgs& parsed) {
    const int size = parsed.has("--keep-size") ? KEEP_SIZE : generation::CANVAS_SIZE;
    const HeightmapImport imported = read_heightmap_image(parsed.positional[0], size, size, stdout_log());
    std::cout << "kind: " << import_kind_name(imported.kind) << '\n';
    if (imported.elevation)
        std::cout << "heights: " << metres(imported.elevation->lowest_m) << " ... "
                  << metres(imported.elevation->highest_m) << " (range " << metres(imported.elevation->span_m())
                  << ")\n";
    if (imported.source_cell)
        std::cout << "cell size: " << metres(imported.source_cell->x_m) << " x " << metres(imported.source_cell->y_m)
                  << (imported.cell_from_degrees ? " (from degrees)" : "") << '\n';
    // An elevation model is stretched from its own heights: few levels there are a small model, not 8-bit steps.
    if (imported.kind != ImportKind::elevation && fix::level_kind(imported.heightmap) != fix::LevelKind::full16)
        std::cout << "levels: 256 or fewer (8-bit steps; quarlen-cli deterrace smooths them)\n";
    return 0;
}

}  // namespace

const CommandSpec& info_command() {
    static const CommandSpec command{
        "info",
        "reads IN as the fix tool does and prints its mode, import kind, heights in metres and cell size",
        {"IN"},
        {switch_option("--keep-size", "Reads IN at its own size instead of 1533 x 1533.")},
        run};
    return command;
}

}  // namespace quarlen::cli
