#pragma once
// Exporting a heightmap for a game engine: resampled to a size the engine accepts, cut into tiles that
// share their edges, written in the engine's format, with a normal map, texture masks and a metadata
// file holding the numbers to type into the engine's importer.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/grid.h"
#include "engine_export/export_settings.h"

namespace quarlen::engine {

// Settings the engine refuses (a size it does not accept, tiles that do not divide the map into sizes
// it accepts, a name in a format it does not import); the message says what it accepts.
class ExportSettingsError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Weight grids from an erosion of the map (0 ... 1, any size: resampled to the export's), each
// exported as a mask when given.
struct ErosionMasks {
    const FloatGrid* flow = nullptr;
    const FloatGrid* wear = nullptr;
    const FloatGrid* deposition = nullptr;
};

// One tile of the export: its place in the grid of tiles and the first sample it covers.
struct TilePlace {
    int x = 0;  // column of tiles, from 0
    int y = 0;  // row of tiles, from 0
    int first_column = 0;
    int first_row = 0;
};

// A set of files, one per tile (one file without tiles), in the order of `ExportPlan::tiles`.
struct TiledFiles {
    std::string name;  // "heightmap", "normal", "slope", "height_low", ..., "flow"
    std::vector<std::string> paths;
};

// What an export makes, worked out from the settings before any sample is computed.
struct ExportPlan {
    int size = 0;         // the whole map
    int tile_width = 0;   // (size - 1) / columns + 1: tiles share their edges
    int tile_height = 0;  // (size - 1) / rows + 1
    double world_m = 0.0;
    double cell_m = 0.0;           // world_m / (size - 1)
    std::vector<TilePlace> tiles;  // row by row
    TiledFiles heightmaps;
    std::vector<TiledFiles> pictures;  // the normal map first, then the masks
    std::string metadata;              // <base>.json

    // Every file, in the order written: the heightmaps, the pictures, the metadata.
    std::vector<std::string> all_files() const;
};

// Checks the settings against the engine for a map of map_rows x map_cols and names every file an
// export to `path` (the heightmap's name, whose extension picks the format) writes:
// <base>.<ext>, or <base>_x<X>_y<Y>.<ext> for each tile; <base>_normal.png; <base>_slope.png,
// <base>_height_low.png, <base>_height_mid.png, <base>_height_high.png, <base>_height_top.png and
// <base>_flow.png, <base>_wear.png, <base>_deposition.png for the erosion masks given (each with the
// tile's _x<X>_y<Y> before .png when tiled); <base>.json. Throws ExportSettingsError.
ExportPlan plan_export(const ExportSettings& settings, int map_rows, int map_cols, const std::string& path,
                       const ErosionMasks& erosion = {});

// The names plan_export gives the files, in the order written, without checking the settings: what a
// caller checks before it knows the map's size.
std::vector<std::string> export_file_names(const ExportSettings& settings, const std::string& path,
                                           const ErosionMasks& erosion = {});

// Writes one file: `write` does it; the caller may wrap it (to keep the names of the files written).
using FileWriter = std::function<void(const std::string& path, const std::function<void()>& write)>;

// Exports the map as plan_export plans it: resampled to the size with resize_lanczos at 16 bits,
// its rows reversed with flip_y, cut into tiles, written in the format of the name's extension, then
// the normal map and masks of the whole map, cut the same way, then the metadata. Every file is
// written atomically through `writer` (by default, straight). Throws ExportSettingsError before
// anything is written, HeightmapFileError when a file cannot be written. Returns the plan carried out.
ExportPlan export_for_engine(const Heightmap16& map, const ExportSettings& settings, const std::string& path,
                             const ErosionMasks& erosion = {}, const FileWriter& writer = {});

// The line that reports a finished export: "Exported for unreal: 2017 x 2017 in 4 tile(s) of 1009 x 1009,
// 5 files; the numbers for the importer are in map.json".
std::string export_summary(const ExportSettings& settings, const ExportPlan& plan);

// The metadata file's text (JSON) for an export of `map` (the whole exported map, after resampling and
// flipping) by `plan`: engine, size, tiles, cell size, height range, lowest and highest heights in
// metres, the files, and the values to give the engine's importer.
std::string export_metadata(const ExportSettings& settings, const ExportPlan& plan, const Heightmap16& map);

}  // namespace quarlen::engine
