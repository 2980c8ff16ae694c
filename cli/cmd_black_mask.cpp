// quarlen-cli black-mask: the fix tool's "Apply Black Mask" on a file, headless.

#include <optional>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "core/heightmap_io.h"
#include "external_terrain_fix/black_mask.h"
#include "external_terrain_fix/fix_messages.h"
#include "external_terrain_fix/fix_previews.h"
#include "external_terrain_fix/fix_settings.h"

namespace quarlen::cli {

// Options and output names are checked before the input is read, so a mistake there costs no
// computation. The mask is computed once: its map goes to -o and its darkened grid feeds the
// optional preview.
int run_black_mask(const Args& args) {
    const ParsedArgs parsed = parse_args(args, {"-o", "--darkness", "--blur", "--preview"});
    expect_positional(parsed, 1);
    const std::string output = required_option(parsed, "-o");
    const double alpha = real_option(parsed, "--darkness", fix::MASK_DARKNESS_SETTING.initial,
                                     fix::MASK_DARKNESS_SETTING.min, fix::MASK_DARKNESS_SETTING.max);
    const int radius = static_cast<int>(int_option(
        parsed, "--blur", static_cast<long long>(fix::MASK_BLUR_SETTING.initial),
        static_cast<long long>(fix::MASK_BLUR_SETTING.min), static_cast<long long>(fix::MASK_BLUR_SETTING.max)));
    const auto preview_path = parsed.get("--preview");
    std::vector<Output> outputs = {{"-o", output}};
    if (preview_path) outputs.push_back({"--preview", *preview_path, /*picture=*/true});
    // Both names are passed together, so a --preview that names the same file as -o is refused
    // before either is written.
    check_outputs(outputs);
    const LogFn log = stdout_log();

    const HeightmapImport import = read_heightmap_image(parsed.positional[0], fix::CANVAS_SIZE, fix::CANVAS_SIZE, log);
    const fix::BlackMaskResult masked = fix::black_mask(import.heightmap, alpha, radius, log);
    // The preview is built and encoded while the map is written.
    OutputWriter writer;
    // Stays empty without --preview. The preparing lambda fills it, so it may be read only after
    // write_while_preparing has returned and both lambdas have ended.
    std::optional<EncodedPicture> preview;
    writer.write_while_preparing(
        output, [&] { write_heightmap_file(output, masked.map, /*force_png=*/false); },
        [&] {
            // The window shows the darkened grid at full strength with the default beach width.
            if (preview_path)
                preview = encode_picture_png(
                    *preview_path, fix::build_strength_preview(masked.darkened,
                                                               static_cast<int>(fix::PREVIEW_STRENGTH_SETTING.initial),
                                                               fix::BEACH_WIDTH_SETTING.initial));
        });
    // Reached only when the map is written and the preview encoded, since write_while_preparing
    // throws otherwise. Going through the same writer lets a failure here name the map as already
    // written.
    if (preview) writer.write(preview->path, [&] { write_encoded_picture(*preview); });
    log(fix::messages::BLACK_MASK_APPLIED);
    return 0;
}

}  // namespace quarlen::cli
