#pragma once
// Smooth terrain from a painted intensity grid: painted cells become land raised in proportion to
// their intensity, roughened by a little blurred noise; the water along the coast gets a low rim;
// a strong blur, a feathered coast and a fade towards the raster's edges finish it.

#include "core/grid.h"
#include "core/rng.h"
#include "core/setting_spec.h"

namespace quarlen::draw {

// The draw window's four terrain sliders, also the options of the patch and reshuffle commands.
inline constexpr SettingSpec HIGHLAND_MAX_SETTING{
    .label = "Highland Max",
    .min = 1.0,
    .max = 255.0,
    .initial = 126.0,
    .type = SettingType::real,
    .tooltip = "Height scale of the terrain made from the painting: painted land starts at 0.8 of it.",
    .cli_flag = "--highland-max",
    .cli_value = "H",
    .decimals = 1};
inline constexpr SettingSpec SMALL_HILL_NOISE_SETTING{
    .label = "Small Hill Noise",
    .min = 0.0,
    .max = 0.1,
    .initial = 0.005,
    .type = SettingType::real,
    .tooltip = "Strength of the small hills added on land, as a fraction of Highland Max.",
    .cli_flag = "--hill-noise",
    .cli_value = "N",
    .decimals = 3};
inline constexpr SettingSpec EDGE_FADE_WIDTH_SETTING{
    .label = "Edge Fade Width",
    .min = 1.0,
    .max = 100.0,
    .initial = 30.0,
    .type = SettingType::integer,
    .tooltip = "Width in cells of the fade down to zero along the map's edges.",
    .cli_flag = "--edge-fade",
    .cli_value = "E",
    .unit = "cells"};
inline constexpr SettingSpec TERRAIN_BEACH_WIDTH_SETTING{
    .label = "Beach Width",
    .min = 1.0,
    .max = 100.0,
    .initial = 20.0,
    .type = SettingType::integer,
    .tooltip = "Width in cells of the rim on the water side of every coast.",
    .cli_flag = "--beach-width",
    .cli_value = "B",
    .unit = "cells"};

// The terrain settings a patch or reshuffle reads, with the sliders' starting values.
struct TerrainSettings {
    double highland_max = HIGHLAND_MAX_SETTING.initial;          // height of the top of the scale
    double small_hill_noise = SMALL_HILL_NOISE_SETTING.initial;  // noise amplitude as a fraction of highland_max
    int edge_fade_width = static_cast<int>(EDGE_FADE_WIDTH_SETTING.initial);  // cells over which heights fade to 0
                                                                              // at the raster's edges
    int beach_width = static_cast<int>(TERRAIN_BEACH_WIDTH_SETTING.initial);  // width in cells of the rim on the
                                                                              // water side of the coast
};

constexpr double SMOOTH_SIGMA = 30.0;       // the strong smoothing; callers keep the default
constexpr double NOISE_SIGMA = 4.0;         // blur of the small-hill noise
constexpr double RIM_SIGMA = 3.0;           // blur of the land heights that the rim takes
constexpr double FEATHER_SIGMA = 10.0;      // blur of the land mask that feathers the coast
constexpr double LAND_HEIGHT_FACTOR = 0.8;  // land of intensity 1 starts at this fraction of highland_max

// Terrain in height units 0 ... highland_max, single precision, of the input's shape. Cells with an
// intensity > 0 are land. Draws rows x cols noise samples from `rng`, and nothing when no cell is land.
// Products with the input follow its precision; products with double fields (noise, distance,
// fade weights) are formed in double precision and rounded when stored.
FloatGrid generate_terrain(const FloatGrid& draw_mask, const TerrainSettings& settings, Rng& rng,
                           double smooth_sigma = SMOOTH_SIGMA);
FloatGrid generate_terrain(const DoubleGrid& draw_mask, const TerrainSettings& settings, Rng& rng,
                           double smooth_sigma = SMOOTH_SIGMA);

}  // namespace quarlen::draw
