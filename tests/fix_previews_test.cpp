// The comparison image, its labels, and the strength preview with its red beach zone, in grey and in
// relief.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>

#include "core/conversions.h"
#include "core/distance.h"
#include "external_terrain_fix/fix_pipeline.h"
#include "external_terrain_fix/fix_previews.h"
#include "external_terrain_fix/fix_settings.h"
#include "external_terrain_fix/internal/bitmap_font.h"
#include "tests/support/code_paths.h"
#include "tests/support/test_maps.h"

using namespace quarlen;
using namespace quarlen::fix;

namespace {

bool is_white(const PreviewImage& img, int x, int y) {
    const std::uint8_t* p = img.pixel(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

bool is_red(const PreviewImage& img, int x, int y) {
    const std::uint8_t* p = img.pixel(x, y);
    return p[0] == 255 && p[1] == 0 && p[2] == 0;
}

// White pixels inside the box of a label drawn with its top-left corner at (x, y).
int white_in_label_box(const PreviewImage& img, int x, int y, const std::string& text) {
    int count = 0;
    for (int py = y; py < y + GLYPH_HEIGHT && py < img.height; ++py)
        for (int px = x; px < x + text_width(text) && px < img.width; ++px) count += is_white(img, px, py);
    return count;
}

int count_red(const PreviewImage& img) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) n += is_red(img, x, y);
    return n;
}

}  // namespace

TEST(ComparisonPreview, SizeOfTheFixToolsImage) {
    Heightmap16 before(1533, 1533, 0), after(1533, 1533, 0);
    after(700, 700) = 1000;
    const PreviewImage img = _build_comparison_preview(before, after);
    EXPECT_EQ(img.width, 3066);
    EXPECT_EQ(img.height, 1788);
    EXPECT_EQ(img.channels, 3);
    EXPECT_EQ(comparison_strip_height(1533), 255);

    struct Case {
        int rows, strip;
    };
    for (const Case k : {Case{100, 32}, Case{191, 32}, Case{192, 32}, Case{198, 33}, Case{600, 100}})
        EXPECT_EQ(comparison_strip_height(k.rows), k.strip) << k.rows;
}

TEST(ComparisonPreview, HalvesStripAndLabels) {
    // 64 columns: the left half changes by 1000 (the largest change), the right half by exactly 500.
    const int w = 64, h = 100;
    Heightmap16 before(h, w, 30000), after(h, w, 30000);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) after(r, c) = static_cast<std::uint16_t>(30000 + (c < w / 2 ? 1000 : 500));
    before(50, 40) = 65535;  // a white spot in the left half only
    after(50, 40) = 65535;
    const PreviewImage img = _build_comparison_preview(before, after);
    ASSERT_EQ(img.width, 2 * w);
    ASSERT_EQ(img.height, h + 32);

    const PreviewImage left = to_preview_rgb(before), right = to_preview_rgb(after);
    for (int x = 0; x < w; ++x) {  // below the labels, the halves are the two grey renderings
        EXPECT_EQ(img.pixel(x, 60)[1], left.pixel(x, 60)[1]) << x;
        EXPECT_EQ(img.pixel(w + x, 60)[1], right.pixel(x, 60)[1]) << x;
    }
    EXPECT_TRUE(is_white(img, 40, 50));
    EXPECT_TRUE(is_white(img, w + 40, 50));

    // The strip: red only, 255 under the largest change, 127 under half of it (away from the step).
    const int strip_y = h + 20;  // below the strip's label
    for (int x = 0; x < 40; ++x) {
        const std::uint8_t* p = img.pixel(x, strip_y);
        EXPECT_EQ(p[0], 255) << x;
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 0);
    }
    for (int x = 88; x < 2 * w; ++x) EXPECT_EQ(img.pixel(x, strip_y)[0], 127) << x;

    EXPECT_GT(white_in_label_box(img, 8, 8, "Before"), 20);
    EXPECT_GT(white_in_label_box(img, w + 8, 8, "After"), 20);
    EXPECT_GT(white_in_label_box(img, 8, h + 4, "Change (red intensity)"), 80);
}

