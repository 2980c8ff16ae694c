/*
 * Checks brush masks and the stamping of single brush events into 800 x 800 float grids. An event
 * goes in as canvas pixels, stamp_brush changes the grid in place and returns the window it worked
 * on, and a scan for non-zero cells gives a second, independent view of that window. Stamps on one
 * overlay build on each other, so the order of calls inside a test matters wherever the grid is
 * reused.
 */
#include <gtest/gtest.h>

#include <string>

#include "draw_mode/brush.h"

using namespace quarlen;
using namespace quarlen::draw;

namespace {

// The default canvas has the size of the overlays used below, so a pixel and its cell share the
// same numbers; x is the column and y the row.
BrushEvent event_at(double x, double y, double size, const std::string& tool = "brush", double intensity = 0.01,
                    const std::string& shape = "circle", int canvas_width = 800, int canvas_height = 800) {
    BrushEvent e;
    e.canvas_width = canvas_width;
    e.canvas_height = canvas_height;
    e.x = x;
    e.y = y;
    e.brush_size = size;
    e.intensity = intensity;
    e.shape = shape;
    e.tool = tool;
    return e;
}

// The rectangle of cells that are non-zero (empty when none is).
CellRect painted_cells(const FloatGrid& g) {
    // Starts inside out so that the first painted cell sets all four bounds. With nothing painted
    // it stays that way, {800, 0, 800, 0} for an 800 x 800 grid.
    CellRect box{g.rows(), 0, g.cols(), 0};
    for (int r = 0; r < g.rows(); ++r)
        for (int c = 0; c < g.cols(); ++c)
            if (g(r, c) != 0.0f) {
                box.row0 = std::min(box.row0, r);
                // The end bounds are exclusive, hence the + 1: one painted cell at row 5 gives
                // rows 5 to 6.
                box.row1 = std::max(box.row1, r + 1);
                box.col0 = std::min(box.col0, c);
                box.col1 = std::max(box.col1, c + 1);
            }
    return box;
}

}  // namespace

