#pragma once
// A window showing a heightmap in 3D, shared by the three windows: each hands it its map, and hands
// it again whenever the map changes.
//
// Drag with the left button to orbit, with the right button to pan, turn the wheel to zoom; Home
// returns to the starting view. While the camera moves the surface is drawn with the coarse mesh;
// SETTLE_MS after the last movement the fine mesh is drawn.

#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "core/grid.h"
#include "render/orbit_camera.h"
#include "render/terrain_scene.h"

namespace quarlen {

class TerrainView : public QWidget {
    Q_OBJECT

public:
    static constexpr int DEFAULT_WIDTH = 1280;
    static constexpr int DEFAULT_HEIGHT = 720;
    static constexpr int SETTLE_MS = 200;
    static constexpr Qt::Key RESET_KEY = Qt::Key_Home;

    // A top-level window, owned by `parent` when one is given.
    explicit TerrainView(QWidget* parent = nullptr);
    ~TerrainView() override;

    // Shows `map` from the current camera; an empty map leaves the view empty. Throws
    // std::invalid_argument for invalid options.
    void set_map(const Heightmap16& map, const render::ReliefOptions& options = {});
    bool has_map() const { return scene_ != nullptr; }

    const render::OrbitCamera& camera() const { return camera_; }
    void set_camera(const render::OrbitCamera& camera);  // clamped; drawn at rest
    bool moving() const { return moving_; }              // the next frame uses the coarse mesh

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void move_camera(const render::OrbitCamera& camera);  // draws coarse until the camera settles
    void settle();
    void paint_hint(class QPainter& painter) const;

    std::unique_ptr<render::TerrainScene> scene_;
    render::SceneRenderer renderer_;
    render::OrbitCamera camera_;
    bool moving_ = false;
    Qt::MouseButton drag_button_ = Qt::NoButton;
    QPoint last_mouse_;
    QTimer settle_timer_;
};

}  // namespace quarlen
