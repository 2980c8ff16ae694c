// quarlen-cli fix: the fix tool's "Fix Heightmap" on a file, headless.

#include <exception>
#include <optional>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "core/heightmap_io.h"
#include "external_terrain_fix/fix_messages.h"
#include "external_terrain_fix/fix_pipeline.h"
#include "external_terrain_fix/fix_previews.h"

namespace quarlen::cli {

namespace {

// Options are read and the output paths checked before the image is opened, so a bad command line
// fails before any heavy work. Failures leave as exceptions; main turns a UsageError into exit
// status 2 and other standard exceptions into 1.
int run(const ParsedArgs& parsed) {
    const std::string output = parsed.required("-o");
    fix::FixSettings settings;
    settings.beach_width_pct = parsed.real(fix::BEACH_WIDTH_SETTING);
    settings.max_rock_pct = parsed.integer(fix::MAX_ROCK_SETTING);
    const auto comparison_path = parsed.get("--comparison");
    std::vector<Output> outputs = {{"-o", output}};
    // Marked as a picture, so check_outputs demands a .png name here, while -o may name any
    // heightmap format.
    if (comparison_path) outputs.push_back({"--comparison", *comparison_path, /*picture=*/true});
    Rng rng = rng_from(parsed);
    check_outputs(outputs);
    const LogFn log = stdout_log();

    const HeightmapImport import = read_heightmap_image(parsed.positional[0], fix::CANVAS_SIZE, fix::CANVAS_SIZE, log);
    Heightmap16 fixed;
    // The fixed failure line goes to the log, then the same exception travels on, so main still
    // prints the cause.
    try {
        fixed = fix::run_fix_steps(import.heightmap, settings, rng, log);
    } catch (const std::exception&) {
        log(fix::messages::FIX_FAILED);
        throw;
    }
    // The fixed map is kept (written) before the comparison image is written, as in the window; the
    // comparison is built and encoded while the map is written.
    OutputWriter writer;
    // Filled by the preparing job below and read only after both jobs have ended; it stays empty
    // without --comparison.
    std::optional<EncodedPicture> comparison;
    writer.write_while_preparing(
        output, [&] { write_heightmap_file(output, fixed, /*force_png=*/false); },
        [&] {
            if (comparison_path)
                comparison =
                    encode_picture_png(*comparison_path, fix::_build_comparison_preview(import.heightmap, fixed));
        });
    // Going through the same writer lets a failure here report that the map is already written.
    if (comparison) writer.write(comparison->path, [&] { write_encoded_picture(*comparison); });
    log(fix::messages::FIX_APPLIED_STATUS);
    log(fix::messages::FIX_COMPLETE);
    return 0;
}

}  // namespace

// main keeps the address of the returned spec, so it has to be a static that outlives the call.
const CommandSpec& fix_command() {
    static const CommandSpec command{
        "fix",
        "the fix tool's pipeline; writes the map in the format OUT names and optionally the comparison PNG",
        {"IN"},
        {output_option("The fixed map, in the format its extension names (.png, .tif, .tiff, .pgm, .r16, .raw)."),
         setting_option(fix::BEACH_WIDTH_SETTING),
         setting_option(fix::MAX_ROCK_SETTING),
         seed_option(),
         {"--comparison", "CMP.png", "Also writes the before/after comparison with its red change strip, an RGB PNG."}},
        run,
        "IN is read as the fix tool reads an upload, at 1533 x 1533.\n"};
    return command;
}

}  // namespace quarlen::cli