TEST(ComparisonPreview, EqualMapsGiveABlackStripWithItsLabel) {
    const int w = 200, h = 100;
    Heightmap16 map(h, w, 12345);
    const PreviewImage img = _build_comparison_preview(map, map);
    const std::string label = "Change (red intensity)";
    int white = 0;
    for (int y = h; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const bool in_label = x >= 8 && x < 8 + text_width(label) && y >= h + 4 && y < h + 4 + GLYPH_HEIGHT;
            const std::uint8_t* p = img.pixel(x, y);
            if (in_label && is_white(img, x, y)) {
                ++white;
                continue;
            }
            ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
        }
    EXPECT_GT(white, 80);

    EXPECT_THROW(_build_comparison_preview(map, Heightmap16(h, w + 1)), std::invalid_argument);
}

TEST(ComparisonPreview, ALabelThatCannotBeDrawnLeavesTheEarlierOnes) {
    PreviewImage img(200, 40, 3);
    draw_labels(img, {{"Before", 8, 8}, {"Bad\x01", 60, 8}, {"After", 120, 8}});
    EXPECT_GT(white_in_label_box(img, 8, 8, "Before"), 20);
    EXPECT_EQ(white_in_label_box(img, 60, 8, "Bad"), 0);
    EXPECT_EQ(white_in_label_box(img, 120, 8, "After"), 0);
}

// A scaled label is the unscaled one with every pixel drawn as a scale x scale block, and its width
// grows by the same factor.
TEST(ComparisonPreview, ScaledLabelsAreBlocksOfTheFontsPixels) {
    const std::string text = "Change (y%)";
    PreviewImage plain(80, 12, 3);
    draw_text(plain, 0, 0, text, {255, 255, 255});
    for (const int scale : {1, 2, 6}) {
        SCOPED_TRACE(scale);
        PreviewImage scaled(80 * scale, 12 * scale, 3);
        draw_text(scaled, 0, 0, text, {255, 255, 255}, scale);
        for (int y = 0; y < scaled.height; ++y)
            for (int x = 0; x < scaled.width; ++x)
                ASSERT_EQ(is_white(scaled, x, y), is_white(plain, x / scale, y / scale)) << x << "," << y;
        EXPECT_EQ(text_width(text, scale), text_width(text) * scale);
    }
    PreviewImage img(20, 20, 3);
    EXPECT_THROW(draw_text(img, 0, 0, "A", {255, 255, 255}, 0), std::invalid_argument);
}

// The fix tool's comparison carries its labels at the same corners, drawn large: the ink of "Before"
// and "After" starts at (8, 8) and (w + 8, 8) and is as tall as the font's capitals at the label scale.
TEST(ComparisonPreview, LabelsOfTheFixToolsImageAreDrawnLarge) {
    const int side = 1533;
    const int scale = comparison_label_scale(side);
    EXPECT_EQ(comparison_label_scale(100), 1);
    EXPECT_GE(scale, 5);
    const Heightmap16 map(side, side, 0);
    const PreviewImage img = _build_comparison_preview(map, map);
    struct Case {
        const char* text;
        int x, y;
    };
    for (const Case c :
         {Case{"Before", 8, 8}, Case{"After", side + 8, 8}, Case{"Change (red intensity)", 8, side + 4}}) {
        SCOPED_TRACE(c.text);
        int top = img.height, bottom = -1, left = img.width;
        for (int y = c.y - 4; y < c.y + GLYPH_HEIGHT * scale + 4; ++y)
            for (int x = c.x - 4; x < c.x + text_width(c.text, scale) + 4; ++x)
                if (is_white(img, x, y)) top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x);
        EXPECT_EQ(top, c.y);
        EXPECT_EQ(left, c.x);
        EXPECT_GE(bottom - top + 1, 7 * scale) << "capitals are 7 font pixels high";
    }
}

TEST(ComparisonPreview, GreyRenderingMatchesTheCoreConversions) {
    Heightmap16 all(256, 256);
    for (int v = 0; v < 65536; ++v) all[static_cast<std::size_t>(v)] = static_cast<std::uint16_t>(v);
    // Rows a whole number of vector blocks wide, and odd widths that end in a partial block.
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> level(0, 65535);
    Heightmap16 odd(13, 37);
    for (auto& v : odd) v = static_cast<std::uint16_t>(level(gen));
    for (const test::CodePath& path : test::code_paths()) {
        const test::PinnedCodePath pinned(path);
        SCOPED_TRACE(path.name());
        EXPECT_EQ(to_preview_rgb(all), grey_preview(normalize16(all)));
        EXPECT_EQ(to_preview_rgb(odd), grey_preview(normalize16(odd)));
        EXPECT_EQ(to_preview_rgb(Heightmap16(3, 5, 40000)), grey_preview(normalize16(Heightmap16(3, 5, 40000))));
    }
}

