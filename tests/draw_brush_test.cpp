#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/blur.h"
#include "core/cell_readout.h"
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

// ---------------------------------------------------------------------------------------------------
// Brush options

namespace {

// The flat stamp per mouse event exactly as the draw window painted before the brush options, written
// out on its own as the reference that the default options must reproduce.
CellRect flat_stamp_reference(FloatGrid& overlay, const BrushEvent& e) {
    const int rows = overlay.rows(), cols = overlay.cols();
    const auto index = [](double position, int pixels, int cells) {
        const double clamped = std::clamp(position, 0.0, double(pixels - 1));
        return std::clamp(static_cast<int>(clamped * (double(cells) / pixels)), 0, cells - 1);
    };
    const int ix = index(e.x, std::max(e.canvas_width, 1), cols);
    const int iy = index(e.y, std::max(e.canvas_height, 1), rows);
    const int size = static_cast<int>(e.brush_size);
    const int y0 = std::max(0, iy - size), x0 = std::max(0, ix - size);
    const int y1 = std::min(rows, y0 + 2 * size + 1), x1 = std::min(cols, x0 + 2 * size + 1);
    const FloatGrid bm = get_brush_mask(e.shape, size);
    FloatGrid window(y1 - y0, x1 - x0);
    for (int r = y0; r < y1; ++r)
        for (int c = x0; c < x1; ++c) window(r - y0, c - x0) = overlay(r, c);
    if (e.tool == "brush" || e.tool == "eraser") {
        const float amount = static_cast<float>(e.intensity) * (e.tool == "brush" ? 1.0f : -1.0f);
        for (int r = 0; r < window.rows(); ++r)
            for (int c = 0; c < window.cols(); ++c) window(r, c) += amount * bm(r, c);
    } else if (e.tool == "blur" || e.tool == "reduce_noise" || e.tool == "smooth_sigma30") {
        window = blur_gaussian(window, e.tool == "blur" ? 1.0 : e.tool == "reduce_noise" ? 4.0 : 30.0);
    }
    for (int r = y0; r < y1; ++r)
        for (int c = x0; c < x1; ++c) overlay(r, c) = std::clamp(window(r - y0, c - x0), 0.0f, 1.0f);
    return {y0, y1, x0, x1};
}

// An overlay with structure everywhere and values beyond [0, 1], so that blurs and clips show.
FloatGrid patterned_overlay() {
    FloatGrid overlay(800, 800);
    for (int r = 0; r < 800; ++r)
        for (int c = 0; c < 800; ++c)
            overlay(r, c) = 0.5f + 0.75f * static_cast<float>(std::sin(r * 0.37) * std::cos(c * 0.23 + r * 0.01));
    return overlay;
}

struct Stroke {
    const char* name;
    const char* tool;
    const char* shape;
    double size, intensity;
    int canvas_width, canvas_height;
    std::vector<std::pair<double, double>> points;  // the press, then the drag's motion events
};

std::vector<Stroke> stroke_table() {
    return {
        {"round brush drag, off the canvas at the end",
         "brush",
         "circle",
         20,
         0.05,
         800,
         800,
         {{400, 400}, {430, 410}, {700, 20}, {-50, 900}}},
        {"square eraser on a stretched canvas",
         "eraser",
         "square",
         7.6,
         0.3,
         400,
         600,
         {{10, 10}, {200, 300}, {399, 599}, {399, 599}}},
        {"blur along the top-left edge", "blur", "circle", 20, 0.1, 800, 800, {{0, 0}, {5, 300}, {300, 5}}},
        {"reduce_noise, largest brush", "reduce_noise", "square", 200, 0.1, 1040, 780, {{520, 390}, {900, 100}}},
        {"smooth_sigma30", "smooth_sigma30", "circle", 35, 0.1, 800, 800, {{100, 700}, {160, 640}}},
        {"one-cell brush", "brush", "square", 0, 0.25, 800, 800, {{1, 1}, {798, 798}, {400, 3}}},
        {"an unknown tool only clips", "spray", "circle", 10, 0.1, 800, 800, {{300, 300}, {500, 500}}},
    };
}

BrushEvent stroke_event(const Stroke& s, std::pair<double, double> at, const BrushOptions& options = {}) {
    BrushEvent e = event_at(at.first, at.second, s.size, s.tool, s.intensity, s.shape, s.canvas_width, s.canvas_height);
    e.options = options;
    return e;
}

// Paints a stroke event by event through stamp_stroke_segment; returns each event's rectangle.
std::vector<CellRect> paint_stroke(FloatGrid& overlay, const Stroke& s, const BrushOptions& options = {}) {
    std::vector<CellRect> changed;
    std::optional<BrushEvent> previous;
    for (const auto& at : s.points) {
        const BrushEvent e = stroke_event(s, at, options);
        changed.push_back(stamp_stroke_segment(overlay, previous, e));
        previous = e;
    }
    return changed;
}

}  // namespace

