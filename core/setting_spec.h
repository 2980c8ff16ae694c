#pragma once
// One declaration per setting: the name its slider shows, its range and starting value, whether it is
// read as a whole number, what it does, and the quarlen-cli option that sets it. The windows' sliders and
// tooltips, the command-line parser with its range errors, and each command's --help are all built from
// these declarations, so that they cannot disagree.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace quarlen {

enum class SettingType { integer, real };

struct SettingSpec {
    const char* label;  // the slider's name in its window ("Beach Width (%)")
    double min;
    double max;
    double initial;  // the slider's starting position and the option's default
    SettingType type;
    const char* tooltip;                // what the setting does, without its range (the window and --help add it)
    const char* cli_flag = nullptr;     // "--beach-width"; none when no command takes it
    const char* cli_value = "";         // the value's name in a usage line ("W")
    const char* object_name = nullptr;  // the slider's object name when it is not the label
    const char* unit = "";              // what the value shown beside the slider counts ("%", "cells", "px")
    int decimals = -1;                  // a real setting's value is shown with this many decimals; -1: enough
                                        // to show a hundredth of its range

    constexpr bool is_integer() const { return type == SettingType::integer; }
    constexpr const char* slider_name() const { return object_name ? object_name : label; }
};

// A number of a setting's range or default as people write it: up to six significant digits, no
// trailing zeros ("0.1", "250", "0.005").
inline std::string setting_number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The value a setting's slider shows beside it: an integer setting as it is read (truncated toward
// zero), a real one rounded to its decimals, then its unit ("25%", "30 cells", "0.005"). The decimal
// point is always a point, whatever the locale.
inline std::string setting_value_text(const SettingSpec& spec, double position) {
    int decimals = spec.decimals;
    if (decimals < 0) {
        const double hundredth = (spec.max - spec.min) / 100.0;
        // Less a little, so that a hundredth of 0.001 gives 3 whatever the rounding of its logarithm.
        decimals = hundredth > 0.0 ? std::clamp(static_cast<int>(std::ceil(-std::log10(hundredth) - 1e-9)), 0, 6) : 0;
    }
    char text[64];
    const auto [end, error] =
        spec.is_integer() ? std::to_chars(text, text + sizeof text, static_cast<long long>(position))
                          : std::to_chars(text, text + sizeof text, position, std::chars_format::fixed, decimals);
    std::string value = error == std::errc() ? std::string(text, end) : setting_number(position);
    const std::string unit = spec.unit;
    if (unit.empty()) return value;
    return value + (unit == "%" ? "" : " ") + unit;  // a per cent sign follows its number, a word after a space
}

}  // namespace quarlen
