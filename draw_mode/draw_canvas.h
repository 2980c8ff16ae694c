#pragma once
// The draw window's canvas: a black widget showing one image at its top-left corner, reporting
// left-button presses, drags (also beyond its edge) and releases in canvas pixels. While the pointer
// is over it, it outlines the brush under the pointer.

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QMouseEvent;

namespace quarlen::draw {

class DrawCanvas : public QWidget {
    Q_OBJECT
public:
    explicit DrawCanvas(QWidget* parent = nullptr);

    // The image shown, at the canvas's device pixel ratio (picture_size() device pixels fill the
    // canvas). Change it through picture() and then call update() for the changed area.
    const QImage& image() const { return image_; }
    QImage& picture() { return image_; }
    // The canvas's size in device pixels: its size at devicePixelRatioF(), so that a scale factor above
    // 1 draws the picture sharp rather than pixel-doubled.
    QSize picture_size() const;
    // Repaints the canvas pixels that the picture's device pixel rows [first, last) cover.
    void update_picture_rows(int first, int last);

    // Called for a left-button press and for every mouse motion with the left button held.
    std::function<void(QMouseEvent*)> on_draw;
    // Called when the left button is released.
    std::function<void(QMouseEvent*)> on_release;

    // The brush the outline shows: its size in cells (the size slider's position, truncated) and shape
    // ("circle" or "square").
    void set_brush(int size, const std::string& shape);
    // Where the outline is drawn, in canvas pixels: the cells a stamp at the pointer would cover
    // (brush_footprint) on the raster stretched over the canvas, so that the outline shows where the
    // next stamp lands. None while the pointer is not over the canvas.
    std::optional<QRectF> brush_outline() const;
    bool brush_outline_is_circle() const { return brush_shape_ == "circle"; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow_pointer(const QPointF& position);
    void repaint_outline();
    void paint_outline(QPainter& painter, const QRectF& outline) const;

    QImage image_;
    std::optional<QPointF> pointer_;  // over the canvas
    int brush_size_ = 20;
    std::string brush_shape_ = "circle";
    QRect painted_outline_;  // the area the outline was last drawn in, to be cleared when it moves
};

}  // namespace quarlen::draw
