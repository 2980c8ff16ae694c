// quarlen-cli erode: the fix tool's "Erode Terrain" on a file, headless: river, droplet and thermal
// erosion by a preset at a strength, with the flow, wear and deposition masks.

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "core/heightmap_io.h"
#include "erosion/erosion.h"
#include "external_terrain_fix/fix_settings.h"

namespace quarlen::cli {
namespace {

using erosion::ErosionParam;

// An absent option gives the default preset, while a value that names no preset is a usage error.
// The message lists the values by hand, as does the option's value text in erode_options, so a new
// preset needs both changed.
erosion::ErosionPreset preset_option(const ParsedArgs& parsed) {
    const auto value = parsed.get(erosion::PRESET_CLI_FLAG);
    if (!value) return erosion::DEFAULT_PRESET;
    if (const auto preset = erosion::preset_from_cli_value(*value)) return *preset;
    throw UsageError(std::string(erosion::PRESET_CLI_FLAG) + " takes hydraulic, thermal, rivers or full, not '" +
                     *value + "'");
}

// Every numeric setting from its option, within its declared range.
erosion::ErosionSettings erosion_settings(const ParsedArgs& parsed) {
    erosion::ErosionSettings settings;
    settings.preset = preset_option(parsed);
    // Counts through the enum by casting, so the ErosionParam values must run without gaps from 0
    // to EROSION_PARAM_COUNT - 1. An integer setting goes through integer(), which refuses a
    // fraction; its int then widens to double, the common type of the two branches.
    for (std::size_t i = 0; i < erosion::EROSION_PARAM_COUNT; ++i) {
        const auto param = static_cast<ErosionParam>(i);
        const SettingSpec& spec = erosion::erosion_spec(param);
        set_setting(settings, param, spec.is_integer() ? parsed.integer(spec) : parsed.real(spec));
    }
    return settings;
}

// The progress of a run on standard error, when that is a terminal: one line written over itself.
erosion::ErosionProgress terminal_progress() {
    erosion::ErosionProgress progress;
    // Without a terminal the progress goes back with no report set, so a redirected standard error
    // isn't filled with carriage returns and partial lines.
    if (!isatty(STDERR_FILENO)) return progress;
    progress.report = [](std::string_view stage, double fraction) {
        // A string_view need not end in a null, so its length is passed as the precision. The cast
        // cuts the percentage down: 0.426 shows as 42 %, and 100 % appears only once the fraction
        // reaches 1, which also ends the line so that later output starts on a fresh one.
        std::fprintf(stderr, "\rEroding (%.*s): %3d %%", static_cast<int>(stage.size()), stage.data(),
                     static_cast<int>(fraction * 100.0));
        if (fraction >= 1.0) std::fputc('\n', stderr);
        std::fflush(stderr);
    };
    return progress;
}

// The options of the masks: each written, when asked for, as a 16-bit grey map in its extension's format.
constexpr struct {
    const char* flag;
    const char* value;
    const char* help;
} MASK_OPTIONS[] = {
    {"--flow", "F.png", "Also writes the flow mask: how much water passes each cell, log-scaled (16-bit grey)."},
    {"--wear", "W.png", "Also writes the wear mask: material removed, the deepest removal brightest (16-bit grey)."},
    {"--deposition", "D.png",
     "Also writes the deposition mask: material laid down, the thickest deposit brightest (16-bit grey)."},
};

// Settles the settings, the generator and the output paths first, since a mistake found after a
// long erosion would waste the whole run. Then it reads IN, erodes it once, and writes the map
// followed by the masks asked for.
int run(const ParsedArgs& parsed) {
    const std::string output = parsed.required("-o");
    const erosion::ErosionSettings settings = erosion_settings(parsed);
    erosion::validate(settings);
    Rng rng = rng_from(parsed);
    std::vector<Output> outputs = {{"-o", output}};
    // Each mask is checked under its own flag together with the map, and only when its option was
    // given.
    for (const auto& mask : MASK_OPTIONS)
        if (const auto path = parsed.get(mask.flag)) outputs.push_back({mask.flag, *path});
    check_outputs(outputs);
    const LogFn log = stdout_log();

    const int size = parsed.has("--keep-size") ? KEEP_SIZE : fix::CANVAS_SIZE;
    const HeightmapImport import = read_heightmap_image(parsed.positional[0], size, size, log);
    const char* preset = erosion::preset_info(settings.preset).name;
    log("Eroding (" + std::string(preset) + ", " + std::to_string(settings.strength_pct) + " %)...");
    const erosion::ErosionResult result = erosion::erode(import.heightmap, settings, rng, terminal_progress());

    OutputWriter writer;
    writer.write(output, [&] { write_heightmap_file(output, result.map, /*force_png=*/false); });
    // Must stay in the order of MASK_OPTIONS, because the loop below uses one index for both:
    // index 1 pairs --wear with result.wear. Reordering just one of them would write a mask under
    // another's name without any error.
    const Heightmap16* masks[] = {&result.flow, &result.wear, &result.deposition};
    for (std::size_t m = 0; m < std::size(MASK_OPTIONS); ++m)
        if (const auto path = parsed.get(MASK_OPTIONS[m].flag))
            writer.write(*path, [&] { write_heightmap_file(*path, *masks[m], /*force_png=*/false); });
    log(erosion::erosion_summary(result));
    return 0;
}

// Declares an option for every parameter that erosion_settings reads. Those that shape the run as
// a whole are placed by hand, and the rest follow from the enum, so a new ErosionParam gets its
// option without a change here.
std::vector<OptionSpec> erode_options() {
    // Joins each preset's value and tooltip into one help text, so the descriptions follow the
    // preset table; the default is appended from DEFAULT_PRESET.
    std::string presets;
    for (const erosion::PresetInfo& p : erosion::EROSION_PRESETS)
        presets += std::string(p.cli_value) + ": " + p.tooltip + " ";
    std::vector<OptionSpec> options = {
        output_option("The eroded map, in the format its extension names (.png, .tif, .tiff, .pgm, .r16, .raw)."),
        {erosion::PRESET_CLI_FLAG, "hydraulic|thermal|rivers|full",
         presets + "Default: " + erosion::preset_info(erosion::DEFAULT_PRESET).cli_value + "."},
        setting_option(erosion::erosion_spec(ErosionParam::strength)),
        seed_option(),
        setting_option(erosion::erosion_spec(ErosionParam::world_size)),
        setting_option(erosion::erosion_spec(ErosionParam::height_range)),
        switch_option("--keep-size", "Erodes IN at its own size instead of 1533 x 1533 (4033 x 4033 and larger work)."),
    };
    for (const auto& mask : MASK_OPTIONS) options.push_back({mask.flag, mask.value, mask.help});
    // The expert parameters, process by process, after the options of the run.
    for (std::size_t i = 0; i < erosion::EROSION_PARAM_COUNT; ++i) {
        const auto param = static_cast<ErosionParam>(i);
        // These three already stand in the list above; without the skip they would appear twice in
        // the usage line and in --help.
        if (param == ErosionParam::strength || param == ErosionParam::world_size || param == ErosionParam::height_range)
            continue;
        options.push_back(setting_option(erosion::erosion_spec(param)));
    }
    return options;
}

}  // namespace

// erode_options runs once, when the first call builds the static command; later calls return the
// same object.
const CommandSpec& erode_command() {
    static const CommandSpec command{
        "erode",
        "river, droplet and thermal erosion by a preset, with flow, wear and deposition masks",
        {"IN"},
        erode_options(),
        run,
        "IN is read as the fix tool reads an upload, at 1533 x 1533 unless --keep-size. The same input, settings and "
        "seed give the same bytes on every machine and thread count. Progress goes to standard error when it is a "
        "terminal.\n"};
    return command;
}

}  // namespace quarlen::cli
