#include "draw_mode/draw_canvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "draw_mode/brush.h"
#include "draw_mode/draw_state.h"

namespace quarlen::draw {
namespace {

// The outline is a white line on a black one, so that it shows on dark and light ground alike.
constexpr double kOuterPen = 3.0;
constexpr double kInnerPen = 1.0;
constexpr int kOutlineMargin = 2;  // pixels the pens reach beyond the outline's rectangle

}  // namespace

DrawCanvas::DrawCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName("draw_canvas");
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);  // the outline follows the pointer without a button held
}

void DrawCanvas::set_brush(int size, const std::string& shape) {
    brush_size_ = size;
    brush_shape_ = shape;
    repaint_outline();
}

std::optional<QRectF> DrawCanvas::brush_outline() const {
    if (!pointer_) return std::nullopt;
    BrushEvent event;
    event.canvas_width = std::max(width(), 1);
    event.canvas_height = std::max(height(), 1);
    event.x = pointer_->x();
    event.y = pointer_->y();
    event.brush_size = brush_size_;
    const CellRect cells = brush_footprint(event, CANVAS_SIZE, CANVAS_SIZE);
    if (cells.empty()) return std::nullopt;
    const double cell_width = double(event.canvas_width) / CANVAS_SIZE;
    const double cell_height = double(event.canvas_height) / CANVAS_SIZE;
    return QRectF(cells.col0 * cell_width, cells.row0 * cell_height, cells.cols() * cell_width,
                  cells.rows() * cell_height);
}

QSize DrawCanvas::picture_size() const {
    const double ratio = devicePixelRatioF();
    return {std::max(1, int(std::lround(width() * ratio))), std::max(1, int(std::lround(height() * ratio)))};
}

void DrawCanvas::update_picture_rows(int first, int last) {
    const double ratio = image_.devicePixelRatio();
    const int top = int(std::floor(first / ratio)), bottom = int(std::ceil(last / ratio));
    if (bottom > top) update(0, top, width(), bottom - top);
}

void DrawCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!image_.isNull()) {
        // The picture's device pixels under the area, drawn one to one on a display of that ratio.
        const double ratio = image_.devicePixelRatio();
        const QRectF area = QRectF(event->rect()) & QRectF(QPointF(0, 0), QSizeF(image_.size()) / ratio);
        if (!area.isEmpty())
            painter.drawImage(area, image_,
                              QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio));
    }
    if (const auto outline = brush_outline(); outline && event->rect().intersects(painted_outline_))
        paint_outline(painter, *outline);
}

void DrawCanvas::paint_outline(QPainter& painter, const QRectF& outline) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Pens are centred on the shape's edge; the inner half-pixel keeps the line on the covered cells.
    const QRectF edge = outline.adjusted(0.5, 0.5, -0.5, -0.5);
    for (const auto& [colour, pen_width] : {std::pair{Qt::black, kOuterPen}, std::pair{Qt::white, kInnerPen}}) {
        painter.setPen(QPen(colour, pen_width));
        if (brush_outline_is_circle())
            painter.drawEllipse(edge);
        else
            painter.drawRect(edge);
    }
}

// Clears the outline where it was drawn and draws it where it is now.
void DrawCanvas::repaint_outline() {
    if (!painted_outline_.isEmpty()) update(painted_outline_);
    const auto outline = brush_outline();
    painted_outline_ =
        outline ? outline->toAlignedRect().adjusted(-kOutlineMargin, -kOutlineMargin, kOutlineMargin, kOutlineMargin)
                : QRect();
    if (!painted_outline_.isEmpty()) update(painted_outline_);
}

void DrawCanvas::follow_pointer(const QPointF& position) {
    if (rect().contains(position.toPoint()))
        pointer_ = position;
    else
        pointer_.reset();  // a drag beyond the edge: the pointer is not over the canvas
    repaint_outline();
}

void DrawCanvas::mousePressEvent(QMouseEvent* event) {
    follow_pointer(event->position());
    if (event->button() == Qt::LeftButton && on_draw) on_draw(event);
}

void DrawCanvas::mouseMoveEvent(QMouseEvent* event) {
    follow_pointer(event->position());
    if ((event->buttons() & Qt::LeftButton) && on_draw) on_draw(event);
}

void DrawCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_release) on_release(event);
}

void DrawCanvas::leaveEvent(QEvent* event) {
    pointer_.reset();
    repaint_outline();
    QWidget::leaveEvent(event);
}

// The raster is stretched over the canvas: the outline's cells change size with it.
void DrawCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    repaint_outline();
}

}  // namespace quarlen::draw
