#include <iostream>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "core/heightmap_io.h"
#include "terrain_gui/generation.h"

namespace quarlen::cli {

// Reads IN as the fix tool does (at its canvas size) and prints the header line and the import path.
int run_info(const Args& args) {
    const ParsedArgs parsed = parse_args(args, {});
    expect_positional(parsed, 1);
    const int size = generation::CANVAS_SIZE;
    const HeightmapImport imported = read_heightmap_image(parsed.positional[0], size, size, stdout_log());
    std::cout << "kind: " << import_kind_name(imported.kind) << '\n';
    return 0;
}

}  // namespace quarlen::cli
