#pragma once
// Procedural generation: cone-shaped islands and mountains stamped at random onto an empty grid,
// normalised, smoothed into rounded land, beaches eased, a thin border cleared.

#include "core/grid.h"
#include "core/log.h"
#include "core/rng.h"
#include "core/setting_spec.h"

namespace quarlen::generation {

constexpr int CANVAS_SIZE = 1533;                 // width and height of every generated map
constexpr int OUTER_BORDER_PX = 3;                // width of the border cleared to 0, in cells
constexpr int MIN_BORDER = OUTER_BORDER_PX + 10;  // cells kept between the grid edge and a feature's disc

// Features, in raw height units (the 0 ... 65535 scale).
constexpr int ISLAND_MIN_RADIUS = 50;
constexpr int ISLAND_MAX_RADIUS = 150;
constexpr double ISLAND_HEIGHT = 20000.0;
constexpr int MOUNTAIN_MIN_RADIUS = 20;
constexpr int MOUNTAIN_MAX_RADIUS = 50;
constexpr int MOUNTAIN_MIN_HEIGHT = 15000;
constexpr int MOUNTAIN_MAX_HEIGHT = 30000;

// Smoothing and beach easing, on the normalised scale. Where one of these meets the single-precision
// work grid it is applied at single precision; NOISE_SCALE scales the double-precision noise field.
constexpr double ISLAND_BASE = 0.05;        // water/land threshold, and the height beaches ease to
constexpr double ISLAND_SMOOTHNESS = 25.0;  // sigma of the map-wide blur
constexpr double PEAK_SMOOTH_SIGMA = 5.0;   // sigma of the blur that softens the highest ground
constexpr double NOISE_SCALE = 0.01;        // amplitude of the fine noise

// The generator window's four slider settings; the three a generation reads are also the options of the
// generate command.
inline constexpr SettingSpec ISLAND_NODES_SETTING{
    "Island nodes", 1, 250, 5, SettingType::integer, "How many islands Generate Procedural places.", "--islands", "N"};
inline constexpr SettingSpec MOUNTAINS_SETTING{
    "Mountains", 0, 10, 3, SettingType::integer, "How many mountains Generate Procedural places.", "--mountains", "M"};
inline constexpr SettingSpec LAND_PCT_SETTING{
    "Land %", 0, 115, 30, SettingType::integer, "Shown for reference: no step of the generation reads it."};
inline constexpr SettingSpec BEACH_PCT_SETTING{
    "Beach %",
    0,
    20,
    10,
    SettingType::integer,
    "Width of the beaches eased along the coasts, in percent of the map's side.",
    "--beach",
    "P"};

struct GenerationSettings {
    int island_nodes = static_cast<int>(ISLAND_NODES_SETTING.initial);  // taken as at least 1
    int num_mountains = static_cast<int>(MOUNTAINS_SETTING.initial);    // taken as at least 0
    int beach_width = static_cast<int>(BEACH_PCT_SETTING.initial);      // percent of the map's smaller side
};

// Adds a cone of the given height at (cx, cy) to the accumulation grid: every cell at distance
// dist < radius (strict) from the centre gets (1 - dist / radius) * height added, the term in double
// precision and the new sum rounded to single precision. Cells outside the grid are skipped.
void add_cone(FloatGrid& grid, int cx, int cy, int radius, double height);

// Stamps the islands and mountains (logging "Island {i} added (r={r})" and "Mountain {i} added (h={h})"),
// clips the sum to [0, 65535] and divides it by 65535: the normalised grid before smoothing.
// The grid is size x size; a size too small for a drawn radius throws std::invalid_argument.
FloatGrid place_features(int island_count, int mountain_count, Rng& rng, const LogFn& log, int size = CANVAS_SIZE);

// The width of the beach in cells for a beach percentage: max(1, int(percent / 100 * min(rows, cols))).
int beach_px_for(int beach_width, int rows, int cols);

// Eases the land near the water towards ISLAND_BASE (in place): land is arr > ISLAND_BASE; every land
// cell at a distance 0 < dist <= beach_px from the nearest water cell of the grid becomes
// base + (v - base) * 0.5 * (1 - cos(pi * dist / beach_px)), in single precision. A grid without water
// or without land is left unchanged.
void ease_beaches(FloatGrid& arr, int beach_px);

// Sets the outer OUTER_BORDER_PX rows and columns on every side to 0.
void clear_border(FloatGrid& arr);

// Smoothing, peak softening, noise, beach easing and border clearing of a normalised grid
// (logs "Smoothing terrain..."); returns the finished map. The grid is taken by value and released once
// it is blurred, so a caller that moves it in holds one grid less through the later steps.
Heightmap16 _internal_fix_and_smooth(FloatGrid normalized, int beach_width, Rng& rng, const LogFn& log);

// place_features then _internal_fix_and_smooth: the map a generation delivers.
Heightmap16 generate_heightmap(const GenerationSettings& settings, Rng& rng, const LogFn& log);

// Makes the grid storage of one generation of a size x size map, and of its preview, ready ahead of it
// (reserve_grid_storage), so that a window's first generation does not wait for fresh memory.
void reserve_generation_storage(int size = CANVAS_SIZE);

// The grey preview of a generated map, grey_preview(normalize16(map)): built by the job after it has
// handed over the map, as a separate step so that a failure here leaves the stored map in place.
PreviewImage generation_preview(const Heightmap16& map);

}  // namespace quarlen::generation
