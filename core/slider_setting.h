#pragma once
// A window setting bound to a continuous slider: it holds the handle's position. A real setting reads
// the position unchanged, an integer setting reads it truncated toward zero.

namespace quarlen {

struct SliderSetting {
    double position = 0.0;

    double real() const { return position; }
    int integer() const { return static_cast<int>(position); }
};

}  // namespace quarlen
