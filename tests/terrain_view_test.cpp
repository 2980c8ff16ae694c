// The 3D view window, offscreen: the mouse and keys move the camera and the picture follows the
// camera and the map.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include "core/grid.h"
#include "tests/support/test_maps.h"
#include "ui/terrain_view.h"

using namespace quarlen;

namespace {

// GoogleTest builds a new fixture for each test, so camera and map changes do not carry over.
class TerrainViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view_.resize(480, 270);
        view_.set_map(test::island_map(300, 0.5, 120.0));
    }

    // grab() renders the widget on demand, so no test has to show the window.
    QImage picture() { return view_.grab().toImage(); }

    // Leaves the button pressed, so a test can look at the view in mid-drag; release() ends the
    // gesture.
    void drag(Qt::MouseButton button, QPoint from, QPoint to) {
        QTest::mousePress(&view_, button, {}, from);
        QTest::mouseMove(&view_, (from + to) / 2);
        QTest::mouseMove(&view_, to);
    }

    void release(Qt::MouseButton button, QPoint at) { QTest::mouseRelease(&view_, button, {}, at); }

    // The angle is in eighths of a degree, so 120 is one notch of an ordinary wheel. sendEvent
    // returns after the view has handled it.
    void wheel(int angle) {
        const QPointF at(240, 135);
        QWheelEvent event(at, view_.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view_, &event);
    }

    TerrainView view_;
};

}  // namespace

TEST_F(TerrainViewTest, IsATopLevelWindowAtTheStartingView) {
    TerrainView fresh;
    EXPECT_TRUE(fresh.isWindow());
    EXPECT_EQ(fresh.windowTitle(), "Quarlen v1.0 - 3D View");
    EXPECT_EQ(fresh.size(), QSize(TerrainView::DEFAULT_WIDTH, TerrainView::DEFAULT_HEIGHT));
    EXPECT_FALSE(fresh.has_map());
    EXPECT_EQ(fresh.camera(), render::OrbitCamera{});
    EXPECT_TRUE(view_.has_map());
    EXPECT_EQ(picture().size(), QSize(480, 270));
}

// The release happens at the last drag position, so the moving and settled pictures share a camera
// and differ by the mesh alone.
TEST_F(TerrainViewTest, LeftDragOrbitsCoarselyThenSettlesOnRelease) {
    const QImage before = picture();
    drag(Qt::LeftButton, {200, 150}, {260, 120});
    EXPECT_NE(view_.camera().yaw, render::DEFAULT_YAW);
    EXPECT_NE(view_.camera().pitch, render::DEFAULT_PITCH);
    EXPECT_TRUE(view_.moving());
    const QImage moving = picture();
    EXPECT_NE(moving, before);
    release(Qt::LeftButton, {260, 120});
    EXPECT_FALSE(view_.moving());
    const QImage settled = picture();
    EXPECT_NE(settled, before);
    EXPECT_NE(settled, moving);  // the fine mesh
}

TEST_F(TerrainViewTest, RightDragPansAndTheWheelZooms) {
    const QImage before = picture();
    drag(Qt::RightButton, {200, 150}, {150, 150});
    release(Qt::RightButton, {150, 150});
    EXPECT_GT(view_.camera().target_x, 0.0);  // dragging left pulls the ground left: the target moves east
    EXPECT_DOUBLE_EQ(view_.camera().distance, render::DEFAULT_DISTANCE);
    const QImage panned = picture();
    EXPECT_NE(panned, before);

    // A wheel has no release event, so the view must leave its moving state by itself; the wait at
    // the end allows five times the settle delay.
    wheel(120);
    EXPECT_LT(view_.camera().distance, render::DEFAULT_DISTANCE);
    EXPECT_TRUE(view_.moving());
    EXPECT_NE(picture(), panned);
    // The fine mesh follows once the wheel rests.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view_.moving(); }, 5 * TerrainView::SETTLE_MS));
}

TEST_F(TerrainViewTest, ResetKeyReturnsToTheStartingView) {
    const QImage start = picture();
    drag(Qt::LeftButton, {100, 100}, {300, 200});
    release(Qt::LeftButton, {300, 200});
    wheel(-240);
    // Without a camera that has really moved, the checks after the key press would pass even if
    // the key did nothing.
    ASSERT_NE(view_.camera(), render::OrbitCamera{});
    QTest::keyClick(&view_, TerrainView::RESET_KEY);
    EXPECT_EQ(view_.camera(), render::OrbitCamera{});
    EXPECT_FALSE(view_.moving());
    // The pictures can be equal only if both use the fine mesh, so the reset has to end the coarse
    // state at once.
    EXPECT_EQ(picture(), start);
}

TEST_F(TerrainViewTest, FollowsANewMapAndKeepsTheCamera) {
    render::OrbitCamera camera;
    camera.yaw = 100;
    view_.set_camera(camera);
    const QImage first = picture();
    // The camera stays put, so a change in the picture can come only from the lower, narrower
    // island.
    view_.set_map(test::island_map(300, 0.3, 60.0));
    EXPECT_EQ(view_.camera().yaw, 100);
    EXPECT_NE(picture(), first);
    // An empty map takes the terrain away, yet the view must still paint at its full size.
    view_.set_map(Heightmap16());
    EXPECT_FALSE(view_.has_map());
    EXPECT_EQ(picture().size(), QSize(480, 270));
}