TEST(BrushOptions, TheDefaultsPaintTodaysStrokesCellForCell) {
    const BrushOptions defaults;
    EXPECT_FALSE(defaults.continuous_stroke);
    EXPECT_EQ(defaults.soft_edge, 0.0);
    EXPECT_FALSE(defaults.blur_inside_brush);
    EXPECT_EQ(SOFT_EDGE_SETTING.initial, 0.0);

    for (const Stroke& s : stroke_table()) {
        SCOPED_TRACE(s.name);
        FloatGrid reference = patterned_overlay(), by_stamp = reference, by_segment = reference;
        const std::vector<CellRect> segments = paint_stroke(by_segment, s);
        for (std::size_t i = 0; i < s.points.size(); ++i) {
            const BrushEvent e = stroke_event(s, s.points[i]);
            const CellRect expected = flat_stamp_reference(reference, e);
            EXPECT_EQ(stamp_brush(by_stamp, e), expected) << "event " << i;
            EXPECT_EQ(segments[i], expected) << "event " << i;
        }
        EXPECT_EQ(by_stamp, reference);
        EXPECT_EQ(by_segment, reference);
    }
}

TEST(ContinuousStroke, FillsTheWayWithStampsAQuarterOfTheSizeApart) {
    BrushOptions continuous;
    continuous.continuous_stroke = true;
    const Stroke fast{"fast drag", "brush", "square", 20, 0.01, 800, 800, {{100, 400}, {700, 400}}};

    FloatGrid dots(800, 800, 0.0f), line(800, 800, 0.0f);
    paint_stroke(dots, fast);
    const std::vector<CellRect> changed = paint_stroke(line, fast, continuous);
    EXPECT_EQ(dots(400, 400), 0.0f) << "without the option, nothing between the two events";

    // Stamps every 5 columns from 100 to 700: a cell is covered by the stamps centred within 20
    // columns of it, each adding 0.01 in single precision.
    for (int c = 80; c <= 720; ++c) {
        int covering = 0;
        for (int centre = 100; centre <= 700; centre += 5) covering += std::abs(centre - c) <= 20;
        float expected = 0.0f;
        for (int k = 0; k < covering; ++k) expected += 0.01f;
        ASSERT_FLOAT_EQ(line(400, c), expected) << "column " << c;
        ASSERT_FLOAT_EQ(line(380, c), expected) << "column " << c;
    }
    EXPECT_EQ(line(379, 400), 0.0f);
    EXPECT_EQ(changed[1], (CellRect{380, 421, 85, 721})) << "the union of the motion event's stamps";

    // A one-cell brush on a stretched canvas (2 cells per pixel across, 4 down) draws an unbroken line
    // in cells: every row and column between the two events has a painted cell.
    const Stroke thin{"thin", "brush", "square", 0, 0.5, 400, 200, {{10, 10}, {390, 150}}};
    FloatGrid thin_line(800, 800, 0.0f);
    paint_stroke(thin_line, thin, continuous);
    for (int r = 40; r <= 600; ++r) {
        bool painted = false;
        for (int c = 0; c < 800; ++c) painted |= thin_line(r, c) > 0.0f;
        ASSERT_TRUE(painted) << "row " << r;
    }
    for (int c = 20; c <= 780; ++c) {
        bool painted = false;
        for (int r = 0; r < 800; ++r) painted |= thin_line(r, c) > 0.0f;
        ASSERT_TRUE(painted) << "column " << c;
    }

    // A pointer that does not move, and the press, stamp once per event, as without the option.
    const Stroke still{"still", "brush", "circle", 12, 0.1, 800, 800, {{300, 300}, {300, 300}, {300.4, 300.2}}};
    FloatGrid once_each(800, 800, 0.0f), continuous_still(800, 800, 0.0f);
    paint_stroke(once_each, still);
    paint_stroke(continuous_still, still, continuous);
    EXPECT_EQ(continuous_still, once_each);
}

