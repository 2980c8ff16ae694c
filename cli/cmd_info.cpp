#include <iostream>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "core/heightmap_io.h"
#include "terrain_gui/generation.h"

namespace quarlen::cli {

namespace {

// Reads IN as the fix tool does (at its canvas size) and prints the header line and the import path.
int run(const ParsedArgs& parsed) {
    const int size = generation::CANVAS_SIZE;
    const HeightmapImport imported = read_heightmap_image(parsed.positional[0], size, size, stdout_log());
    std::cout << "kind: " << import_kind_name(imported.kind) << '\n';
    return 0;
}

}  // namespace

const CommandSpec& info_command() {
    static const CommandSpec command{
        "info", "reads IN as the fix tool does and prints its mode and import kind", {"IN"}, {}, run};
    return command;
}

}  // namespace quarlen::cli