TEST(StrengthPreview, BeachZoneIsTheLandNextToWater) {
    // Land at 0.5 with a lake of one cell; a reach of 1.6 cells (1.6 % of 100 rows) takes the
    // neighbours at distance 1 and sqrt 2.
    const int rows = 100, cols = 20;
    FloatGrid grid(rows, cols, 0.5f);
    grid(50, 10) = 0.0f;
    const PreviewImage img = build_strength_preview(grid, 100, 1.6);
    ASSERT_EQ(img.width, cols);
    ASSERT_EQ(img.height, rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int dy = std::abs(y - 50), dx = std::abs(x - 10);
            const bool zone = (dx <= 1 && dy <= 1) && !(dx == 0 && dy == 0);
            EXPECT_EQ(is_red(img, x, y), zone) << x << "," << y;
        }
    EXPECT_EQ(img.pixel(10, 50)[0], 0);  // the water itself is grey (black)
    EXPECT_EQ(img.pixel(0, 0)[1], 127);  // land outside the zone is grey

    // The same grid in double precision gives the same picture.
    DoubleGrid wide(rows, cols);
    for (std::size_t i = 0; i < grid.size(); ++i) wide[i] = grid[i];
    EXPECT_EQ(build_strength_preview(wide, 100, 1.6), img);
}

// The strength preview cell by cell: the scaled value clipped in the grid's precision, in grey, and
// red where that is land closer to water than the reach by the whole distance transform.
template <class T>
PreviewImage strength_preview_cell_by_cell(const Grid<T>& grid, int strength_pct, double beach_width_pct) {
    const T strength = static_cast<T>(strength_pct / 100.0);
    Grid<T> scaled(grid.rows(), grid.cols());
    BoolMask land(grid.rows(), grid.cols());
    for (std::size_t i = 0; i < grid.size(); ++i) {
        T v = grid[i] * strength;
        v = v < T(0) ? T(0) : v > T(1) ? T(1) : v;
        scaled[i] = v;
        land[i] = v > static_cast<T>(ISLAND_BASE);
    }
    PreviewImage image = grey_preview(scaled);
    if (!has_false_cell(land)) return image;
    const double reach = beach_reach(beach_width_pct, grid.rows());
    const DoubleGrid distance = distance_to_zero(land);
    for (int r = 0; r < grid.rows(); ++r)
        for (int c = 0; c < grid.cols(); ++c)
            if (land(r, c) && distance(r, c) < reach) {
                std::uint8_t* p = image.pixel(c, r);
                p[0] = 255;
                p[1] = p[2] = 0;
            }
    return image;
}

TEST(StrengthPreview, EveryInstructionSetGivesTheCellByCellPicture) {
    // Odd sizes that end in partial vector blocks, values beyond [0, 1] and around the land threshold,
    // strengths that push values across it, and reaches inside and beyond the neighbourhood search.
    struct Case {
        int rows, cols, strength;
        double beach_width_pct;
    };
    const Case cases[] = {{37, 53, 100, 5.0}, {1, 19, 300, 200.0}, {29, 17, 35, 20.0}, {61, 3, 140, 3.0}};
    for (const Case& k : cases) {
        std::mt19937 gen(static_cast<std::uint32_t>(k.rows * 100 + k.cols));
        std::uniform_real_distribution<double> value(-0.1, 1.2);
        FloatGrid narrow(k.rows, k.cols);
        DoubleGrid wide(k.rows, k.cols);
        for (std::size_t i = 0; i < wide.size(); ++i) {
            wide[i] = value(gen);
            if (i % 7 == 0) wide[i] = ISLAND_BASE;  // at the threshold when the strength is 100 %
            if (i % 11 == 0) wide[i] = 0.0;         // water at every strength
            narrow[i] = static_cast<float>(wide[i]);
        }
        const PreviewImage narrow_expected = strength_preview_cell_by_cell(narrow, k.strength, k.beach_width_pct);
        const PreviewImage wide_expected = strength_preview_cell_by_cell(wide, k.strength, k.beach_width_pct);
        ASSERT_GT(count_red(narrow_expected), 0) << k.rows << "x" << k.cols;
        for (const test::CodePath& path : test::code_paths()) {
            const test::PinnedCodePath pinned(path);
            SCOPED_TRACE(testing::Message() << k.rows << "x" << k.cols << " " << path.name());
            EXPECT_EQ(build_strength_preview(narrow, k.strength, k.beach_width_pct), narrow_expected);
            EXPECT_EQ(build_strength_preview(wide, k.strength, k.beach_width_pct), wide_expected);
        }
    }
}

