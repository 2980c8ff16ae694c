// quarlen-cli export: a map for a game engine (Unity, Unreal, Godot or any other), in tiles, with its
// normal map, texture masks and the numbers for the engine's importer.

#include <iostream>
#include <optional>
#include <string>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "core/conversions.h"
#include "core/heightmap_io.h"
#include "engine_export/engine_export.h"
#include "external_terrain_fix/fix_settings.h"

namespace quarlen::cli {
namespace {

engine::Engine engine_option(const ParsedArgs& parsed) {
    const auto name = parsed.get("--engine");
    if (!name) throw UsageError("missing --engine unity|unreal|godot|generic");
    const auto engine = engine::engine_from_name(*name);
    if (!engine) throw UsageError("--engine takes unity, unreal, godot or generic, not '" + *name + "'");
    return *engine;
}

// "--tiles CxR": columns and rows, each in the tile settings' range.
void tiles_option(const ParsedArgs& parsed, engine::ExportSettings& settings) {
    const auto text = parsed.get("--tiles");
    if (!text) return;
    const std::size_t x = text->find_first_of("xX");
    const auto whole = [&](const std::string& part, const SettingSpec& spec) {
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 4)
            throw UsageError("--tiles takes columns x rows such as 2x2, not '" + *text + "'");
        const int n = std::stoi(part);
        if (n < spec.min || n > spec.max)
            throw UsageError("--tiles: " + std::string(spec.label) + " must lie in " + setting_number(spec.min) +
                             " ... " + setting_number(spec.max));
        return n;
    };
    if (x == std::string::npos) throw UsageError("--tiles takes columns x rows such as 2x2, not '" + *text + "'");
    settings.tile_columns = whole(text->substr(0, x), engine::TILE_COLUMNS_SETTING);
    settings.tile_rows = whole(text->substr(x + 1), engine::TILE_ROWS_SETTING);
}

// The settings as given; the size, height range and world size stay 0 where they default to what the
// map says.
engine::ExportSettings given_settings(const ParsedArgs& parsed) {
    engine::ExportSettings settings;
    settings.engine = engine_option(parsed);
    settings.size = parsed.integer_or(engine::EXPORT_SIZE_SETTING, 0);
    tiles_option(parsed, settings);
    settings.height_range_m = parsed.real_or(engine::HEIGHT_RANGE_SETTING, 0.0);
    settings.world_size_km = parsed.real_or(engine::WORLD_SIZE_SETTING, 0.0);
    settings.flip_y = parsed.has("--flip-y");
    settings.normal_map = parsed.has("--normal-map");
    settings.masks = parsed.has("--masks");
    return settings;
}

// Fills in what defaults to the map: the size (the map's own with --keep-size, else the accepted size
// nearest to it), the height range and lowest height (an elevation model's metres, else 0 to 512 m),
// the world size (an elevation model's extent, else one metre between cells).
void settle_defaults(engine::ExportSettings& settings, const HeightmapImport& import, bool keep_size) {
    const int map_size = import.heightmap.cols();
    if (settings.size == 0 && !keep_size) settings.size = engine::nearest_accepted_size(settings.engine, map_size);
    if (settings.height_range_m == 0.0)
        settings.height_range_m = import.elevation ? import.elevation->span_m() : engine::HEIGHT_RANGE_SETTING.initial;
    if (import.elevation) settings.lowest_m = import.elevation->lowest_m;
    if (settings.world_size_km == 0.0 && import.source_cell)
        settings.world_size_km = import.source_cell->x_m * (import.source_width - 1) / 1000.0;
}

// Refuses settings the engine does not take before the map is read, as far as they are known.
void check_settings(engine::ExportSettings settings, const std::string& output) {
    if (settings.size == 0)
        settings.size = engine::accepted_sizes(settings.engine).empty()
                            ? engine::MAX_EXPORT_SIZE
                            : engine::accepted_sizes(settings.engine).back();
    if (settings.height_range_m == 0.0) settings.height_range_m = 1.0;
    try {
        engine::plan_export(settings, settings.size, settings.size, output);
    } catch (const engine::ExportSettingsError& e) {
        throw UsageError(e.what());
    }
}

// The masks of an erosion of IN (erode's --flow, --wear, --deposition), read at the map's size, for the
// texture masks.
struct GivenMasks {
    std::optional<FloatGrid> flow, wear, deposition;
    engine::ErosionMasks pointers() const {
        return {flow ? &*flow : nullptr, wear ? &*wear : nullptr, deposition ? &*deposition : nullptr};
    }
};

GivenMasks read_erosion_masks(const ParsedArgs& parsed, const Heightmap16& map, const LogFn& log) {
    GivenMasks masks;
    const auto read = [&](const char* flag, std::optional<FloatGrid>& grid) {
        const auto path = parsed.get(flag);
        if (!path) return;
        grid = normalize16(read_heightmap_image(*path, map.cols(), map.rows(), log).heightmap);
    };
    read("--flow", masks.flow);
    read("--wear", masks.wear);
    read("--deposition", masks.deposition);
    return masks;
}

int run(const ParsedArgs& parsed) {
    const std::string output = parsed.required("-o");
    const bool keep_size = parsed.has("--keep-size");
    engine::ExportSettings settings = given_settings(parsed);
    // The name and a given size and tiles are checked before the map is read; tiles without a size once
    // the size is known.
    engine::ExportSettings early = settings;
    if (settings.size == 0) early.tile_columns = early.tile_rows = 1;
    check_settings(early, output);
    for (const char* flag : {"--flow", "--wear", "--deposition"})
        if (parsed.has(flag) && !parsed.has("--masks")) throw UsageError(std::string(flag) + " goes with --masks");
    // The names the masks will have, before they are read: any grid stands for a mask that is given.
    const FloatGrid given;
    const engine::ErosionMasks named{parsed.has("--flow") ? &given : nullptr, parsed.has("--wear") ? &given : nullptr,
                                     parsed.has("--deposition") ? &given : nullptr};
    std::vector<Output> outputs;
    for (const std::string& file : engine::export_file_names(settings, output, named))
        outputs.push_back({"-o", file, false, /*named_by_command=*/true});
    check_outputs(outputs);
    const LogFn log = stdout_log();

    const int read_size = keep_size ? KEEP_SIZE : fix::CANVAS_SIZE;
    const HeightmapImport import = read_heightmap_image(parsed.positional[0], read_size, read_size, log);
    settle_defaults(settings, import, keep_size);
    const GivenMasks masks = read_erosion_masks(parsed, import.heightmap, log);
    OutputWriter writer;
    engine::ExportPlan plan;
    try {
        plan = engine::export_for_engine(
            import.heightmap, settings, output, masks.pointers(),
            [&](const std::string& path, const std::function<void()>& write) { writer.write(path, write); });
    } catch (const engine::ExportSettingsError& e) {
        throw UsageError(e.what());
    }
    log(engine::export_summary(settings, plan));
    return 0;
}

OptionSpec size_setting_option() {
    OptionSpec option = setting_option(engine::EXPORT_SIZE_SETTING);
    option.default_text = "the accepted size nearest to the map's (the map's own with --keep-size)";
    return option;
}

OptionSpec defaulted(const SettingSpec& setting, std::string default_text) {
    OptionSpec option = setting_option(setting);
    option.default_text = std::move(default_text);
    return option;
}

}  // namespace

