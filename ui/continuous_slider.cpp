#include "ui/continuous_slider.h"

#include <algorithm>
#include <cmath>

#include "ui/window_theme.h"

namespace quarlen {
namespace {
constexpr const char* kGrooveShadow = "#141414";  // upper and left edge of the trough
constexpr const char* kGrooveLight = "#6A6A6A";   // lower and right edge
}  // namespace

ContinuousSlider::ContinuousSlider(double minimum, double maximum, double initial, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum), value_(initial) {
    setRange(0, positions_);
    setSingleStep(kPositionsPerKeyStep);
    setPageStep(10 * kPositionsPerKeyStep);
    setting_ = true;
    setSliderPosition(position_of(initial));
    setting_ = false;
    connect(this, &QSlider::valueChanged, this, &ContinuousSlider::on_position);
}

void ContinuousSlider::set_value(double v) {
    value_ = std::clamp(v, minimum_, maximum_);
    setting_ = true;
    setValue(position_of(value_));
    setting_ = false;
    emit valueChangedReal(value_);
}

// Whole key steps are whole numbers of positions, so a key press moves the value by exactly `step`.
void ContinuousSlider::set_key_step(double step) {
    const long steps = std::max(1L, std::lround((maximum_ - minimum_) / step));
    positions_ = static_cast<int>(steps) * kPositionsPerKeyStep;
    setting_ = true;
    setRange(0, positions_);
    setValue(position_of(value_));
    setting_ = false;
}

int ContinuousSlider::position_of(double value) const {
    return static_cast<int>(std::lround((value - minimum_) / (maximum_ - minimum_) * positions_));
}

void ContinuousSlider::on_position(int position) {
    if (setting_) return;
    value_ = minimum_ + (maximum_ - minimum_) * double(position) / positions_;
    emit valueChangedReal(value_);
}

// The trough keeps the panel's colour, so its edge is drawn as a sunken bevel (dark above, light
// below) that shows the track on a panel of the same colour.
// With the focus, the handle keeps its size and colour inside a ring of the focus colour, and the
// groove's edge takes that colour too.
QString slider_style_sheet(const QString& trough, const QString& handle) {
    return QStringLiteral(
               "QSlider::groove:horizontal { background: %1; height: 6px; border: 1px solid;"
               " border-color: %3 %4 %4 %3; }"
               "QSlider::groove:horizontal:focus { border-color: %5; }"
               "QSlider::handle:horizontal { background: %2; width: 20px; margin: -5px 0; }"
               "QSlider::handle:horizontal:focus { width: 16px; border: 2px solid %5; }")
        .arg(trough, handle, kGrooveShadow, kGrooveLight, FOCUS_COLOUR);
}

}  // namespace quarlen
