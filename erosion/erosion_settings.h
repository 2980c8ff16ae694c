#pragma once
// What an erosion run reads: the preset picked by name, its strength, the world the map stands for,
// and the expert parameters of the three processes. Every number a user can set is declared once in
// EROSION_SETTING_SPECS (label, range, default, tooltip, quarlen-cli option), so that a window's sliders,
// the command-line options and --help are all built from the same table.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/setting_spec.h"

namespace quarlen::erosion {

// The processes of a run, in the order the "Full" preset runs them.
enum class ErosionProcess { rivers, hydraulic, thermal };

// A process's name as a user reads it ("Rivers", "Hydraulic", "Thermal").
const char* process_name(ErosionProcess process);

// Presets a user picks by name.
enum class ErosionPreset { hydraulic, thermal, rivers, full };

// How long each process runs under a preset at 100 % strength, as a fraction of the duration its
// expert parameters give (River Time Steps and River Duration, Droplets, Thermal Iterations).
struct PresetStages {
    double rivers;
    double hydraulic;
    double thermal;
};

struct PresetInfo {
    ErosionPreset preset;
    const char* name;       // shown in a window's preset list ("Rivers")
    const char* cli_value;  // the value of --preset ("rivers")
    const char* tooltip;
    PresetStages stages;
};

inline constexpr const char* PRESET_CLI_FLAG = "--preset";
inline constexpr ErosionPreset DEFAULT_PRESET = ErosionPreset::full;

inline constexpr std::array<PresetInfo, 4> EROSION_PRESETS = {{
    {ErosionPreset::hydraulic,
     "Hydraulic",
     "hydraulic",
     "Rain droplets run down the slopes, wearing gullies and laying sediment where they slow down.",
     {0.0, 1.0, 0.0}},
    {ErosionPreset::thermal,
     "Thermal",
     "thermal",
     "Material steeper than the talus angle slides down into screes until the slopes settle.",
     {0.0, 0.0, 1.0}},
    {ErosionPreset::rivers,
     "Rivers",
     "rivers",
     "Rivers cut branching valleys into the whole island and the hillslopes between them soften.",
     {1.0, 0.0, 0.0}},
    {ErosionPreset::full,
     "Full",
     "full",
     "Rivers carve the valleys, droplets add the gullies, thermal adds the screes.",
     {1.0, 0.5, 1.0}},
}};

// The preset's entry in EROSION_PRESETS.
const PresetInfo& preset_info(ErosionPreset preset);
// The preset a --preset value names ("hydraulic", "thermal", "rivers", "full"), if any.
std::optional<ErosionPreset> preset_from_cli_value(std::string_view value);

// The numeric settings, in the order of EROSION_SETTING_SPECS.
enum class ErosionParam {
    strength,
    world_size,
    height_range,
    sea_level,
    river_steps,
    river_duration,
    erodibility,
    area_exponent,
    diffusion,
    roughness,
    droplets,
    lifetime,
    inertia,
    capacity,
    erosion_rate,
    deposition_rate,
    evaporation,
    brush_radius,
    min_slope,
    talus_angle,
    thermal_iterations,
};
inline constexpr std::size_t EROSION_PARAM_COUNT = 21;

// Every numeric setting of a run, one entry per ErosionParam in its order.
inline constexpr std::array<SettingSpec, EROSION_PARAM_COUNT> EROSION_SETTING_SPECS = {{
    // The run.
    {"Strength (%)", 0, 100, 100, SettingType::integer,
     "How long the preset's processes run, from nothing at 0 % to their full duration at 100 %.", "--strength", "P",
     nullptr, "%"},
    {"World Size (km)", 0.1, 1000, 12, SettingType::real,
     "How wide the map is in the world, in kilometres: the same settings then give the same landforms at any "
     "resolution.",
     "--world-size", "KM"},
    {"Height Range (m)", 1, 20000, 1200, SettingType::real,
     "How many metres the full height scale stands for, from the sea floor (0) to the top (65535).", "--height-range",
     "M"},
    {"Sea Level (%)", 0, 50, 5, SettingType::real,
     "Cells at or below this height, in percent of the scale, are sea: water and sediment end there and the sea "
     "floor is never changed.",
     "--sea-level", "PCT"},
    // Rivers (stream power).
    {"River Time Steps", 1, 500, 40, SettingType::integer,
     "Into how many implicit steps the river duration is cut; more steps follow the changing valleys more "
     "closely and take longer.",
     "--river-steps", "N"},
    {"River Duration (kyr)", 1, 100000, 300, SettingType::real,
     "How long the rivers cut and the hillslopes creep, in thousands of years.", "--river-duration", "KYR"},
    {"Erodibility (mm/yr)", 0, 1000, 10, SettingType::real,
     "How fast a river cuts its bed: the incision of a channel draining 1 km^2 on a slope of 1, in millimetres a "
     "year.",
     "--erodibility", "K"},
    {"Area Exponent", 0.2, 0.8, 0.4, SettingType::real,
     "How much more a large river cuts than a small one (incision grows with drainage area to this power).",
     "--area-exponent", "M"},
    {"Hillslope Diffusion (m^2/kyr)", 0, 10000, 10, SettingType::real,
     "How fast soil creeps down the slopes between the rivers, rounding ridges and valley sides.", "--diffusion", "D"},
    {"Channel Roughness (m)", 0, 100, 20, SettingType::real,
     "Random bumps of up to this height laid on the land before the rivers start, so that water gathers into "
     "branching channels on smooth slopes (real terrain has bumps of its own).",
     "--roughness", "M"},
    // Hydraulic (droplets).
    {"Droplets", 0, 10000000, 600000, SettingType::integer,
     "How many rain droplets fall on the land, whatever the map's resolution.", "--droplets", "N"},
    {"Droplet Lifetime (steps)", 1, 512, 32, SettingType::integer,
     "How many steps of half a brush radius each droplet runs before it evaporates.", "--lifetime", "STEPS"},
    {"Inertia", 0, 0.99, 0.1, SettingType::real,
     "How much a droplet keeps its direction instead of turning down the slope.", "--inertia", "I"},
    {"Sediment Capacity", 0, 64, 1, SettingType::real, "How much sediment fast water on a steep slope can carry.",
     "--capacity", "C"},
    {"Erosion Rate", 0, 1, 0.3, SettingType::real,
     "Which share of its free capacity a droplet picks up from the ground at each step.", "--erosion-rate", "R"},
    {"Deposition Rate", 0, 1, 0.3, SettingType::real,
     "Which share of the sediment above its capacity a droplet lays down at each step.", "--deposition-rate", "R"},
    {"Evaporation", 0, 0.5, 0.02, SettingType::real, "Which share of its water a droplet loses at each step.",
     "--evaporation", "E"},
    {"Brush Radius (m)", 1, 500, 16, SettingType::real,
     "How wide a droplet wears the ground, in metres: the width of the gullies.", "--brush-radius", "M"},
    {"Minimum Slope", 0, 1, 0.005, SettingType::real,
     "The slope a droplet's capacity never falls below, so that it still carries sediment on flat ground.",
     "--min-slope", "S"},
    // Thermal.
    {"Talus Angle (deg)", 5, 85, 33, SettingType::real,
     "The steepest slope loose material rests at; steeper ground slides down into screes.", "--talus-angle", "DEG"},
    {"Thermal Iterations", 0, 5000, 60, SettingType::integer,
     "How many times material slides, at most, on cells of 7.8 m (a map of finer cells slides proportionally "
     "more often, so that screes reach as far); the run stops sooner once the slopes have settled.",
     "--thermal-iterations", "N"},
}};

constexpr const SettingSpec& erosion_spec(ErosionParam param) {
    return EROSION_SETTING_SPECS[static_cast<std::size_t>(param)];
}

// The process a setting belongs to, or none for the settings of the whole run (strength, world size,
// height range, sea level).
std::optional<ErosionProcess> erosion_param_process(ErosionParam param);

// The expert parameters of the river process.
struct RiverSettings {
    int time_steps = static_cast<int>(erosion_spec(ErosionParam::river_steps).initial);
    double duration_kyr = erosion_spec(ErosionParam::river_duration).initial;
    double erodibility_mm_per_yr = erosion_spec(ErosionParam::erodibility).initial;
    double area_exponent = erosion_spec(ErosionParam::area_exponent).initial;
    double diffusion_m2_per_kyr = erosion_spec(ErosionParam::diffusion).initial;
    double roughness_m = erosion_spec(ErosionParam::roughness).initial;
};

// The expert parameters of the droplet process.
struct DropletSettings {
    int droplets = static_cast<int>(erosion_spec(ErosionParam::droplets).initial);
    int lifetime = static_cast<int>(erosion_spec(ErosionParam::lifetime).initial);
    double inertia = erosion_spec(ErosionParam::inertia).initial;
    double capacity = erosion_spec(ErosionParam::capacity).initial;
    double erosion_rate = erosion_spec(ErosionParam::erosion_rate).initial;
    double deposition_rate = erosion_spec(ErosionParam::deposition_rate).initial;
    double evaporation = erosion_spec(ErosionParam::evaporation).initial;
    double brush_radius_m = erosion_spec(ErosionParam::brush_radius).initial;
    double min_slope = erosion_spec(ErosionParam::min_slope).initial;
};

// The cell width in metres that Thermal Iterations count for (the default world at the window's 1533 cells).
inline constexpr double THERMAL_REFERENCE_CELL_M = 12000.0 / 1533.0;

// The expert parameters of the thermal process.
struct ThermalSettings {
    double talus_angle_deg = erosion_spec(ErosionParam::talus_angle).initial;
    int iterations = static_cast<int>(erosion_spec(ErosionParam::thermal_iterations).initial);
};

// Everything an erosion run reads, captured when it starts.
struct ErosionSettings {
    ErosionPreset preset = DEFAULT_PRESET;
    int strength_pct = static_cast<int>(erosion_spec(ErosionParam::strength).initial);
    double world_size_km = erosion_spec(ErosionParam::world_size).initial;  // the map's width
    double height_range_m = erosion_spec(ErosionParam::height_range).initial;
    double sea_level_pct = erosion_spec(ErosionParam::sea_level).initial;
    RiverSettings rivers;
    DropletSettings hydraulic;
    ThermalSettings thermal;
};

// Throws std::invalid_argument naming the first setting outside its range (or not a number).
void validate(const ErosionSettings& settings);

// The value of one setting (an integer setting as a whole number).
double setting_value(const ErosionSettings& settings, ErosionParam param);
// Sets one setting from a slider position or an option's value: an integer setting takes the value
// truncated toward zero. The caller checks the range against erosion_spec(param).
void set_setting(ErosionSettings& settings, ErosionParam param, double value);

}  // namespace quarlen::erosion
