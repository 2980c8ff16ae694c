/*
 * Builds labelled sliders for the side panels and ties them to settings. The two public stretched
 * variants share add_stretched, which puts the slider and its value label into one row widget;
 * slider_value_label and align_slider_values later find the label through that row and its object
 * name. bind_setting writes movements back into a setting, which is held by address and so must
 * outlive the slider.
 */
#include "ui/slider_block.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "ui/continuous_slider.h"
#include "ui/panel_parts.h"
#include "ui/window_support.h"

namespace quarlen {

void bind_setting(ContinuousSlider* slider, SliderSetting& setting, std::function<void()> on_move) {
    SliderSetting* bound = &setting;
    // The name is read once, here, so the slider must have its object name before it is bound. The
    // lambda keeps its own copy, because guarded needs the text at each later movement.
    const std::string action = slider->objectName().toStdString();
    QObject::connect(slider, &ContinuousSlider::valueChangedReal, slider,
                     [bound, action, on_move = std::move(on_move)](double position) {
                         // Stored before on_move runs, so the callback already reads the new
                         // position from the setting.
                         bound->position = position;
                         if (on_move) guarded(action.c_str(), on_move);
                     });
}

QLabel* add_control_label(QVBoxLayout* group, const QString& text, int above) {
    auto* label = new QLabel(text);
    add_padded(group, label, {6, above, 2}, Qt::AlignLeft);
    return label;
}

QString setting_tip(const SettingSpec& spec) {
    return QString::fromUtf8(spec.tooltip) + "\nRange: " + QString::fromStdString(setting_number(spec.min)) + " to " +
           QString::fromStdString(setting_number(spec.max));
}

namespace {

// A slider for `spec` at `position`, with its object name and tooltip.
ContinuousSlider* setting_slider(const SettingSpec& spec, double position) {
    // Made without a parent; the layout it is added to later gives it one.
    auto* slider = new ContinuousSlider(spec.min, spec.max, position);
    slider->setObjectName(spec.slider_name());
    slider->setToolTip(setting_tip(spec));
    return slider;
}

constexpr int kValueGap = 6;  // between a slider and its value

QString value_text(const SettingSpec& spec, double position) {
    return QString::fromStdString(setting_value_text(spec, position));
}

// The slider stretched, with its value label on its right, as wide as the widest value of the range so
// that the slider keeps its length while the value changes.
ContinuousSlider* add_stretched(QVBoxLayout* group, ContinuousSlider* slider, const SettingSpec& spec, int below,
                                const QString& style) {
    slider->setStyleSheet(style);
    auto* value = new QLabel(value_text(spec, slider->value()));
    value->setObjectName(slider->objectName() + "_value");
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QFontMetrics metrics(value->font());
    const int widest = std::max(metrics.horizontalAdvance(value_text(spec, spec.min)),
                                metrics.horizontalAdvance(value_text(spec, spec.max)));
    value->setFixedWidth(widest + 1);  // + 1: the text's last pixel may reach beyond its advance
    // Keeps the address of the spec, not a copy: the spec must live as long as the label.
    QObject::connect(slider, &ContinuousSlider::valueChangedReal, value,
                     [value, spec = &spec](double position) { value->setText(value_text(*spec, position)); });

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kValueGap);
    // Stretch 1 against 0 gives the slider all the width that the fixed label leaves.
    layout->addWidget(slider, 1);
    layout->addWidget(value, 0);
    add_padded(group, row, {8, 0, below});
    return slider;
}

}  // namespace

ContinuousSlider* add_stretched_slider(QVBoxLayout* group, const SettingSpec& spec, int below, const QString& style) {
    return add_stretched(group, setting_slider(spec, spec.initial), spec, below, style);
}

ContinuousSlider* add_named_slider(QVBoxLayout* group, SliderSetting& setting, const QString& style,
                                   std::function<void()> on_move) {
    add_control_label(group, setting.spec->label, 8);
    ContinuousSlider* slider =
        add_stretched(group, setting_slider(*setting.spec, setting.position), *setting.spec, 0, style);
    // Bound after add_stretched has connected the value label. Qt calls slots in the order they
    // were connected, so the label shows the new value before on_move runs.
    bind_setting(slider, setting, std::move(on_move));
    return slider;
}

QLabel* slider_value_label(const ContinuousSlider* slider) {
    QWidget* row = slider->parentWidget();
    // Searches the slider's own parent and no deeper. A slider from add_value_slider gives null,
    // because its label is named "value_label" instead of after the slider.
    return row ? row->findChild<QLabel*>(slider->objectName() + "_value", Qt::FindDirectChildrenOnly) : nullptr;
}

void align_slider_values(QWidget* panel) {
    std::vector<QLabel*> values;
    int widest = 0;
    for (ContinuousSlider* slider : panel->findChildren<ContinuousSlider*>())
        if (QLabel* value = slider_value_label(slider)) {
            values.push_back(value);
            // setFixedWidth also sets the minimum width, so this reads back the width given in
            // add_stretched.
            widest = std::max(widest, value->minimumWidth());
        }
    // A second pass, since the widest is known only after all labels are seen: widths 31 and 44
    // both become 44.
    for (QLabel* value : values) value->setFixedWidth(widest);
}

ContinuousSlider* add_value_slider(QVBoxLayout* group, SliderSetting& setting, const ValueSliderLook& look) {
    auto* block = new QFrame;
    // Numbered by the sliders already in the panel, so the first block in an empty panel gets 0.
    // The style sheet selects by this name, which keeps one block's colours off the others. The
    // group must already belong to a widget, as its parent is searched.
    const QString block_name =
        "slider_block_" + QString::number(group->parentWidget()->findChildren<ContinuousSlider*>().size());
    block->setObjectName(block_name);
    block->setStyleSheet(QStringLiteral("#%1, #%1 QLabel { background-color: %2; color: %3; }")
                             .arg(block_name, look.background, look.text_colour));

    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(0);
    auto* name_label = new QLabel(setting.spec->label);
    name_label->setFont(QFont(look.font_family, 11, QFont::Bold));
    auto* value_label = new QLabel(QString::number(setting.integer()));
    value_label->setObjectName("value_label");
    value_label->setFont(QFont(look.font_family, 10));
    ContinuousSlider* slider = setting_slider(*setting.spec, setting.position);
    slider->setFixedWidth(look.slider_length);
    slider->set_key_step(1.0);  // the setting is read as a whole number: a key press moves it by one
    layout->addWidget(name_label, 0, Qt::AlignLeft);
    layout->addWidget(value_label, 0, Qt::AlignLeft);
    layout->addWidget(slider, 0, Qt::AlignLeft);

    // bind_setting has stored the position by the time this runs, so integer() gives the new
    // value.
    bind_setting(slider, setting,
                 [value_label, bound = &setting] { value_label->setText(QString::number(bound->integer())); });
    group->addSpacing(6);
    group->addWidget(block, 0, Qt::AlignLeft);
    return slider;
}

}  // namespace quarlen
