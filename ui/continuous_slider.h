#pragma once
// A horizontal slider over a real range: the setting is the handle's position as a real number,
// changed on every movement. Integer settings read value() truncated toward zero.

#include <QSlider>

namespace quarlen {

class ContinuousSlider : public QSlider {
    Q_OBJECT
public:
    ContinuousSlider(double minimum, double maximum, double initial, QWidget* parent = nullptr);

    double value() const { return value_; }
    int int_value() const { return static_cast<int>(value_); }  // truncated toward zero
    double minimum_value() const { return minimum_; }
    double maximum_value() const { return maximum_; }
    // Moves the handle to `v` (clamped to the range) and emits valueChangedReal like a user movement.
    void set_value(double v);
    // The arrow keys move the handle by `step` (in the setting's units), Page Up and Page Down by ten
    // steps; by default a step is 1 % of the range. The handle stays where it is.
    void set_key_step(double step);

signals:
    void valueChangedReal(double value);

private:
    static constexpr int kPositionsPerKeyStep = 1000;  // the handle moves continuously between key steps
    static constexpr int kDefaultKeySteps = 100;       // over the whole range
    int position_of(double value) const;
    void on_position(int position);

    double minimum_;
    double maximum_;
    double value_;
    int positions_ = kDefaultKeySteps * kPositionsPerKeyStep;  // handle positions from minimum to maximum
    bool setting_ = false;
};

// The look shared by the draw and fix windows' sliders: a trough of the given colour with a sunken edge,
// and a handle of the given colour 20 px long.
QString slider_style_sheet(const QString& trough, const QString& handle);

}  // namespace quarlen