TEST(StrengthPreview, NoRedWithoutLandOrWithoutWater) {
    FloatGrid low(50, 50, 0.0f);
    for (int i = 0; i < 50; ++i) low(i, i) = 0.02f;  // at the threshold: still water
    EXPECT_EQ(count_red(build_strength_preview(low, 100, 20.0)), 0);

    // Highest value 0.19: land at 100 %, all water at 10 %.
    FloatGrid hill(50, 50, 0.0f);
    for (int r = 20; r < 30; ++r)
        for (int c = 20; c < 30; ++c) hill(r, c) = 0.19f;
    EXPECT_GT(count_red(build_strength_preview(hill, 100, 4.0)), 0);
    EXPECT_EQ(count_red(build_strength_preview(hill, 10, 4.0)), 0);

    // Land everywhere: no coast to measure from, so no beach zone.
    EXPECT_EQ(count_red(build_strength_preview(FloatGrid(50, 50, 0.3f), 100, 20.0)), 0);
}

TEST(StrengthPreview, GreyLevelsFollowTheStrength) {
    struct Case {
        std::uint16_t level;
        int strength;
        int grey;
    };
    const Case cases[] = {
        {65280, 100, 254},                                        // 8-bit white widened on upload shows as 254
        {65535, 100, 255}, {16384, 200, 127}, {49152, 200, 255},  // clipped at full white
        {32767, 10, 12},   {0, 300, 0},
    };
    for (const Case& k : cases) {
        FloatGrid grid = normalize16(Heightmap16(30, 30, k.level));
        grid(0, 0) = 0.0f;  // water, far from the sampled cell
        const PreviewImage img = build_strength_preview(grid, k.strength, 0.1);
        EXPECT_EQ(img.pixel(20, 20)[0], k.grey) << k.level << " at " << k.strength;
        EXPECT_EQ(img.pixel(20, 20)[2], k.grey);
    }
}

TEST(ComparisonPreview, MapsWithoutCellsGiveAnEmptyStrip) {
    const Heightmap16 none(0, 0);
    const PreviewImage img = _build_comparison_preview(none, none);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.height, 32);
    EXPECT_TRUE(img.pixels.empty());
}

// ---------------------------------------------------------------------------------------------------
// The same previews in relief

TEST(ReliefPreviews, TheStrengthPreviewIsTheReliefOfTheScaledGridUnderTheSameBeachZone) {
    const FloatGrid grid = normalize16(test::island_map(120, 0.5, 40.0));
    for (const int strength : {100, 250}) {
        SCOPED_TRACE(strength);
        FloatGrid scaled = grid;
        for (float& v : scaled) v = std::clamp(v * float(strength / 100.0), 0.0f, 1.0f);
        const PreviewImage relief_of_scaled = render::render_relief(quantize16_trunc(scaled), fix_relief_options());
        const PreviewImage grey = build_strength_preview(grid, strength, 5.0);
        const PreviewImage relief = build_relief_strength_preview(grid, strength, 5.0, fix_relief_options());
        ASSERT_EQ(relief.width, grey.width);
        ASSERT_EQ(relief.height, grey.height);
        ASSERT_GT(count_red(grey), 0);
        int mismatches = 0;
        for (int y = 0; y < relief.height; ++y)
            for (int x = 0; x < relief.width; ++x) {
                const bool matches = is_red(grey, x, y) ? is_red(relief, x, y)
                                                        : std::equal(relief.pixel(x, y), relief.pixel(x, y) + 3,
                                                                     relief_of_scaled.pixel(x, y));
                mismatches += !matches;
            }
        EXPECT_EQ(mismatches, 0) << "red where the grey preview is red, the relief elsewhere";
        EXPECT_EQ(build_preview(StrengthPreviewInput{grid, strength, 5.0}, render::PreviewStyle::relief), relief);
        EXPECT_EQ(build_preview(StrengthPreviewInput{grid, strength, 5.0}, render::PreviewStyle::grey), grey);
    }
}

