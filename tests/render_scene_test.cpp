// The 3D view drawn headless: triangle filling, the camera's moves, and pictures of small maps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/grid.h"
#include "render/internal/triangle_raster.h"
#include "render/orbit_camera.h"
#include "render/terrain_scene.h"
#include "tests/support/code_paths.h"
#include "tests/support/test_maps.h"

using namespace quarlen;
using render::MeshDetail;
using render::OrbitCamera;

namespace {

// Mean absolute difference of two pictures of the same size, per channel.
double mean_difference(const PreviewImage& a, const PreviewImage& b) {
    double sum = 0.0;
    // Runs over the bytes of a and reads b at the same index, so b must be at least as large. Two
    // empty pictures would give 0 / 0, which is NaN and fails every threshold.
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / static_cast<double>(a.pixels.size());
}

// The bar is below the 240 that the relief tests ask of flat snow, so snow that is shaded a little
// still counts.
bool near_white(const std::uint8_t* p) { return p[0] > 225 && p[1] > 225 && p[2] > 225; }

// A sea with a snow-capped square plateau centred on (col, row).
Heightmap16 plateau_map(int size, int col, int row, int half) {
    Heightmap16 map(size, size, 0);
    // Both ends are included, so a side is 2 * half + 1 cells: half 12 around row 50 fills rows 38
    // to 62. Nothing is clipped, and the caller must keep the square inside the map.
    for (int y = row - half; y <= row + half; ++y)
        for (int x = col - half; x <= col + half; ++x) map(y, x) = 65535;
    return map;
}

// The mean position of the near-white pixels of a picture, or (-1, -1) without any.
std::pair<double, double> snow_centroid(const PreviewImage& picture) {
    double sx = 0.0, sy = 0.0;
    int count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (near_white(picture.pixel(x, y))) {
                sx += x;
                sy += y;
                ++count;
            }
    // Avoids dividing by zero. No real centroid is negative, so callers can test for >= 0 to know
    // that snow was found.
    if (count == 0) return {-1.0, -1.0};
    return {sx / count, sy / count};
}

}  // namespace

TEST(TriangleFill, AFanOfTrianglesCoversARectangleWithoutGapsOrSpill) {
    // Six triangles around an off-grid centre tile the rectangle [2, 18] x [3, 13] (pixel edges), whose
    // pixel centres are exactly the 16 x 10 pixels from (2, 3).
    const int width = 24, height = 16;
    std::vector<std::uint32_t> colour(width * height, 0);
    // Corners carry inverse depth, where a larger number is nearer. Zero is thus farther than any
    // corner used here, and the first triangle to reach a pixel is drawn.
    std::vector<float> depth(width * height, 0.0f);
    const std::uint32_t texel = 0xABCDEF;
    // With a single texel every texture coordinate gives the same colour, so the result depends on
    // coverage alone.
    const render::raster::TextureView texture{&texel, 1, 1, 1.0f};
    const render::raster::FrameBand band{colour.data(), depth.data(), width, 0, height};
    using render::raster::Corner;
    const Corner centre{9.3f, 7.7f, 1.0f, 0, 0};
    const Corner ring[] = {{2, 3, 1, 0, 0},   {10.5f, 3, 1, 0, 0},  {18, 3, 1, 0, 0},
                           {18, 13, 1, 0, 0}, {7.25f, 13, 1, 0, 0}, {2, 13, 1, 0, 0}};
    // The modulo closes the ring: the last triangle joins ring[5] to ring[0]. Without it the fan
    // would have a gap on the left side.
    for (int i = 0; i < 6; ++i) render::raster::fill_triangle(centre, ring[i], ring[(i + 1) % 6], texture, band);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A pixel belongs to the rectangle if its centre does. Column 2 has its centre at 2.5
            // and column 17 at 17.5, both inside, while column 18 at 18.5 is past the right edge
            // at 18.
            const bool inside = x >= 2 && x < 18 && y >= 3 && y < 13;
            EXPECT_EQ(colour[y * width + x], inside ? texel : 0u) << x << ", " << y;
        }
}

