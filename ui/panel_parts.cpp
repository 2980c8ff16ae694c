#include "ui/panel_parts.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <stdexcept>

#include "ui/continuous_slider.h"
#include "ui/window_support.h"

namespace quarlen {
namespace {

QString group_style_sheet(const QString& name, const GroupLook& look) {
    // The three strings fill %1 to %3 together and the number then takes the lowest marker left,
    // %4, so the order of the arg calls matters. A title_room of 12 gives margin-top: 12px.
    QString box = QStringLiteral("background-color: %1; border: 2px %2 %3; margin-top: %4px;")
                      .arg(look.background, look.border, BORDER_SHADE)
                      .arg(look.title_room);
    if (look.padding_top > 0) box += QStringLiteral(" padding-top: %1px;").arg(look.padding_top);
    box += QStringLiteral(" font: bold %1pt \"%2\";").arg(look.title_points).arg(look.title_family);

    const QString position = look.title_centred ? QStringLiteral("subcontrol-position: top center;")
                                                : QStringLiteral("subcontrol-position: top left; left: 8px;");
    const QString title = QStringLiteral(
                              "subcontrol-origin: margin; %1 padding: 0 %2px; color: %3;"
                              " background-color: %4;")
                              .arg(position)
                              .arg(look.title_padding)
                              .arg(look.title_colour, look.background);

    // The marker %1 stands in both selectors, so the box rule and the title rule address the same
    // widget and leave other group boxes alone.
    QString sheet = QStringLiteral("#%1 { %2 } #%1::title { %3 }").arg(name, box, title);
    // The descendant selector reaches labels at any depth inside the box, including those added
    // later.
    if (!look.label_colour.isEmpty())
        sheet += QStringLiteral(" #%1 QLabel { color: %2; background-color: %3; }")
                     .arg(name, look.label_colour, look.background);
    return sheet;
}

// The status label's share of its row: far more than the stretches beside it, so it takes all the width
// it may have before they take any.
constexpr int kStatusStretch = 1000;

// Passes a wheel turn over a control without the focus on to its parent, the scrolling panel.
class WheelNeedsFocus : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true keeps the control from handling the turn, and ignore() leaves the event
    // unaccepted so that Qt offers it to the parent widget. Without ignore() the turn could end
    // here and the panel would not scroll. The cast relies on the filter being installed on
    // widgets only.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus()) return false;
        event->ignore();
        return true;
    }
};

// The text is copied when the connection is made, so a later change of the button's text does not
// change the name passed to guarded(). Once `context` is destroyed, a click no longer runs the
// action.
void on_click(QAbstractButton* button, QObject* context, std::function<void()> action) {
    const std::string name = button->text().toStdString();
    QObject::connect(button, &QAbstractButton::clicked, context,
                     [name, action = std::move(action)] { guarded(name.c_str(), action); });
}

}  // namespace

// The side padding needs a row of its own because addSpacing works only along the layout's
// direction. Padding{10, 4, 6} gives 4 px above, 10 px on either side and 6 px below; in layouts
// made here, whose spacing is 0, those are the whole gaps.
void add_padded(QVBoxLayout* layout, QWidget* widget, Padding padding, Qt::Alignment alignment) {
    layout->addSpacing(padding.above);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(padding.side, 0, padding.side, 0);
    row->setSpacing(0);
    row->addWidget(widget, 0, alignment);
    layout->addLayout(row);
    layout->addSpacing(padding.below);
}

// The object name comes from the title alone, so two groups with the same title in a window would
// share a name. The box starts without a parent and gets one through the layout it is added to.
QVBoxLayout* add_group(QVBoxLayout* panel, const QString& title, const GroupLook& look, Padding around) {
    auto* group = new QGroupBox(title);
    const QString name = QString(title).replace(' ', '_').toLower() + "_group";
    group->setObjectName(name);
    group->setStyleSheet(group_style_sheet(name, look));
    auto* contents = new QVBoxLayout(group);
    contents->setContentsMargins(look.content_margins);
    contents->setSpacing(0);
    add_padded(panel, group, around);
    return contents;
}

QPushButton* add_button(QVBoxLayout* layout, const QString& text, Padding padding, QObject* context,
                        std::function<void()> action) {
    auto* button = new QPushButton(text);
    add_padded(layout, button, padding);
    on_click(button, context, std::move(action));
    return button;
}

