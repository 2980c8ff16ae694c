#pragma once
// Slider blocks of the side panels: a continuous slider bound to a setting, with its name above it.

#include <QString>
#include <functional>

#include "core/slider_setting.h"

class QLabel;
class QVBoxLayout;
class QWidget;

namespace quarlen {

class ContinuousSlider;

// Every movement of the slider stores its position in `setting`, then runs `on_move` (when given)
// through guarded() under the slider's object name.
void bind_setting(ContinuousSlider* slider, SliderSetting& setting, std::function<void()> on_move = {});

// The label above a control in the draw and fix windows: 6 px left and right, `above` px above and 2
// below, aligned left; its colours come from the group's look.
QLabel* add_control_label(QVBoxLayout* group, const QString& text, int above);

// The tooltip of a setting's slider: what it does, then its range on a line of its own
// ("Range: 1 to 250").
QString setting_tip(const SettingSpec& spec);

// A slider of the draw and fix windows for the setting `spec` (its range, starting position, object name
// and tooltip), stretched with 8 px left and right and `below` px under it, in the style sheet `style`.
// Beside it on the right, a label shows the slider's value with its unit (setting_value_text) and follows
// every movement; its object name is the slider's with "_value", and it is as wide as the widest value.
ContinuousSlider* add_stretched_slider(QVBoxLayout* group, const SettingSpec& spec, int below, const QString& style);

// The slider block of the draw and fix windows: the setting's label with 8 px above it and under it the
// stretched slider with its value beside it (as add_stretched_slider), bound to `setting` (see
// bind_setting).
ContinuousSlider* add_named_slider(QVBoxLayout* group, SliderSetting& setting, const QString& style,
                                   std::function<void()> on_move = {});

// The label beside a slider of the draw and fix windows that shows its value; null for another slider.
QLabel* slider_value_label(const ContinuousSlider* slider);

// Gives every value label of the sliders inside `panel` the width of the widest, so that the panel's
// stretched sliders line up.
void align_slider_values(QWidget* panel);

// The look of the generator window's slider blocks.
struct ValueSliderLook {
    QString background;   // of the block and its labels
    QString text_colour;  // of the labels
    QString font_family;  // of the labels
    int slider_length = 0;
};

// The generator window's slider block: a frame aligned left with 6 px above it, holding the label (bold,
// 11 pt), the setting's value as an integer (10 pt, object name "value_label") and a slider of a fixed
// length bound to the setting, 2 px below it. The value label follows every movement. The arrow keys
// move the setting by one, Page Up and Page Down by ten.
ContinuousSlider* add_value_slider(QVBoxLayout* group, SliderSetting& setting, const ValueSliderLook& look);

}  // namespace quarlen
