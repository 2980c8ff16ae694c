#pragma once
// A window setting bound to a continuous slider: it holds the handle's position and the declaration it
// was made from. A real setting reads the position unchanged, an integer setting reads it truncated
// toward zero.

#include "core/setting_spec.h"

namespace quarlen {

struct SliderSetting {
    explicit SliderSetting(const SettingSpec& declaration) : spec(&declaration), position(declaration.initial) {}

    const SettingSpec* spec;  // name, range, start, tooltip and option of the setting
    double position;

    double real() const { return position; }
    int integer() const { return static_cast<int>(position); }
};

}  // namespace quarlen
