/*
 * Connects the keys of the erosion settings to preset entries, display names and struct fields, so
 * that callers can read, write and check a setting knowing only its ErosionParam. Two lookups
 * split the parameters by type, and setting_value and set_setting try the integer one first, then
 * the real one. validate reads each parameter back through setting_value and compares it with its
 * table entry. set_setting checks no range, so the range check has to come from its caller or from
 * validate.
 */
#include "erosion/erosion_settings.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace quarlen::erosion {

const char* process_name(ErosionProcess process) {
    // No default case, so a compiler can warn when a new process has no name; a value cast from
    // some other integer reaches the throw.
    switch (process) {
        case ErosionProcess::rivers:
            return "Rivers";
        case ErosionProcess::hydraulic:
            return "Hydraulic";
        case ErosionProcess::thermal:
            return "Thermal";
    }
    throw std::invalid_argument("unknown erosion process");
}

const PresetInfo& preset_info(ErosionPreset preset) {
    // Searches by the preset field, so the table's order need not follow the enum. The reference
    // stays valid for the whole program, as the table is static.
    for (const PresetInfo& info : EROSION_PRESETS)
        if (info.preset == preset) return info;
    throw std::invalid_argument("unknown erosion preset");
}

std::optional<ErosionPreset> preset_from_cli_value(std::string_view value) {
    // The match is exact and case-sensitive: "rivers" finds a preset, "Rivers" gives none.
    for (const PresetInfo& info : EROSION_PRESETS)
        if (value == info.cli_value) return info.preset;
    return std::nullopt;
}

std::optional<ErosionProcess> erosion_param_process(ErosionParam param) {
    switch (param) {
        case ErosionParam::strength:
        case ErosionParam::world_size:
        case ErosionParam::height_range:
        case ErosionParam::sea_level:
            // Here an empty result is a valid answer, unlike an unknown parameter, which throws
            // below.
            return std::nullopt;
        case ErosionParam::river_steps:
        case ErosionParam::river_duration:
        case ErosionParam::erodibility:
        case ErosionParam::area_exponent:
        case ErosionParam::diffusion:
        case ErosionParam::roughness:
            return ErosionProcess::rivers;
        case ErosionParam::droplets:
        case ErosionParam::lifetime:
        case ErosionParam::inertia:
        case ErosionParam::capacity:
        case ErosionParam::erosion_rate:
        case ErosionParam::deposition_rate:
        case ErosionParam::evaporation:
        case ErosionParam::brush_radius:
        case ErosionParam::min_slope:
            return ErosionProcess::hydraulic;
        case ErosionParam::talus_angle:
        case ErosionParam::thermal_iterations:
            return ErosionProcess::thermal;
    }
    throw std::invalid_argument("unknown erosion setting");
}

namespace {

// The field that holds a real setting (S is ErosionSettings, const or not).
template <class S>
auto real_field(S& s, ErosionParam param) -> decltype(&s.world_size_km) {
    // Null means "not a real setting", which the callers test for. A const S yields a const
    // double*, so one switch serves both reading and writing.
    switch (param) {
        case ErosionParam::world_size:
            return &s.world_size_km;
        case ErosionParam::height_range:
            return &s.height_range_m;
        case ErosionParam::sea_level:
            return &s.sea_level_pct;
        case ErosionParam::river_duration:
            return &s.rivers.duration_kyr;
        case ErosionParam::erodibility:
            return &s.rivers.erodibility_mm_per_yr;
        case ErosionParam::area_exponent:
            return &s.rivers.area_exponent;
        case ErosionParam::diffusion:
            return &s.rivers.diffusion_m2_per_kyr;
        case ErosionParam::roughness:
            return &s.rivers.roughness_m;
        case ErosionParam::inertia:
            return &s.hydraulic.inertia;
        case ErosionParam::capacity:
            return &s.hydraulic.capacity;
        case ErosionParam::erosion_rate:
            return &s.hydraulic.erosion_rate;
        case ErosionParam::deposition_rate:
            return &s.hydraulic.deposition_rate;
        case ErosionParam::evaporation:
            return &s.hydraulic.evaporation;
        case ErosionParam::brush_radius:
            return &s.hydraulic.brush_radius_m;
        case ErosionParam::min_slope:
            return &s.hydraulic.min_slope;
        case ErosionParam::talus_angle:
            return &s.thermal.talus_angle_deg;
        default:
            return nullptr;
    }
}

// The field that holds an integer setting.
template <class S>
auto integer_field(S& s, ErosionParam param) -> decltype(&s.strength_pct) {
    // Shares no parameter with real_field; one listed in neither makes setting_value, and so
    // validate, throw.
    switch (param) {
        case ErosionParam::strength:
            return &s.strength_pct;
        case ErosionParam::river_steps:
            return &s.rivers.time_steps;
        case ErosionParam::droplets:
            return &s.hydraulic.droplets;
        case ErosionParam::lifetime:
            return &s.hydraulic.lifetime;
        case ErosionParam::thermal_iterations:
            return &s.thermal.iterations;
        default:
            return nullptr;
    }
}

}  // namespace

double setting_value(const ErosionSettings& settings, ErosionParam param) {
    if (const int* field = integer_field(settings, param)) return *field;
    if (const double* field = real_field(settings, param)) return *field;
    throw std::invalid_argument("unknown erosion setting");
}

void set_setting(ErosionSettings& settings, ErosionParam param, double value) {
    // The cast is defined only for values whose whole part fits an int, so NaN or a huge number
    // must be rejected before this call; 40.9 is stored as 40.
    if (int* field = integer_field(settings, param)) {
        *field = static_cast<int>(value);
    } else if (double* field = real_field(settings, param)) {
        *field = value;
    } else {
        throw std::invalid_argument("unknown erosion setting");
    }
}

namespace {

std::string number_text(double value) {
    char text[32];
    // Ten digits keep the largest limit readable: 10000000 prints in full, where plain %g would
    // give 1e+07.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

void validate(const ErosionSettings& settings) {
    // Called only for its throw on a preset that has no table entry.
    preset_info(settings.preset);
    for (std::size_t i = 0; i < EROSION_PARAM_COUNT; ++i) {
        // Relies on the enum counting from 0 without gaps: a new parameter needs a higher count, a
        // spec at the same position and a field case.
        const auto param = static_cast<ErosionParam>(i);
        const SettingSpec& spec = erosion_spec(param);
        const double value = setting_value(settings, param);
        // Both limits are allowed. A talus angle of 90 fails with "Talus Angle (deg) must lie
        // between 5 and 85".
        if (!(std::isfinite(value) && value >= spec.min && value <= spec.max))
            throw std::invalid_argument(std::string(spec.label) + " must lie between " + number_text(spec.min) +
                                        " and " + number_text(spec.max));
    }
}

}  // namespace quarlen::erosion
