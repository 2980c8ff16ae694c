/*
 * Checks blurs limited to part of a grid against blur_gaussian run over the whole grid, which
 * serves as the reference. Inputs come from seeded random grids, so a failure can be repeated.
 * Every comparison is exact, with no tolerance, so a shortcut that merely rounds differently also
 * fails.
 */
#include <gtest/gtest.h>

#include <utility>

#include "core/grid_region.h"
#include "core/rng.h"

using namespace quarlen;

namespace {

// Fills the half-open range row0..row1, col0..col1 and leaves zeros elsewhere, so `support` bounds
// every nonzero cell.
template <class T>
Grid<T> random_grid(int rows, int cols, const CellRect& support, std::uint32_t seed) {
    Rng rng(seed);
    Grid<T> g(rows, cols, T(0));
    for (int r = support.row0; r < support.row1; ++r)
        for (int c = support.col0; c < support.col1; ++c) g(r, c) = static_cast<T>(rng.uniform());
    return g;
}

template <class T>
void expect_restricted_blurs_match_whole_grid() {
    struct Case {
        const char* name;
        int rows, cols;
        CellRect rect;
        double sigma;
    };
    // Rects read row0, row1, col0, col1: {30, 50, 40, 70} is 20 rows by 30 columns.
    const Case cases[] = {
        {"inside", 90, 100, {30, 50, 40, 70}, 3.0},
        {"touching the top-left edges", 90, 100, {0, 12, 0, 9}, 4.0},
        {"touching the bottom-right edges", 90, 100, {70, 90, 95, 100}, 2.0},
        {"kernel longer than the grid", 60, 70, {5, 9, 50, 55}, 30.0},
        {"whole grid", 40, 30, {0, 40, 0, 30}, 5.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Grid<T> anywhere = random_grid<T>(k.rows, k.cols, {0, k.rows, 0, k.cols}, 1);
        const Grid<T> whole = blur_gaussian(anywhere, k.sigma);
        const Grid<T> part = blur_within(anywhere, k.sigma, k.rect);
        ASSERT_EQ(part.rows(), k.rect.rows());
        ASSERT_EQ(part.cols(), k.rect.cols());
        // Part indices start at the rect's corner: for "inside", part(0, 0) is compared with
        // whole(30, 40).
        for (int r = 0; r < part.rows(); ++r)
            for (int c = 0; c < part.cols(); ++c) ASSERT_EQ(part(r, c), whole(k.rect.row0 + r, k.rect.col0 + c));

        Grid<T> supported = random_grid<T>(k.rows, k.cols, k.rect, 2);
        const Grid<T> expected = blur_gaussian(supported, k.sigma);
        // Needs input that is zero outside the rect. The whole grid is compared afterwards,
        // including cells beyond the rect that the blur spreads into.
        blur_support_in_place(supported, k.sigma, k.rect);
        EXPECT_EQ(supported, expected);
    }
}

}  // namespace

TEST(GridRegion, RestrictedBlursGiveTheWholeGridsSamples) {
    expect_restricted_blurs_match_whole_grid<float>();
    expect_restricted_blurs_match_whole_grid<double>();
}

TEST(GridRegion, BlurredValuesAtPickedCellsAreTheWholeGridsAndVisitMayWriteTheGrid) {
    // A few scattered cells (blurred tile by tile), a dense block (blurred as one rectangle), cells on
    // the grid's edges, and every cell.
    const int rows = 150, cols = 170;
    BoolMask scattered(rows, cols, 0), block(rows, cols, 0), edges(rows, cols, 0), every(rows, cols, 1);
    for (auto [r, c] : {std::pair{3, 5}, {70, 90}, {71, 90}, {149, 2}, {140, 165}}) scattered(r, c) = 1;
    // Picks a third of the block in diagonals: at row 20, column 31 gives 171, divisible by 3, and
    // column 30 does not.
    for (int r = 20; r < 120; ++r)
        for (int c = 30; c < 160; ++c) block(r, c) = (r * 7 + c) % 3 == 0;
    for (int i = 0; i < cols; ++i) edges(0, i) = edges(rows - 1, i) = 1;
    for (const BoolMask* picked : {&scattered, &block, &edges, &every})
        for (double sigma : {2.0, 5.0}) {
            SCOPED_TRACE(sigma);
            // Rebuilt for each sigma because the visit below overwrites it.
            FloatGrid grid = random_grid<float>(rows, cols, {0, rows, 0, cols}, 3);
            const FloatGrid whole = blur_gaussian(grid, sigma);
            FloatGrid expected = grid;
            for (std::size_t i = 0; i < grid.size(); ++i)
                if ((*picked)[i]) expected[i] = whole[i];
            // Writing during the visit must not leak into later blurred values; otherwise they
            // would differ from `whole`, computed beforehand.
            visit_blurred_at(grid, sigma, *picked, [&](int r, int c, float v) { grid(r, c) = v; });
            EXPECT_EQ(grid, expected);
        }
}