TEST(TriangleFill, NearerSurfaceWinsAndTheBandLimitsRows) {
    const int width = 8, height = 8;
    std::vector<std::uint32_t> colour(width * height, 0);
    std::vector<float> depth(width * height, 0.0f);
    const std::uint32_t far_texel = 1, near_texel = 2;
    using render::raster::Corner;
    // Fills the whole 8 x 8 frame as two triangles that share a diagonal. Colour and depth are
    // captured by reference, so each call meets the depths left by the one before, which is what
    // the test relies on.
    const auto square = [&](float inv_depth, const std::uint32_t& texel, int row_begin, int row_end) {
        const render::raster::TextureView texture{&texel, 1, 1, 1.0f};
        const render::raster::FrameBand band{colour.data(), depth.data(), width, row_begin, row_end};
        const Corner a{0, 0, inv_depth, 0, 0}, b{8, 0, inv_depth, 0, 0}, c{8, 8, inv_depth, 0, 0},
            d{0, 8, inv_depth, 0, 0};
        render::raster::fill_triangle(a, b, c, texture, band);
        render::raster::fill_triangle(a, c, d, texture, band);  // the other winding
    };
    // The near square goes first. Drawn the other way round, code that ignored depth and let the
    // last triangle win would pass too.
    square(2.0f, near_texel, 0, 8);
    square(1.0f, far_texel, 0, 8);  // behind: hidden
    for (std::uint32_t c : colour) EXPECT_EQ(c, near_texel);
    // Inverse depth 3 beats the stored 2 everywhere, so only the band can keep the other rows
    // unchanged. Its end row is exclusive.
    square(3.0f, far_texel, 2, 5);  // in front, but only rows 2 to 4
    for (int y = 0; y < height; ++y) EXPECT_EQ(colour[y * width + 3], y >= 2 && y < 5 ? far_texel : near_texel);
}

TEST(OrbitCamera, MovesStayInRange) {
    const OrbitCamera start;
    EXPECT_DOUBLE_EQ(render::orbited(start, 0, 0).yaw, start.yaw);
    // Yaw wraps round instead of stopping at a limit: -30 + 360 is 330, and 725 - 2 * 360 is 5.
    // Pitch, distance and target are held at their limits.
    EXPECT_DOUBLE_EQ(render::clamped(OrbitCamera{-30, 40, 1, 0, 0}).yaw, 330.0);
    EXPECT_DOUBLE_EQ(render::clamped(OrbitCamera{725, 40, 1, 0, 0}).yaw, 5.0);
    EXPECT_DOUBLE_EQ(render::orbited(start, 0, 1e6).pitch, render::MAX_PITCH);
    EXPECT_DOUBLE_EQ(render::orbited(start, 0, -1e6).pitch, render::MIN_PITCH);
    EXPECT_GT(render::orbited(start, 10, 0).yaw, start.yaw);  // dragging right circles the camera left
    EXPECT_GT(render::orbited(start, 0, 10).pitch, start.pitch);
    // Positive steps move the camera in and negative ones out; a very long zoom ends exactly on
    // the limit.
    EXPECT_LT(render::zoomed(start, 1).distance, start.distance);
    EXPECT_GT(render::zoomed(start, -1).distance, start.distance);
    EXPECT_DOUBLE_EQ(render::zoomed(start, 1000).distance, render::MIN_DISTANCE);
    EXPECT_DOUBLE_EQ(render::zoomed(start, -1000).distance, render::MAX_DISTANCE);
    // Opposite signs push one coordinate towards each end of its range, and the absolute values
    // below check both ends.
    const OrbitCamera far_off = render::panned(start, 1e6, -1e6, 720);
    EXPECT_LE(std::abs(far_off.target_x), render::MAX_TARGET_OFFSET);
    EXPECT_LE(std::abs(far_off.target_y), render::MAX_TARGET_OFFSET);
}

TEST(OrbitCamera, PanningMovesTheGroundWithTheMouse) {
    struct Case {
        double yaw, dx, dy;
        int sign_x, sign_y;  // expected direction of the target's move east and north
    };
    // Looking north, dragging right pulls the ground right: the target moves west. Dragging down pulls
    // the ground closer: the target moves ahead.
    const Case cases[] = {
        {0, 10, 0, -1, 0}, {0, 0, 10, 0, 1}, {90, 10, 0, 0, 1}, {90, 0, 10, 1, 0}, {180, 0, -10, 0, 1}};
    // At yaw 90 the camera looks east, so dragging right pulls the ground south and the target
    // moves north, and dragging down moves it ahead, to the east.
    for (const Case& c : cases) {
        const OrbitCamera moved = render::panned(OrbitCamera{c.yaw, 40, 1, 0, 0}, c.dx, c.dy, 720);
        // The sine or cosine of a right angle is rarely an exact zero in floating point, so a tiny
        // leftover has to count as no movement.
        const auto sign = [](double v) { return std::abs(v) < 1e-12 ? 0 : (v > 0 ? 1 : -1); };
        EXPECT_EQ(sign(moved.target_x), c.sign_x) << c.yaw << " " << c.dx << " " << c.dy;
        EXPECT_EQ(sign(moved.target_y), c.sign_y) << c.yaw << " " << c.dx << " " << c.dy;
    }
}