TEST(SoftEdge, FadesTowardsTheRimAndZeroIsTheFlatStamp) {
    for (const char* shape : {"circle", "square"})
        for (int size : {0, 1, 20}) {
            SCOPED_TRACE(testing::Message() << shape << " " << size);
            EXPECT_EQ(soft_brush_mask(shape, size, 0.0), get_brush_mask(shape, size));
        }

    const FloatGrid round = soft_brush_mask("circle", 20, 50.0);
    const FloatGrid flat = get_brush_mask("circle", 20);
    for (int r = 0; r < 41; ++r)
        for (int c = 0; c < 41; ++c) {
            const double distance = std::hypot(r - 20, c - 20);
            if (flat(r, c) == 0.0f) {
                EXPECT_EQ(round(r, c), 0.0f) << r << "," << c;  // nothing outside the shape
            } else if (distance <= 10.0) {
                EXPECT_EQ(round(r, c), 1.0f) << r << "," << c;  // the inner half is at full strength
            }
        }
    for (int k = 10; k < 20; ++k) EXPECT_GT(round(20, 20 + k), round(20, 21 + k)) << k;
    EXPECT_GT(round(20, 40), 0.0f) << "the rim keeps a little";
    EXPECT_EQ(round(20, 0), round(20, 40));
    EXPECT_EQ(round(0, 20), round(20, 40));

    // A square fades with its larger offset: the same at a corner as at the middle of a side.
    const FloatGrid square = soft_brush_mask("square", 20, 100.0);
    EXPECT_EQ(square(20, 20), 1.0f);
    EXPECT_EQ(square(0, 0), square(0, 20));
    EXPECT_EQ(square(5, 12), square(5, 20));
    EXPECT_LT(square(0, 0), square(1, 1));

    // Stamping adds intensity x the soft brush value.
    FloatGrid overlay(800, 800, 0.0f);
    BrushEvent e = event_at(400, 400, 20, "brush", 0.5, "circle");
    e.options.soft_edge = 50.0;
    EXPECT_EQ(stamp_brush(overlay, e), (CellRect{380, 421, 380, 421}));
    for (int r = 0; r < 41; ++r)
        for (int c = 0; c < 41; ++c) ASSERT_EQ(overlay(380 + r, 380 + c), 0.5f * round(r, c)) << r << "," << c;
}

TEST(BlurInsideBrush, ChangesOnlyTheBrushsCellsAndFadesOutAtTheRim) {
    const FloatGrid start = patterned_overlay();
    const auto clipped = [&](int r, int c) { return std::clamp(start(r, c), 0.0f, 1.0f); };
    for (const char* tool : {"blur", "reduce_noise", "smooth_sigma30"}) {
        SCOPED_TRACE(tool);
        BrushEvent e = event_at(400, 300, 20, tool, 0.1, "circle");
        FloatGrid square = start;  // without the option: the whole window, its corners included
        EXPECT_EQ(stamp_brush(square, e), (CellRect{280, 321, 380, 421}));
        EXPECT_NE(square(280, 380), clipped(280, 380));

        e.options.blur_inside_brush = true;
        FloatGrid inside = start;
        EXPECT_EQ(stamp_brush(inside, e), (CellRect{280, 321, 380, 421}));
        const FloatGrid shape = get_brush_mask("circle", 20);
        for (int r = 0; r < 800; ++r)
            for (int c = 0; c < 800; ++c) {
                const bool in_window = r >= 280 && r < 321 && c >= 380 && c < 421;
                if (!in_window) {
                    ASSERT_EQ(inside(r, c), start(r, c)) << r << "," << c << ": outside the window";
                } else if (shape(r - 280, c - 380) == 0.0f) {
                    ASSERT_EQ(inside(r, c), clipped(r, c)) << r << "," << c << ": outside the circle, only clipped";
                } else if (std::hypot(r - 300, c - 400) <= 15.0) {
                    // The inner three quarters of the radius take the window's blur whole.
                    ASSERT_EQ(inside(r, c), square(r, c)) << r << "," << c;
                }
            }
        // The rim takes less than a tenth of it.
        for (const auto& [r, c] : {std::pair{280, 400}, std::pair{300, 380}, std::pair{320, 400}, std::pair{300, 420}})
            EXPECT_LE(std::abs(inside(r, c) - clipped(r, c)), 0.1f * std::abs(square(r, c) - clipped(r, c)) + 1e-6f)
                << r << "," << c;

        // A softer edge fades the blur out from further in.
        e.options.soft_edge = 80.0;
        FloatGrid softer = start;
        stamp_brush(softer, e);
        EXPECT_EQ(softer(300, 400), square(300, 400));
        EXPECT_LT(std::abs(softer(300, 390) - clipped(300, 390)), std::abs(inside(300, 390) - clipped(300, 390)));
    }

    // Brush and eraser do not blur: the option changes nothing for them.
    for (const char* tool : {"brush", "eraser"}) {
        FloatGrid with = start, without = start;
        BrushEvent e = event_at(200, 600, 30, tool, 0.1, "circle");
        stamp_brush(without, e);
        e.options.blur_inside_brush = true;
        stamp_brush(with, e);
        EXPECT_EQ(with, without) << tool;
    }
}

