#pragma once
// What an engine export is asked to make, and the declarations of its settings (the dialog's fields,
// quarlen-cli export's options, their ranges, defaults and help come from these).

#include "core/setting_spec.h"
#include "engine_export/engines.h"

namespace quarlen::engine {

struct ExportSettings {
    Engine engine = Engine::generic;
    int size = 0;  // samples along each side of the whole map; 0: the map's own size (a square map)
    int tile_columns = 1;
    int tile_rows = 1;
    double height_range_m = 512.0;  // metres from sample 0 to sample 65535
    double lowest_m = 0.0;          // the height in metres of sample 0
    double world_size_km = 0.0;     // the whole map's width and length; 0: one metre between cells
    bool flip_y = false;            // the rows reversed (the picture's bottom row first)
    bool normal_map = false;
    bool masks = false;
};

inline constexpr SettingSpec EXPORT_SIZE_SETTING{
    "Size",
    MIN_EXPORT_SIZE,
    MAX_EXPORT_SIZE,
    2017,
    SettingType::integer,
    "Samples along each side of the whole exported map; each engine accepts only some sizes.",
    "--size",
    "N"};
inline constexpr SettingSpec TILE_COLUMNS_SETTING{"Tile Columns",
                                                  1,
                                                  16,
                                                  1,
                                                  SettingType::integer,
                                                  "Tiles across the map; neighbouring tiles share their edge column.",
                                                  "--tiles",
                                                  "CxR"};
inline constexpr SettingSpec TILE_ROWS_SETTING{
    "Tile Rows", 1, 16, 1, SettingType::integer, "Tiles down the map; neighbouring tiles share their edge row.",
    nullptr};
inline constexpr SettingSpec HEIGHT_RANGE_SETTING{
    "Height Range (m)",
    1,
    20000,
    512,
    SettingType::real,
    "Metres from the map's lowest possible height (0) to its highest (65535).",
    "--height-range",
    "METRES"};
inline constexpr SettingSpec WORLD_SIZE_SETTING{
    "World Size (km)", 0.001, 10000, 2.016, SettingType::real, "Width and length of the whole map in kilometres.",
    "--world-size",    "KM"};

}  // namespace quarlen::engine
