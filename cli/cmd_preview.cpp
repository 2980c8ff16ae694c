// quarlen-cli preview: the fix tool's strength preview with its red beach zone, at full size.

#include <variant>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "core/heightmap_io.h"
#include "external_terrain_fix/fix_previews.h"
#include "external_terrain_fix/fix_settings.h"

namespace quarlen::cli {

namespace {

int run(const ParsedArgs& parsed) {
    const std::string output = parsed.required("-o");
    const int strength = parsed.integer(fix::PREVIEW_STRENGTH_SETTING);
    const double beach_width = parsed.real(fix::BEACH_WIDTH_SETTING);
    check_outputs({{"-o", output, /*picture=*/true}});
    const LogFn log = stdout_log();

    const HeightmapImport import = read_heightmap_image(parsed.positional[0], fix::CANVAS_SIZE, fix::CANVAS_SIZE, log);
    // The normalised grid of the import, double precision on the 32-bit path, as the window shows it.
    const PreviewImage preview = std::visit(
        [&](const auto& grid) { return fix::build_strength_preview(grid, strength, beach_width); }, import.normalized);
    write_picture_png(output, preview);
    return 0;
}

}  // namespace

const CommandSpec& preview_command() {
    static const CommandSpec command{
        "preview",
        "the strength preview with the beach zone in red, as an RGB PNG",
        {"IN"},
        {output_option("The preview, an RGB PNG (named .png)."), setting_option(fix::PREVIEW_STRENGTH_SETTING),
         setting_option(fix::BEACH_WIDTH_SETTING)},
        run};
    return command;
}

}  // namespace quarlen::cli
