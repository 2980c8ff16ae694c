// The pointer readout: which cell lies under the pointer on a fitted picture or on the stretched draw
// canvas, and that cell's height in samples and metres.
#include <gtest/gtest.h>

#include <optional>

#include "core/cell_readout.h"

using namespace quarlen;

namespace {

std::optional<CellIndex> cell(int row, int col) { return CellIndex{row, col}; }

}  // namespace

TEST(PointerCell, APictureFittedIntoItsPane) {
    const struct {
        const char* name;
        int image_width, image_height, pane_width, pane_height;
        std::optional<double> cap;
        double x, y;
        std::optional<CellIndex> expected;
    } cases[] = {
        // The generator's 1533 x 1533 map in its 676 x 596 pane: 596 x 596 from x = 40.
        {"first pixel", 1533, 1533, 676, 596, 2.0, 40.0, 0.0, cell(0, 0)},
        {"left of the picture", 1533, 1533, 676, 596, 2.0, 39.99, 10.0, std::nullopt},
        {"last pixel", 1533, 1533, 676, 596, 2.0, 635.99, 595.99, cell(1532, 1532)},
        {"right of the picture", 1533, 1533, 676, 596, 2.0, 636.0, 10.0, std::nullopt},
        {"the middle", 1533, 1533, 676, 596, 2.0, 338.0, 298.0, cell(766, 766)},
        {"below the pane", 1533, 1533, 676, 596, 2.0, 338.0, 596.0, std::nullopt},
        // A small picture enlarged twice, 400 x 200 at (138, 198): two screen pixels per picture pixel.
        {"enlarged, first half pixel", 200, 100, 676, 596, 2.0, 139.9, 199.9, cell(0, 0)},
        {"enlarged, next pixel", 200, 100, 676, 596, 2.0, 140.0, 200.0, cell(1, 1)},
        {"above the enlarged picture", 200, 100, 676, 596, 2.0, 200.0, 197.5, std::nullopt},
        // The fix tool's comparison, 3066 x 1788 in a 1040 x 522 pane: 895 x 522 from x = 72.
        {"comparison, the after half", 3066, 1788, 1040, 522, std::nullopt, 72.0 + 447.6, 100.0, cell(342, 1533)},
        {"comparison, the strip", 3066, 1788, 1040, 522, std::nullopt, 100.0, 521.5, cell(1786, 95)},
        {"an empty picture", 0, 0, 1040, 522, std::nullopt, 10.0, 10.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picture_pixel_under(c.x, c.y, c.image_width, c.image_height, c.pane_width, c.pane_height, c.cap),
                  c.expected);
    }
}

TEST(PointerCell, TheMapCellInsideAPlacementOfThePicture) {
    // The comparison's halves for 1533 x 1533 maps, and its change strip below them.
    const CellRect before{0, 1533, 0, 1533}, after{0, 1533, 1533, 3066};
    EXPECT_EQ(map_cell_at({342, 1533}, after), cell(342, 0));
    EXPECT_EQ(map_cell_at({342, 1533}, before), std::nullopt);
    EXPECT_EQ(map_cell_at({1532, 1532}, before), cell(1532, 1532));
    EXPECT_EQ(map_cell_at({1786, 95}, before), std::nullopt);
    EXPECT_EQ(map_cell_at({1786, 95}, after), std::nullopt);
}

TEST(PointerCell, TheDrawCanvasStretchesTheRasterOverItself) {
    // 800 x 800 cells over a 1040 x 780 canvas: each side on its own scale. As for the brush, a position
    // counts from its pixel's left or top edge, and the last pixel of a side shorter than the raster
    // (780 pixels for 800 rows) does not reach the last cell.
    EXPECT_EQ(canvas_cell_under(0, 0, 1040, 780, 800, 800), cell(0, 0));
    EXPECT_EQ(canvas_cell_under(520.5, 390.5, 1040, 780, 800, 800), cell(400, 400));
    EXPECT_EQ(canvas_cell_under(130.5, 39.5, 1040, 780, 800, 800), cell(40, 100));
    EXPECT_EQ(canvas_cell_under(1039.9, 779.9, 1040, 780, 800, 800), cell(798, 799));
    EXPECT_EQ(canvas_cell_under(1040, 10, 1040, 780, 800, 800), std::nullopt);
    EXPECT_EQ(canvas_cell_under(10, -1, 1040, 780, 800, 800), std::nullopt);
    EXPECT_EQ(canvas_cell_under(10, 10, 0, 0, 800, 800), std::nullopt) << "a canvas not laid out";
}

TEST(HeightReadout, SamplesMetresAndTheLine) {
    Heightmap16 map(4, 6, 0);
    map(3, 5) = 65535;
    map(1, 2) = 32768;
    const MetreRange range{-10.0, 6543.5};

    const HeightReadout top = read_height(map, {3, 5}, range);
    EXPECT_EQ(top.sample, 65535);
    EXPECT_DOUBLE_EQ(*top.metres, 6543.5);
    EXPECT_EQ(readout_text(top), "x 5, y 3: 65535 (6543.5 m)");

    const HeightReadout bottom = read_height(map, {0, 0}, range);
    EXPECT_DOUBLE_EQ(*bottom.metres, -10.0);
    EXPECT_EQ(readout_text(bottom), "x 0, y 0: 0 (-10.0 m)");

    const HeightReadout middle = read_height(map, {1, 2}, range);
    EXPECT_NEAR(*middle.metres, -10.0 + 32768.0 / 65535.0 * 6553.5, 1e-9);
    EXPECT_EQ(readout_text(middle), "x 2, y 1: 32768 (3266.8 m)");

    const HeightReadout unknown = read_height(map, {1, 2});
    EXPECT_FALSE(unknown.metres.has_value());
    EXPECT_EQ(readout_text(unknown), "x 2, y 1: 32768");

    // The draw window's overlay: quantised as its map is, rounded and clipped.
    FloatGrid overlay(2, 3, 0.0f);
    overlay(0, 0) = 0.5f;  // 32767.5: the tie goes to the even 32768
    overlay(0, 1) = 1.5f;
    overlay(0, 2) = -0.25f;
    overlay(1, 0) = 0.0001f;  // 6.5535 rounds to 7
    EXPECT_EQ(read_height(overlay, {0, 0}).sample, 32768);
    EXPECT_EQ(read_height(overlay, {0, 1}).sample, 65535);
    EXPECT_EQ(read_height(overlay, {0, 2}).sample, 0);
    EXPECT_EQ(read_height(overlay, {1, 0}).sample, 7);
}
