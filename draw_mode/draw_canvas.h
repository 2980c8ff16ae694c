#pragma once
// The draw window's canvas: a black widget showing one image at its top-left corner, reporting
// left-button presses, drags (also beyond its edge) and releases in canvas pixels.

#include <QImage>
#include <QWidget>
#include <functional>

class QMouseEvent;

namespace quarlen::draw {

class DrawCanvas : public QWidget {
    Q_OBJECT
public:
    explicit DrawCanvas(QWidget* parent = nullptr);

    // The image shown. Change it through picture() and then call update() for the changed area.
    const QImage& image() const { return image_; }
    QImage& picture() { return image_; }

    // Called for a left-button press and for every mouse motion with the left button held.
    std::function<void(QMouseEvent*)> on_draw;
    // Called when the left button is released.
    std::function<void(QMouseEvent*)> on_release;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage image_;
};

}  // namespace quarlen::draw
