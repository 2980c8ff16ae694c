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

namespace {

// Reads every option and checks the outputs before the map is opened, so a bad value or output
// ends the command before the reading and masking begin. IN is the one declared input, and
// parse_args rejects a wrong number of inputs, which is why positional[0] needs no test here.
int run(const ParsedArgs& parsed) {
    const std::string output = parsed.required("-o");
    const double alpha = parsed.real(fix::MASK_DARKNESS_SETTING);
    const int radius = parsed.integer(fix::MASK_BLUR_SETTING);
    const auto preview_path = parsed.get("--preview");
    std::vector<Output> outputs = {{"-o", output}};
    if (preview_path) outputs.push_back({"--preview", *preview_path, /*picture=*/true});
    check_outputs(outputs);
    const LogFn log = stdout_log();

    const HeightmapImport import = read_heightmap_image(parsed.positional[0], fix::CANVAS_SIZE, fix::CANVAS_SIZE, log);
    const fix::BlackMaskResult masked = fix::black_mask(import.heightmap, alpha, radius, log);
    // The preview is built and encoded while the map is written.
    OutputWriter writer;
    // Declared outside the lambdas because the second one fills it during write_while_preparing
    // and the write below reads it afterwards. It stays empty when --preview is absent, and that
    // skips the second write.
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
    // Only after write_while_preparing has returned is the picture complete, so it can't be
    // written from inside that call. The closing log line comes last, once the outputs have been
    // written.
    if (preview) writer.write(preview->path, [&] { write_encoded_picture(*preview); });
    log(fix::messages::BLACK_MASK_APPLIED);
    return 0;
}

}  // namespace

// The static is built on the first call and lives until the program ends, so callers may keep the
// reference.
const CommandSpec& black_mask_command() {
    static const CommandSpec command{
        "black-mask",
        "darkens high ground with a blurred mask",
        {"IN"},
        {output_option("The darkened map, in the format its extension names (.png, .tif, .tiff, .pgm, .r16, .raw)."),
         setting_option(fix::MASK_DARKNESS_SETTING),
         setting_option(fix::MASK_BLUR_SETTING),
         {"--preview", "PNG",
          "Also writes the strength preview of the darkened map (full strength, the default beach width), an RGB "
          "PNG."}},
        run};
    return command;
}

}  // namespace quarlen::cli