QCheckBox* add_check_box(QVBoxLayout* layout, const QString& text, Padding padding, const QString& text_colour) {
    auto* box = new QCheckBox(text);
    box->setChecked(false);
    // The text's colour only: a style sheet's colour would also draw the check mark in it, on the box's
    // light ground.
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, QColor(text_colour));
    box->setPalette(palette);
    add_padded(layout, box, padding);
    return box;
}

// The panel needs its object name before this call, since both names are derived from it, and must
// not have a layout yet, because one is installed on it here.
QVBoxLayout* add_scrolling_contents(QFrame* panel, const QString& background) {
    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(panel->objectName() + "_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the contents follow the viewport's width; otherwise they would keep their own size when
    // the panel is resized.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* contents = new QWidget;
    const QString name = panel->objectName() + "_contents";
    contents->setObjectName(name);
    contents->setStyleSheet(background_rule(name, background));
    scroll->setWidget(contents);
    // The viewport does not fill its own background, so what lies behind it shows where the
    // contents do not cover it.
    scroll->viewport()->setAutoFillBackground(false);

    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* layout = new QVBoxLayout(contents);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Reaches only the controls present at the time of the call. One filter, owned by the panel,
// serves them all.
void leave_wheel_to_panel(QWidget* panel) {
    auto* guard = new WheelNeedsFocus(panel);
    for (QWidget* control : panel->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractSlider*>(control) && !qobject_cast<QComboBox*>(control)) continue;
        // A QScrollBar is a QAbstractSlider too and passes the test above. With the filter on it,
        // a turn over the bar would be handed on instead of scrolling.
        if (qobject_cast<QScrollBar*>(control)) continue;  // the panel's own scroll bars
        control->setFocusPolicy(Qt::StrongFocus);          // a wheel turn does not give the focus
        control->installEventFilter(guard);
    }
}

// The label sits between two stretches, which share what is left beside it: it is centred, and it
// takes its full wrap width where the panel has room and the whole width between the paddings where
// it has not. Inside a row rather than aligned on its own, it grows to the height of its lines.
QLabel* add_status_label(QVBoxLayout* panel, const StatusLook& look) {
    auto* label = new QLabel;
    label->setObjectName("status_label");
    label->setStyleSheet(label_rule("status_label", look.background, look.text_colour));
    label->setWordWrap(true);
    label->setAlignment(look.text_alignment);
    label->setMaximumWidth(look.wrap_width);
    QSizePolicy policy = label->sizePolicy();  // keeps the height-for-width of wrapped text
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    label->setSizePolicy(policy);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(look.padding.side, 0, look.padding.side, 0);
    row->setSpacing(0);
    row->addStretch(1);
    // In a row 400 px wide with a wrap width of 300, the label is capped at 300 and the stretches
    // get 50 px each. In a row of 200 px the cap is not reached and the label takes practically
    // all of it.
    row->addWidget(label, kStatusStretch);
    row->addStretch(1);
    panel->addSpacing(look.padding.above);
    panel->addLayout(row);
    panel->addSpacing(look.padding.below);
    return label;
}

namespace {

[[noreturn]] void no_such_control(const QString& name) {
    throw std::logic_error("no control named " + name.toStdString() + " to describe");
}

}  // namespace

void set_control_tips(QWidget& window, const std::vector<ControlTip>& tips) {
    for (const ControlTip& entry : tips) {
        if (auto* list = window.findChild<QComboBox*>(entry.control)) {
            list->setToolTip(entry.tip);
            continue;
        }
        bool found = false;
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            if (button->text() != entry.control) continue;
            button->setToolTip(entry.tip);
            found = true;
        }
        if (!found) no_such_control(entry.control);
    }
}

// findText compares the whole text with its case and returns the first match, or -1 for none. Of
// two entries with equal text, only the first gets the tip.
void set_entry_tips(QComboBox& list, const std::vector<ControlTip>& tips) {
    for (const ControlTip& entry : tips) {
        const int index = list.findText(entry.control);
        if (index < 0) no_such_control(entry.control);
        list.setItemData(index, entry.tip, Qt::ToolTipRole);
    }
}

}  // namespace quarlen