// Draws all pictures of a test with one renderer, which shows up anything that leaks from one
// picture into the next. gtest makes a new fixture, and so a new renderer, for each test.
class Scene3D : public ::testing::Test {
protected:
    static constexpr int W = 320, H = 180;
    // Passes on the reference that the renderer returns. A test that needs a picture after a later
    // draw stores it as a value, as with start below.
    const PreviewImage& draw(const render::TerrainScene& scene, const OrbitCamera& camera,
                             MeshDetail detail = MeshDetail::still) {
        return renderer_.render(scene, camera, W, H, detail);
    }
    render::SceneRenderer renderer_;
};

TEST_F(Scene3D, PictureChangesWithEveryCameraSetting) {
    const render::TerrainScene scene(test::island_map(200, 0.5, 80.0));
    const PreviewImage start = draw(scene, OrbitCamera{});
    ASSERT_EQ(start.width, W);
    ASSERT_EQ(start.height, H);
    // Each camera differs from the default in one setting, so a setting that the renderer ignored
    // would fail by itself.
    OrbitCamera turned, raised, closer, panned;
    turned.yaw += 30;
    raised.pitch += 20;
    closer.distance *= 0.7;
    panned.target_x = 0.2;
    for (const OrbitCamera& camera : {turned, raised, closer, panned})
        EXPECT_GT(mean_difference(draw(scene, camera), start), 1.0);
    // Exact equality, after four other views from the same renderer: nothing of them may remain in
    // the picture.
    EXPECT_EQ(draw(scene, OrbitCamera{}), start);  // and back
}

TEST_F(Scene3D, PictureChangesWithTheMapAndItsOptions) {
    // The scene is a temporary that is gone at the end of this statement, so the picture has to be
    // copied here.
    const PreviewImage island = draw(render::TerrainScene(test::island_map(200, 0.5, 80.0)), OrbitCamera{});
    EXPECT_GT(mean_difference(draw(render::TerrainScene(test::island_map(200, 0.3, 50.0)), OrbitCamera{}), island),
              1.0);
    render::ReliefOptions steeper;
    // Same map and same camera as the first picture, so a difference can only come from the relief
    // options given to the scene.
    steeper.exaggeration = 8.0;
    EXPECT_GT(
        mean_difference(draw(render::TerrainScene(test::island_map(200, 0.5, 80.0), steeper), OrbitCamera{}), island),
        1.0);
}

TEST_F(Scene3D, SameInputGivesTheSamePictureWhateverTheThreads) {
    const Heightmap16 map = test::island_map(300, 0.6, 120.0);
    const render::TerrainScene scene(map);
    const PreviewImage first = draw(scene, OrbitCamera{});
    render::SceneRenderer other;
    // Both the scene and the renderer are built afresh, so the repeat covers the mesh and colours
    // made from the map as well as the drawing.
    EXPECT_EQ(other.render(render::TerrainScene(map), OrbitCamera{}, W, H, MeshDetail::still), first);
    for (int threads : test::pinned_thread_counts()) {
        const test::ThreadCount pinned(threads);
        // A new renderer for each thread count has no earlier picture or buffers to fall back on.
        render::SceneRenderer renderer;
        EXPECT_EQ(renderer.render(scene, OrbitCamera{}, W, H, MeshDetail::still), first) << threads << " threads";
    }
}

