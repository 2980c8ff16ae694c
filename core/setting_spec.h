#pragma once
// One declaration per setting: the name its slider shows, its range and starting value, whether it is
// read as a whole number, what it does, and the quarlen-cli option that sets it. The windows' sliders and
// tooltips, the command-line parser with its range errors, and each command's --help are all built from
// these declarations, so that they cannot disagree.

namespace quarlen {

enum class SettingType { integer, real };

struct SettingSpec {
    const char* label;  // the slider's name in its window, also its object name ("Beach Width (%)")
    double min;
    double max;
    double initial;  // the slider's starting position and the option's default
    SettingType type;
    const char* tooltip;         // what the setting does, without its range (the window and --help add it)
    const char* cli_flag;        // "--beach-width"; nullptr when no command takes it
    const char* cli_value = "";  // the value's name in a usage line ("W")

    constexpr bool is_integer() const { return type == SettingType::integer; }
};

}  // namespace quarlen
