/*
 * Draws a map through an orbit camera and turns mouse, wheel and key input into new cameras. Drags
 * and the wheel go through move_camera, which marks the view as moving and restarts the settle
 * timer; the reset key goes through set_camera, which comes to rest at once. Both only change
 * state and call update(), and paintEvent does the rendering, with the mesh detail taken from
 * moving_.
 */
#include "ui/terrain_view.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace quarlen {
namespace {

const char* const WINDOW_TITLE = "Quarlen v1.0 - 3D View";
const char* const HINT = "Left drag: orbit    Right drag: pan    Wheel: zoom    Home: reset view";
const char* const NO_MAP = "No map to show yet";
const QColor EMPTY_BACKGROUND(40, 44, 52);

}  // namespace

TerrainView::TerrainView(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(WINDOW_TITLE);
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);  // every frame covers the whole window
    settle_timer_.setSingleShot(true);
    settle_timer_.setInterval(SETTLE_MS);
    connect(&settle_timer_, &QTimer::timeout, this, &TerrainView::settle);
}

TerrainView::~TerrainView() = default;

void TerrainView::set_map(const Heightmap16& map, const render::ReliefOptions& options) {
    // The new scene is complete before the old one is released, so if its constructor throws, the
    // view keeps the scene it had.
    scene_ = map.empty() ? nullptr : std::make_unique<render::TerrainScene>(map, options);
    update();
}

void TerrainView::set_camera(const render::OrbitCamera& camera) {
    camera_ = render::clamped(camera);
    settle_timer_.stop();
    settle();
}

void TerrainView::move_camera(const render::OrbitCamera& camera) {
    // An unchanged camera must not switch the view to the coarse mesh or cause a repaint.
    if (camera == camera_) return;
    camera_ = camera;
    moving_ = true;
    // Starting a running timer begins its interval again: with movements at 0 and 150 ms, the view
    // settles at 350 ms, not at 200.
    settle_timer_.start();
    update();
}

void TerrainView::settle() {
    moving_ = false;
    update();
}

void TerrainView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!scene_) {
        painter.fillRect(rect(), EMPTY_BACKGROUND);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, NO_MAP);
        return;
    }
    const render::MeshDetail detail = moving_ ? render::MeshDetail::moving : render::MeshDetail::still;
    // A side of 0 is raised to 1, so the renderer is never asked for an empty frame.
    const PreviewImage& frame = renderer_.render(*scene_, camera_, std::max(1, width()), std::max(1, height()), detail);
    // Drawn straight from the renderer's buffer, which stays put until the next frame.
    const QImage picture(frame.pixels.data(), frame.width, frame.height, frame.width * 3, QImage::Format_RGB888);
    painter.drawImage(0, 0, picture);
    paint_hint(painter);
}

void TerrainView::paint_hint(QPainter& painter) const {
    const QRect text = painter.fontMetrics().boundingRect(HINT).adjusted(-8, -4, 8, 4);
    const QRect box(8, height() - text.height() - 8, text.width(), text.height());
    painter.fillRect(box, QColor(0, 0, 0, 110));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, HINT);
}

void TerrainView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return QWidget::mousePressEvent(event);
    // A second button pressed during a drag takes the drag over, and releasing the first one then
    // no longer ends it.
    drag_button_ = event->button();
    last_mouse_ = event->position().toPoint();
}

void TerrainView::mouseMoveEvent(QMouseEvent* event) {
    if (drag_button_ == Qt::NoButton) return QWidget::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    const QPoint delta = at - last_mouse_;
    // Updated at every event, so delta is the step since the last one and the steps add up in
    // camera_.
    last_mouse_ = at;
    if (drag_button_ == Qt::LeftButton)
        move_camera(render::orbited(camera_, delta.x(), delta.y()));
    else
        move_camera(render::panned(camera_, delta.x(), delta.y(), height()));
}

void TerrainView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != drag_button_) return QWidget::mouseReleaseEvent(event);
    drag_button_ = Qt::NoButton;
    // Brings the fine mesh at release without waiting for the timer; a plain click on a resting
    // view repaints nothing.
    if (moving_) {
        settle_timer_.stop();
        settle();
    }
}

void TerrainView::wheelEvent(QWheelEvent* event) {
    // One notch of a common wheel is 120; touchpads send finer steps.
    move_camera(render::zoomed(camera_, event->angleDelta().y() / 120.0));
}

void TerrainView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != RESET_KEY) return QWidget::keyPressEvent(event);
    set_camera(render::OrbitCamera{});
}

}  // namespace quarlen