TEST_F(Scene3D, SkyAboveTerrainBelowAndTheMapTheRightWayRound) {
    // A snow plateau in the north-east quarter of a 200-cell sea.
    const render::TerrainScene scene(plateau_map(200, 150, 50, 12));
    // Row 0 is the north edge, so column 150 and row 50 put the snow to the east and north of the
    // target at the map's middle.
    const PreviewImage looking_north = draw(scene, OrbitCamera{0, 40, 1.4, 0, 0});
    const std::uint8_t* sky = looking_north.pixel(W / 2, 0);
    EXPECT_TRUE(sky[2] > sky[0] && sky[2] > sky[1]);
    const std::uint8_t* sea = looking_north.pixel(W / 2, H * 3 / 4);
    EXPECT_TRUE(sea[2] > sea[0] && sea[2] > sea[1]);
    // Sky and sea are both blue and pass the same test above. Only this line shows that they are
    // two different surfaces.
    EXPECT_NE(std::vector<std::uint8_t>(sky, sky + 3), std::vector<std::uint8_t>(sea, sea + 3));

    // Looking north, the plateau is right of centre and beyond the centre; looking south, left and nearer.
    const auto [north_x, north_y] = snow_centroid(looking_north);
    ASSERT_GE(north_x, 0.0);
    EXPECT_GT(north_x, W / 2 + 20);
    // Picture rows count downwards, so a smaller y is higher up and, on the ground, farther away.
    EXPECT_LT(north_y, H / 2);
    const auto [south_x, south_y] = snow_centroid(draw(scene, OrbitCamera{180, 40, 1.4, 0, 0}));
    // Needed before the next check: without any snow the centroid is -1, which would pass as left
    // of the centre.
    ASSERT_GE(south_x, 0.0);
    EXPECT_LT(south_x, W / 2 - 20);
    EXPECT_GT(south_y, north_y);
}

TEST_F(Scene3D, DraggingRightCarriesTheNearSideOfTheMapRight) {
    // Looking north, a snow plateau in the south of the map lies on the near side.
    const render::TerrainScene scene(plateau_map(200, 100, 160, 12));
    const OrbitCamera start{0, 40, 1.4, 0, 0};
    const double before = snow_centroid(draw(scene, start)).first;
    // Dragging right raises the yaw and takes the camera round to the left, so the ground on the
    // near side shifts right in the picture.
    const double after = snow_centroid(draw(scene, render::orbited(start, 25, 0))).first;
    // A view without snow would give -1, and then almost any later position would count as a move
    // to the right.
    ASSERT_GE(before, 0.0);
    ASSERT_GE(after, 0.0);
    EXPECT_GT(after, before + 10);
}

TEST_F(Scene3D, CoarseMeshWhileMovingLooksLikeTheFineOne) {
    const render::TerrainScene scene(test::island_map(1000, 0.5, 350.0));
    const PreviewImage still = draw(scene, OrbitCamera{});
    // The coarse mesh may differ from the fine one, but by fewer than 4 of 255 levels on average.
    // Identical pictures pass as well.
    EXPECT_LT(mean_difference(draw(scene, OrbitCamera{}, MeshDetail::moving), still), 4.0);
}

TEST_F(Scene3D, CameraAmongTheHillsStillSeesTheGroundBeforeIt) {
    // Closest and lowest: the mesh reaches behind the camera and is cut at the near plane.
    const render::TerrainScene scene(Heightmap16(100, 100, 20000));
    const PreviewImage low = draw(scene, OrbitCamera{0, render::MIN_PITCH, render::MIN_DISTANCE, 0, 0});
    // Samples the bottom row, the ground closest to the camera, at every 16th column. A hole left
    // by wrongly cut triangles would let the blue sky show through.
    for (int x = 0; x < W; x += 16) {
        const std::uint8_t* ground = low.pixel(x, H - 1);
        // Height 20000 is about 0.31 of the scale, well above the default sea level, so land
        // colours are expected. Comparing green with blue is enough to tell them from sky.
        EXPECT_GT(ground[1], ground[2]) << x;  // green land, not sky
    }
    const std::uint8_t* sky = low.pixel(W / 2, 0);
    EXPECT_GT(sky[2], sky[1]);
}

TEST(TerrainScene, RefusesAnEmptyMapAndBadSizes) {
    EXPECT_THROW(render::TerrainScene{Heightmap16{}}, std::invalid_argument);
    // Rows come first: 3 rows of 5 cells. Mixing up width and height would show on a map like
    // this, where a square one would hide it.
    const render::TerrainScene scene(Heightmap16(3, 5, 1000));  // small and not square
    render::SceneRenderer renderer;
    EXPECT_THROW(renderer.render(scene, OrbitCamera{}, 0, 10, MeshDetail::still), std::invalid_argument);
    // One pixel is the smallest valid size. The renderer is the one that has just thrown, so a
    // refused size must leave it usable.
    EXPECT_EQ(renderer.render(scene, OrbitCamera{}, 1, 1, MeshDetail::moving).width, 1);
}
