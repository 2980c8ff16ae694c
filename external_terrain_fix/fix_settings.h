#pragma once
// The fix tool's module constants and the declarations of its five settings.

#include "core/setting_spec.h"

namespace quarlen::fix {

// Width and height of every heightmap the fix tool holds.
inline constexpr int CANVAS_SIZE = 1533;

// Tuning values of the fix tool (the generator and draw windows have their own).
inline constexpr double ISLAND_BASE = 0.02;             // a cell is land when above it; base of the beach ramp
inline constexpr double ISLAND_SMOOTHNESS = 30;         // the map-wide blur uses sigma ISLAND_SMOOTHNESS / 30
inline constexpr double BEACH_WIDTH_FACTOR = 0.2;       // with ISLAND_BASE: the low ground the black mask spares
inline constexpr double ROCK_THRESHOLD = 0.75;          // rock: above it
inline constexpr double SOIL_MIN = ISLAND_BASE + 0.01;  // soil: above SOIL_MIN ...
inline constexpr double SOIL_MAX = 0.6;                 // ... and at most SOIL_MAX
inline constexpr double DROP_THRESHOLD = 0.05;          // a sharp drop: neighbour difference above it
inline constexpr double DROP_BLUR_SIGMA = 2;

// Fixed values inside the fix steps.
inline constexpr double PEAK_THRESHOLD = 0.85;
inline constexpr double PEAK_BLUR_SIGMA = 5;
inline constexpr double NOISE_AMPLITUDE = 0.01;
inline constexpr double NOISE_BLUR_SIGMA = 3;
inline constexpr double MIN_BEACH_REACH = 1e-06;  // cells
inline constexpr int BORDER_WIDTH = 5;            // cells cleared along every edge
inline constexpr double CONVERTED_ROCK_VALUE = SOIL_MAX - 0.001;

// The black mask's fixed values.
inline constexpr double MASK_THRESHOLD = 0.75;                                 // the mask is 0 at and below it
inline constexpr double MASK_SPARED_LEVEL = ISLAND_BASE + BEACH_WIDTH_FACTOR;  // cells at most this keep their value

// The five slider settings of the fix window, also the options of the fix, black-mask and preview
// commands.
inline constexpr SettingSpec MASK_DARKNESS_SETTING{.label = "Mask Darkness",
                                                   .min = 0.0,
                                                   .max = 1.0,
                                                   .initial = 0.3,
                                                   .type = SettingType::real,
                                                   .tooltip = "How strongly Apply Black Mask darkens the high ground.",
                                                   .cli_flag = "--darkness",
                                                   .cli_value = "A",
                                                   .decimals = 2};
inline constexpr SettingSpec MASK_BLUR_SETTING{.label = "Mask Blur Radius",
                                               .min = 0,
                                               .max = 50,
                                               .initial = 5,
                                               .type = SettingType::integer,
                                               .tooltip = "Blur of the black mask, in pixels.",
                                               .cli_flag = "--blur",
                                               .cli_value = "R",
                                               .unit = "px"};
inline constexpr SettingSpec BEACH_WIDTH_SETTING{.label = "Beach Width (%)",
                                                 .min = 0.1,
                                                 .max = 20.0,
                                                 .initial = 0.1,
                                                 .type = SettingType::real,
                                                 .tooltip =
                                                     "Width of the beach ramp the fix makes, in percent of the map's "
                                                     "height; the preview shows the beach zone in red.",
                                                 .cli_flag = "--beach-width",
                                                 .cli_value = "W",
                                                 .unit = "%",
                                                 .decimals = 1};
inline constexpr SettingSpec PREVIEW_STRENGTH_SETTING{
    .label = "Preview Strength (%)",
    .min = 10,
    .max = 300,
    .initial = 100,
    .type = SettingType::integer,
    .tooltip = "Brightness of the preview, in percent; the map itself is not changed.",
    .cli_flag = "--strength",
    .cli_value = "K",
    .unit = "%"};
inline constexpr SettingSpec MAX_ROCK_SETTING{
    .label = "Max Rock Ratio (%)",
    .min = 0,
    .max = 50,
    .initial = 25,
    .type = SettingType::integer,
    .tooltip = "Share of rock that the fix allows before it turns rock into soil.",
    .cli_flag = "--max-rock",
    .cli_value = "R",
    .unit = "%"};

}  // namespace quarlen::fix
