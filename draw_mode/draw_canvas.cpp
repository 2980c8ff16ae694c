#include "draw_mode/draw_canvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace quarlen::draw {

DrawCanvas::DrawCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName("draw_canvas");
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setFocusPolicy(Qt::NoFocus);
}

void DrawCanvas::paintEvent(QPaintEvent* event) {
    if (image_.isNull()) return;
    QPainter painter(this);
    const QRect area = event->rect() & image_.rect();
    if (!area.isEmpty()) painter.drawImage(area.topLeft(), image_, area);
}

void DrawCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_draw) on_draw(event);
}

void DrawCanvas::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && on_draw) on_draw(event);
}

void DrawCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_release) on_release(event);
}

}  // namespace quarlen::draw