// The cell the readout names under the pointer is the cell a stamp there is centred on.
TEST(BrushStamp, TheReadoutsCanvasCellIsWhereTheStampLands) {
    for (const auto& [w, h] : {std::pair{800, 800}, std::pair{1040, 780}, std::pair{333, 1201}}) {
        for (double fx : {0.0, 0.13, 0.5, 0.77, 0.999})
            for (double fy : {0.0, 0.31, 0.5, 0.999}) {
                const double x = fx * w, y = fy * h;
                SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << x << "," << y);
                FloatGrid overlay(800, 800, 0.0f);
                stamp_brush(overlay, event_at(x, y, 0, "brush", 0.5, "square", w, h));
                const std::optional<CellIndex> cell = canvas_cell_under(x, y, w, h, 800, 800);
                ASSERT_TRUE(cell.has_value());
                EXPECT_EQ(painted_cells(overlay), (CellRect{cell->row, cell->row + 1, cell->col, cell->col + 1}));
            }
        EXPECT_FALSE(canvas_cell_under(-0.5, 10, w, h, 800, 800)) << "left of the canvas";
        EXPECT_FALSE(canvas_cell_under(10, h, w, h, 800, 800)) << "below it";
    }
}

// [ and ] step the size as painting programs do: by one cell where the brush is small, by about a quarter
// where it is large, never past 1 or 200; going down after going up comes back, so a size can be reached
// again.
TEST(BrushSizeKeys, StepsGrowWithTheSizeAndStayInTheSlidersRange) {
    EXPECT_EQ(larger_brush_size(1), 2);
    EXPECT_EQ(larger_brush_size(20), 25);
    EXPECT_EQ(smaller_brush_size(20), 16);
    EXPECT_EQ(larger_brush_size(200), 200);
    EXPECT_EQ(smaller_brush_size(1), 1);
    for (int size = 1; size <= 200; ++size) {
        SCOPED_TRACE(size);
        const int up = larger_brush_size(size), down = smaller_brush_size(size);
        if (size < 200) {
            EXPECT_GT(up, size);
            EXPECT_LE(up, std::max(size + 1, int(size * 1.25 + 0.5)));
            EXPECT_GE(up, std::min(200, int(size * 1.25)));
            EXPECT_LE(smaller_brush_size(up), size) << "back down from one step up";
            if (up < 200) {
                EXPECT_GE(smaller_brush_size(up), size - 1);
            }
        }
        if (size > 1) {
            EXPECT_LT(down, size);
            EXPECT_GE(down, 1);
            EXPECT_GE(down, int(size / 1.25) - 1);
        }
    }
    int presses = 0;
    for (int size = 1; size < 200; size = larger_brush_size(size)) ++presses;
    EXPECT_LE(presses, 30) << "from the smallest to the largest brush in a few presses";
}
