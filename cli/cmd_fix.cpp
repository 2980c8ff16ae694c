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

// The settings, the seed and the output names are settled before the input is read, so a bad
// option never waits for the slow fix steps.
int run_fix(const Args& args) {
    const ParsedArgs parsed = parse_args(args, {"-o", "--beach-width", "--max-rock", "--seed", "--comparison"});
    expect_positional(parsed, 1);
    const std::string output = required_option(parsed, "-o");
    fix::FixSettings settings;
    settings.beach_width_pct = real_option(parsed, "--beach-width", fix::BEACH_WIDTH_SETTING.initial,
                                           fix::BEACH_WIDTH_SETTING.min, fix::BEACH_WIDTH_SETTING.max);
    settings.max_rock_pct = static_cast<int>(int_option(
        parsed, "--max-rock", static_cast<long long>(fix::MAX_ROCK_SETTING.initial),
        static_cast<long long>(fix::MAX_ROCK_SETTING.min), static_cast<long long>(fix::MAX_ROCK_SETTING.max)));
    const auto comparison_path = parsed.get("--comparison");
    std::vector<Output> outputs = {{"-o", output}};
    if (comparison_path) outputs.push_back({"--comparison", *comparison_path, /*picture=*/true});
    // Built before the outputs are checked, so a bad --seed is reported ahead of any problem with
    // the files.
    Rng rng = rng_from(parsed);
    check_outputs(outputs);
    const LogFn log = stdout_log();

    const HeightmapImport import = read_heightmap_image(parsed.positional[0], fix::CANVAS_SIZE, fix::CANVAS_SIZE, log);
    Heightmap16 fixed;
    try {
        fixed = fix::run_fix_steps(import.heightmap, settings, rng, log);
    } catch (const std::exception&) {
        // Logged to standard output, then rethrown unchanged so that main prints the cause to
        // standard error. A failed read or write lies outside this block and does not log this
        // line.
        log(fix::messages::FIX_FAILED);
        throw;
    }
    // The fixed map is kept (written) before the comparison image is written, as in the window; the
    // comparison is built and encoded while the map is written.
    OutputWriter writer;
    // Filled while the map is being written and read only afterwards. Both lambdas may run at once
    // and both read the fixed map, so neither may change it.
    std::optional<EncodedPicture> comparison;
    writer.write_while_preparing(
        output, [&] { write_heightmap_file(output, fixed, /*force_png=*/false); },
        [&] {
            if (comparison_path)
                comparison =
                    encode_picture_png(*comparison_path, fix::_build_comparison_preview(import.heightmap, fixed));
        });
    if (comparison) writer.write(comparison->path, [&] { write_encoded_picture(*comparison); });
    // The success lines come last, so they appear only when every requested file has been written.
    log(fix::messages::FIX_APPLIED_STATUS);
    log(fix::messages::FIX_COMPLETE);
    return 0;
}

}  // namespace quarlen::cli
