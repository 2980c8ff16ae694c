// quarlen-cli preview: the fix tool's strength preview with its red beach zone, at full size.

#include <variant>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "core/heightmap_io.h"
#include "external_terrain_fix/fix_previews.h"
#include "external_terrain_fix/fix_settings.h"

namespace quarlen::cli {

int run_preview(const Args& args) {
    const ParsedArgs parsed = parse_args(args, {"-o", "--strength", "--beach-width"});
    expect_positional(parsed, 1);
    const std::string output = required_option(parsed, "-o");
    const int strength =
        static_cast<int>(int_option(parsed, "--strength", static_cast<long long>(fix::PREVIEW_STRENGTH_SETTING.initial),
                                    static_cast<long long>(fix::PREVIEW_STRENGTH_SETTING.min),
                                    static_cast<long long>(fix::PREVIEW_STRENGTH_SETTING.max)));
    const double beach_width = real_option(parsed, "--beach-width", fix::BEACH_WIDTH_SETTING.initial,
                                           fix::BEACH_WIDTH_SETTING.min, fix::BEACH_WIDTH_SETTING.max);
    check_outputs({{"-o", output, /*picture=*/true}});
    const LogFn log = stdout_log();

    const HeightmapImport import = read_heightmap_image(parsed.positional[0], fix::CANVAS_SIZE, fix::CANVAS_SIZE, log);
    // The normalised grid of the import, double precision on the 32-bit path, as the window shows it.
    const PreviewImage preview = std::visit(
        [&](const auto& grid) { return fix::build_strength_preview(grid, strength, beach_width); }, import.normalized);
    write_picture_png(output, preview);
    return 0;
}

}  // namespace quarlen::cli
