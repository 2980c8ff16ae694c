#include "ui/continuous_slider.h"

#include <algorithm>
#include <cmath>

namespace quarlen {

ContinuousSlider::ContinuousSlider(double minimum, double maximum, double initial, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum), value_(initial) {
    setRange(0, kSteps);
    setSingleStep(kSteps / 100);
    setPageStep(kSteps / 10);
    setting_ = true;
    setSliderPosition(static_cast<int>(std::lround((initial - minimum) / (maximum - minimum) * kSteps)));
    setting_ = false;
    connect(this, &QSlider::valueChanged, this, &ContinuousSlider::on_position);
}

void ContinuousSlider::set_value(double v) {
    value_ = std::clamp(v, minimum_, maximum_);
    setting_ = true;
    setValue(static_cast<int>(std::lround((value_ - minimum_) / (maximum_ - minimum_) * kSteps)));
    setting_ = false;
    emit valueChangedReal(value_);
}

void ContinuousSlider::on_position(int position) {
    if (setting_) return;
    value_ = minimum_ + (maximum_ - minimum_) * double(position) / kSteps;
    emit valueChangedReal(value_);
}

QString slider_style_sheet(const QString& trough, const QString& handle) {
    return QStringLiteral(
               "QSlider::groove:horizontal { background: %1; height: 8px; }"
               "QSlider::handle:horizontal { background: %2; width: 20px; margin: -4px 0; }")
        .arg(trough, handle);
}

}  // namespace quarlen
