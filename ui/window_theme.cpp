/*
 * Installs one application-wide proxy style that leaves the painting to Fusion and adds its own
 * focus mark. Qt asks for different kinds of elements through different drawing methods, so three
 * overrides add the mark, and all of them draw it through ring.
 */
#include "ui/window_theme.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace quarlen {
namespace {

// Fusion with a clear mark on the focused control: a solid ring in FOCUS_COLOUR drawn over what
// Fusion draws, around a button, a check box's text, a list, and a slider's handle.
class FocusRingStyle : public QProxyStyle {
public:
    FocusRingStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // Takes the place of Fusion's own focus rectangle, while the other overrides draw over
        // Fusion's result.
        if (element == PE_FrameFocusRect) return ring(painter, option->rect);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_PushButtonBevel && (option->state & State_HasFocus)) ring(painter, option->rect);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (!(option->state & State_HasFocus)) return;
        // Growing the handle by 1 cancels the inset in ring, so the pen runs along the handle's
        // own edge instead of inside it.
        if (control == CC_Slider)
            ring(painter, subControlRect(control, option, SC_SliderHandle, widget).adjusted(-1, -1, 1, 1));
        else if (control == CC_ComboBox)
            ring(painter, option->rect);
    }

private:
    // The ring inside `rect`, FOCUS_RING_WIDTH wide.
    static void ring(QPainter* painter, const QRect& rect) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        QPen pen{QColor(FOCUS_COLOUR)};
        pen.setWidth(FOCUS_RING_WIDTH);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        // A pen is centred on its outline, so half its width goes inward: for a 20x10 rect at 0,0
        // the outline is 18x8 at 1,1, and the 2 px stroke stays within the rect.
        const int inset = FOCUS_RING_WIDTH / 2;
        painter->drawRect(rect.adjusted(inset, inset, -inset, -inset));
        painter->restore();
    }
};

}  // namespace

void use_plain_style() {
    // The cast makes repeat calls do nothing; QApplication takes ownership of the new style.
    if (!dynamic_cast<FocusRingStyle*>(QApplication::style())) QApplication::setStyle(new FocusRingStyle);
}

QStyle* plain_style() {
    auto* proxy = dynamic_cast<QProxyStyle*>(QApplication::style());
    return proxy ? proxy->baseStyle() : QApplication::style();
}

}  // namespace quarlen