TEST(ReliefPreviews, TheComparisonHasReliefHalvesOverTheSameStripAndLabels) {
    const auto before = std::make_shared<const Heightmap16>(test::island_map(120, 0.5, 40.0));
    const auto after = std::make_shared<const Heightmap16>(test::island_map(120, 0.6, 45.0));
    const PreviewImage grey = _build_comparison_preview(*before, *after);
    const PreviewImage relief = build_relief_comparison_preview(*before, *after, fix_relief_options());
    ASSERT_EQ(relief.width, grey.width);
    ASSERT_EQ(relief.height, grey.height);

    const PreviewImage left = render::render_relief(*before, fix_relief_options());
    const PreviewImage right = render::render_relief(*after, fix_relief_options());
    int mismatches = 0;
    for (int y = 8 + GLYPH_HEIGHT; y < 120; ++y)  // below the labels
        for (int x = 0; x < 120; ++x) {
            mismatches += !std::equal(left.pixel(x, y), left.pixel(x, y) + 3, relief.pixel(x, y));
            mismatches += !std::equal(right.pixel(x, y), right.pixel(x, y) + 3, relief.pixel(120 + x, y));
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(white_in_label_box(relief, 8, 8, "Before"), 0);
    EXPECT_GT(white_in_label_box(relief, 128, 8, "After"), 0);
    EXPECT_TRUE(std::equal(relief.pixel(0, 120), relief.pixels.data() + relief.pixels.size(), grey.pixel(0, 120)))
        << "the change strip and its label as in the grey image";

    const ComparisonInput input{before, after};
    EXPECT_EQ(build_preview(input, render::PreviewStyle::relief), relief);
    EXPECT_EQ(build_preview(input, render::PreviewStyle::grey), grey);
    EXPECT_THROW(build_relief_comparison_preview(*before, Heightmap16(120, 121), fix_relief_options()),
                 std::invalid_argument);
}

// What the readout names under a pixel of the fix tool's pictures: a comparison's before map on the
// left, its after map on the right, nothing on the change strip; a strength preview's own map, by its
// true samples; nothing beyond a map.
TEST(PreviewReadout, EachPixelNamesTheCellOfTheMapItShows) {
    Heightmap16 before(3, 4), after(3, 4), current(3, 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            before(r, c) = static_cast<std::uint16_t>(100 * r + c);
            after(r, c) = static_cast<std::uint16_t>(5000 + 100 * r + c);
            current(r, c) = static_cast<std::uint16_t>(60000 - 100 * r - c);
        }
    const fix::PreviewInput comparison =
        fix::ComparisonInput{std::make_shared<const Heightmap16>(before), std::make_shared<const Heightmap16>(after)};
    const fix::PreviewInput strength = fix::StrengthPreviewInput{normalize16(current), 250, 5.0};
    const MetreRange metres{-20.0, 1290.0};
    const struct {
        const char* name;
        const fix::PreviewInput& input;
        CellIndex pixel;
        std::optional<CellIndex> cell;
        int sample;
    } cases[] = {
        {"before, top left", comparison, {0, 0}, CellIndex{0, 0}, 0},
        {"before, last column", comparison, {2, 3}, CellIndex{2, 3}, 203},
        {"after, first column", comparison, {1, 4}, CellIndex{1, 0}, 5100},
        {"after, last column", comparison, {2, 7}, CellIndex{2, 3}, 5203},
        {"the change strip", comparison, {3, 2}, std::nullopt, 0},
        {"beyond the picture", comparison, {0, 8}, std::nullopt, 0},
        {"strength preview", strength, {1, 2}, CellIndex{1, 2}, 59898},
        {"beyond the map", strength, {3, 0}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<HeightReadout> readout = fix::preview_height_at(c.input, current, c.pixel, metres);
        ASSERT_EQ(readout.has_value(), c.cell.has_value());
        if (!readout) continue;
        EXPECT_EQ(readout->cell, *c.cell);
        EXPECT_EQ(readout->sample, c.sample);
        EXPECT_DOUBLE_EQ(*readout->metres, -20.0 + c.sample / 65535.0 * 1310.0);
    }
    EXPECT_FALSE(fix::preview_height_at(strength, Heightmap16(5, 5, 0), {1, 1}, std::nullopt))
        << "a map of another shape is not the one shown";
}