TEST(BrushMask, CircleIsExactAndSquareIsFull) {
    const FloatGrid plus = get_brush_mask("circle", 1);
    const float expected_plus[3][3] = {{0, 1, 0}, {1, 1, 1}, {0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(plus(r, c), expected_plus[r][c]) << r << "," << c;
    EXPECT_EQ(get_brush_mask("square", 1), FloatGrid(3, 3, 1.0f));
    EXPECT_EQ(get_brush_mask("triangle", 2), FloatGrid(5, 5, 1.0f));  // any other shape is a square

    const FloatGrid circle = get_brush_mask("circle", 20);
    ASSERT_EQ(circle.rows(), 41);
    ASSERT_EQ(circle.cols(), 41);
    EXPECT_EQ(circle(0, 20), 1.0f);  // straight above the centre at distance size
    // One column aside is already too far: 20^2 + 1^2 = 401 against 20^2 = 400.
    EXPECT_EQ(circle(0, 19), 0.0f);
    EXPECT_EQ(circle(20 - 12, 20 - 16), 1.0f);  // 12^2 + 16^2 = 20^2: on the circle
    EXPECT_EQ(circle(20 - 12, 20 - 17), 0.0f);
    EXPECT_EQ(circle(40, 40), 0.0f);
}

TEST(BrushStamp, EdgeWindowsKeepTheirSizeAtTopLeftAndAreCutAtBottomRight) {
    struct Case {
        const char* name;
        double x, y;
        CellRect window;
        int centre_row, centre_col;
    };
    // A window starts at the centre minus 20, but not below 0, and runs 41 cells or to the grid's
    // end. Row 5 would start at -15, so it covers 0 to 41 and its centre moves to row 20; row 799
    // starts at 779 and is cut at 800. Positions off the canvas are first pulled to its edge.
    const Case cases[] = {
        {"top-left pixel", 0, 0, {0, 41, 0, 41}, 20, 20},
        {"row 5", 400, 5, {0, 41, 380, 421}, 20, 400},
        {"bottom-right pixel", 799, 799, {779, 800, 779, 800}, 799, 799},
        {"dragged beyond the corner", -50, 2000, {779, 800, 0, 41}, 799, 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FloatGrid overlay(800, 800, 0.0f);
        const CellRect window = stamp_brush(overlay, event_at(k.x, k.y, 20, "brush", 0.5, "square"));
        EXPECT_EQ(window, k.window);
        // A square stamp on a zero grid paints its whole window, so the scan must find the
        // returned rectangle.
        EXPECT_EQ(painted_cells(overlay), k.window);

        // The circle of the same stamp is centred on the window's centre cell.
        FloatGrid round(800, 800, 0.0f);
        stamp_brush(round, event_at(k.x, k.y, 20, "brush", 0.5, "circle"));
        EXPECT_EQ(round(k.centre_row, k.centre_col), 0.5f);
        for (int d : {-20, 20}) {
            const int r = k.centre_row + d, c = k.centre_col + d;
            if (r >= 0 && r < 800) {
                EXPECT_EQ(round(r, k.centre_col), 0.5f);
            }
            if (c >= 0 && c < 800) {
                EXPECT_EQ(round(k.centre_row, c), 0.5f);
            }
        }
        // For the windows at the top, centre row 20 less 21 would be row -1, outside the grid.
        if (k.centre_row >= 21) {
            EXPECT_EQ(round(k.centre_row - 21, k.centre_col), 0.0f);
        }
    }
}

TEST(BrushStamp, CanvasPixelsMapToCellsByTheStretch) {
    struct Case {
        int canvas_width, canvas_height;
        double x, y;
        int row, col;
    };
    // The cell is the pixel times 800 over the canvas size, rounded down: 137 * 800 / 400 = 274,
    // and 1001 * 800 / 1600 = 500.5 gives 500.
    const Case cases[] = {
        {400, 800, 137, 10, 10, 274},                        // 400 wide: only even columns
        {400, 800, 399, 10, 10, 798},                        // the last pixel never reaches column 799
        {800, 1600, 10, 1599, 799, 10},                      // twice as high: every second pixel row
        {800, 1600, 10, 1001, 500, 10}, {0, 0, 5, 5, 0, 0},  // a canvas not laid out yet counts as 1 x 1
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.canvas_width << "x" << k.canvas_height << " at " << k.x << "," << k.y);
        FloatGrid overlay(800, 800, 0.0f);
        // Size 0 makes a window of one cell, which shows exactly where the pixel landed.
        stamp_brush(overlay, event_at(k.x, k.y, 0, "brush", 0.25, "square", k.canvas_width, k.canvas_height));
        EXPECT_EQ(painted_cells(overlay), (CellRect{k.row, k.row + 1, k.col, k.col + 1}));
    }
}

TEST(BrushStamp, IntensityAddsInSinglePrecisionAndTheWindowIsClipped) {
    FloatGrid overlay(800, 800, 0.0f);
    stamp_brush(overlay, event_at(300, 300, 3, "brush", 0.001));
    EXPECT_EQ(overlay(300, 300), 0.001f);
    // The float literal matters: 0.001f lies slightly above the double 0.001, so a comparison with
    // the double would be true.
    EXPECT_FALSE(overlay(300, 300) > 0.001f);  // does not count as drawn

    // Ten float additions of 0.1f end just above 1, so the exact 1.0f already depends on clipping.
    for (int i = 0; i < 10; ++i) stamp_brush(overlay, event_at(100, 100, 3, "brush", 0.1));
    EXPECT_EQ(overlay(100, 100), 1.0f);
    stamp_brush(overlay, event_at(100, 100, 3, "brush", 0.1));
    EXPECT_EQ(overlay(100, 100), 1.0f);

    stamp_brush(overlay, event_at(600, 600, 3, "eraser", 0.1));
    EXPECT_EQ(overlay(600, 600), 0.0f);
    stamp_brush(overlay, event_at(100, 100, 3, "eraser", 0.25));
    EXPECT_EQ(overlay(100, 100), 0.75f);

    // Cells of the window outside the circle: only clipped.
    overlay(500 - 3, 500 - 3) = 1.5f;
    overlay(500 - 3, 500 + 3) = -0.2f;
    // Already within 0 to 1, so it must stay as it is; 0.4 here would mean the brush had painted
    // beyond its circle.
    overlay(500 + 3, 500 - 3) = 0.3f;
    overlay(500 - 4, 500) = 1.5f;  // just outside the window
    stamp_brush(overlay, event_at(500, 500, 3, "brush", 0.1));
    EXPECT_EQ(overlay(500 - 3, 500 - 3), 1.0f);
    EXPECT_EQ(overlay(500 - 3, 500 + 3), 0.0f);
    EXPECT_EQ(overlay(500 + 3, 500 - 3), 0.3f);
    EXPECT_EQ(overlay(500 - 4, 500), 1.5f);
}

TEST(BrushStamp, BlurToolsSeeOnlyTheirWindow) {
    for (const char* tool : {"blur", "reduce_noise", "smooth_sigma30"}) {
        SCOPED_TRACE(tool);
        // A flat window inside a bright surround stays flat: nothing leaks in from outside it.
        FloatGrid overlay(800, 800, 1.0f);
        for (int r = 0; r < 41; ++r)
            for (int c = 0; c < 41; ++c) overlay(r, 380 + c) = 0.2f;
        const FloatGrid before = overlay;
        const CellRect window = stamp_brush(overlay, event_at(400, 0, 20, tool, 0.1));
        ASSERT_EQ(window, (CellRect{0, 41, 380, 421}));
        // Allows a few units in the last place, since a weighted mean of equal values may round.
        for (std::size_t i = 0; i < overlay.size(); ++i) ASSERT_FLOAT_EQ(overlay[i], before[i]) << i;

        // A spike inside the window spreads to its neighbours.
        overlay(20, 400) = 1.0f;
        stamp_brush(overlay, event_at(400, 0, 20, tool, 0.1));
        EXPECT_LT(overlay(20, 400), 1.0f);
        EXPECT_GT(overlay(20, 401), 0.2f);
        EXPECT_EQ(overlay(42, 400), 1.0f);
    }
    FloatGrid overlay(800, 800, 0.4f);
    // An uneven cell at the stamp's centre, so that painting, erasing or blurring would all show.
    overlay(10, 10) = 0.9f;
    const FloatGrid before = overlay;
    stamp_brush(overlay, event_at(10, 10, 5, "spray", 0.1));
    EXPECT_EQ(overlay, before);  // an unknown tool changes nothing
}
