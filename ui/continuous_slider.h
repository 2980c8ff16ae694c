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

signals:
    void valueChangedReal(double value);

private:
    static constexpr int kSteps = 100000;
    void on_position(int position);

    double minimum_;
    double maximum_;
    double value_;
    bool setting_ = false;
};

// The look shared by the draw and fix windows' sliders: a trough of the given colour with a sunken edge,
// and a handle of the given colour 20 px long.
QString slider_style_sheet(const QString& trough, const QString& handle);

}  // namespace quarlen
