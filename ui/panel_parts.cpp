#include "ui/panel_parts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/window_support.h"

namespace quarlen {
namespace {

QString group_style_sheet(const QString& name, const GroupLook& look) {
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

    QString sheet = QStringLiteral("#%1 { %2 } #%1::title { %3 }").arg(name, box, title);
    if (!look.label_colour.isEmpty())
        sheet += QStringLiteral(" #%1 QLabel { color: %2; background-color: %3; }")
                     .arg(name, look.label_colour, look.background);
    return sheet;
}

void on_click(QAbstractButton* button, QObject* context, std::function<void()> action) {
    const std::string name = button->text().toStdString();
    QObject::connect(button, &QAbstractButton::clicked, context,
                     [name, action = std::move(action)] { guarded(name.c_str(), action); });
}

}  // namespace

void add_padded(QVBoxLayout* layout, QWidget* widget, Padding padding, Qt::Alignment alignment) {
    layout->addSpacing(padding.above);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(padding.side, 0, padding.side, 0);
    row->setSpacing(0);
    row->addWidget(widget, 0, alignment);
    layout->addLayout(row);
    layout->addSpacing(padding.below);
}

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

QLabel* add_status_label(QVBoxLayout* panel, const QString& background, const QString& text_colour, int wrap_width,
                         int space) {
    auto* label = new QLabel;
    label->setObjectName("status_label");
    label->setStyleSheet(label_rule("status_label", background, text_colour));
    label->setWordWrap(true);
    label->setFixedWidth(wrap_width);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    panel->addSpacing(space);
    panel->addWidget(label, 0, Qt::AlignHCenter);
    panel->addSpacing(space);
    return label;
}

}  // namespace quarlen