const CommandSpec& export_command() {
    static const CommandSpec command{
        "export",
        "writes the map for a game engine: a size it accepts, in tiles, with a normal map, masks and metadata",
        {"IN"},
        {output_option("The heightmap; its extension names the format: .raw for unity; .png or .r16 for unreal; "
                       ".r16 or .png for godot; .png, .tif, .tiff, .pgm, .r16 or .raw for generic. The other "
                       "files go beside it: <base>_x<X>_y<Y>.<ext> for tiles, <base>_normal.png, "
                       "<base>_slope.png, <base>_height_low|mid|high|top.png, <base>.json."),
         {"--engine", "unity|unreal|godot|generic",
          "The engine: its sizes (unity 33, 65, ... 4097; unreal 127, 253, 505, 1009, 2017, 4033, 8129; godot "
          "and generic any), its format and its normal maps' green axis.",
          nullptr, true},
         size_setting_option(),
         {"--tiles", "CxR",
          "Cuts the map into C x R tiles that share their edge rows and columns; each tile is (size - 1) / C + 1 "
          "samples wide and must be a size the engine accepts. Range: 1 to 16 each; default: 1x1."},
         defaulted(engine::HEIGHT_RANGE_SETTING, "an elevation model's range of heights, else 512"),
         defaulted(engine::WORLD_SIZE_SETTING, "an elevation model's extent, else one metre between samples"),
         switch_option("--flip-y", "Reverses the rows: the picture's bottom row comes first."),
         switch_option("--normal-map",
                       "Also writes a tangent-space normal map of each tile (8-bit RGB PNG) in "
                       "the engine's green-axis convention."),
         switch_option("--masks", "Also writes 8-bit grey weight masks for texturing: slope and four height bands."),
         {"--flow", "F.png", "With --masks: the flow mask of an erosion of IN (erode --flow), written as a mask too."},
         {"--wear", "W.png", "With --masks: the wear mask of an erosion of IN (erode --wear), written as a mask too."},
         {"--deposition", "D.png",
          "With --masks: the deposition mask of an erosion of IN (erode --deposition), written as a mask too."},
         switch_option(
             "--keep-size",
             "Reads IN at its own size instead of 1533 x 1533 first; the map's own size is then the default size.")},
        run,
        "IN is read as the fix tool reads an upload, at 1533 x 1533 unless --keep-size. The numbers to type into the "
        "engine's importer (Unreal's X, Y and Z scale, Unity's terrain width, length and height) are in "
        "<base>.json.\n"};
    return command;
}

}  // namespace quarlen::cli
