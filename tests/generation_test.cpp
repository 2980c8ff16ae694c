/*
 * Tests terrain generation from the inside out: single cones, feature placement, beach easing and
 * border clearing, then whole maps, the preview, the noise and the command line. Expected values
 * mostly come from slow, plain references here, which replay the random draws on std::mt19937 and
 * visit every cell, so results can be compared bit for bit. Such a comparison holds only while the
 * draw order, the inclusive ranges and the points of rounding to float match the generator's. Log
 * lines are checked against the same replayed features, and the command-line tests compare the
 * program's output with the log of place_features called in-process with the same seed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/process_memory.h"
#include "core/rng.h"
#include "terrain_gui/generation.h"
#include "tests/support/cli_process.h"
#include "tests/support/code_paths.h"

using namespace quarlen;
using namespace quarlen::generation;

namespace {

// Returns the lines in the order the job logged them. The job's own result is dropped, so callers
// that need it must check it inside the job.
std::vector<std::string> run_and_log(const std::function<void(const LogFn&)>& job) {
    std::vector<std::string> lines;
    job([&](const std::string& line) { lines.push_back(line); });
    return lines;
}

// A feature as the documented draws give it, replayed from a plain std::mt19937 with the same seed.
struct ReferenceFeature {
    // Centre column, centre row and radius, in cells.
    int cx, cy, r;
    // Height the cone adds at its centre, in 16-bit map units before the division by 65535.
    double h;
};

// Draws an integer from lo to hi, both included, by masking and rejecting. The mask is the range
// with every bit below its top one set: for 50 to 150 the range is 100 and the mask 127, so masked
// values 101 to 127 are thrown away and drawn again. The number of engine outputs used therefore
// varies, and a remainder or a scaled draw would put the later features elsewhere. lo must not
// exceed hi, as the unsigned difference would wrap.
std::uint32_t reference_int(std::mt19937& e, std::uint32_t lo, std::uint32_t hi) {
    const std::uint32_t range = hi - lo;
    std::uint32_t mask = range;
    // Shifts of 1, 2, 4, 8 and 16 spread the top bit over all 32 bits.
    for (int s = 1; s < 32; s <<= 1) mask |= mask >> s;
    for (;;) {
        const std::uint32_t v = e() & mask;
        if (v <= range) return lo + v;
    }
}

// Replays the draws in order: all islands first, then the mountains, each taking radius, column,
// row and, for mountains alone, height. The engine is taken by reference so that the caller can go
// on with the next output after the features. The size must be at least 26 + 2r for the centre
// range to exist, 326 for the widest island; the 340 used below leaves that island 15 possible
// positions per axis.
std::vector<ReferenceFeature> reference_features(std::mt19937& e, int islands, int mountains, int size) {
    std::vector<ReferenceFeature> out;
    for (int i = 0; i < islands + mountains; ++i) {
        const bool island = i < islands;
        const int r = static_cast<int>(island ? reference_int(e, 50, 150) : reference_int(e, 20, 50));
        const int cx = static_cast<int>(reference_int(e, 13 + r, size - 13 - r));
        const int cy = static_cast<int>(reference_int(e, 13 + r, size - 13 - r));
        // An island's height is fixed and uses no draw; drawing one here would shift every feature
        // after it.
        const double h = island ? 20000.0 : reference_int(e, 15000, 30000);
        out.push_back({cx, cy, r, h});
    }
    return out;
}

// For callers that need the features alone and not the engine's state after them.
std::vector<ReferenceFeature> reference_features(std::uint32_t seed, int islands, int mountains, int size) {
    std::mt19937 e(seed);
    return reference_features(e, islands, mountains, size);
}

// Every feature over the whole grid, cell by cell: the unclipped raw sums.
FloatGrid brute_force_sums(const std::vector<ReferenceFeature>& features, int size) {
    // Sums are rounded to float after each feature, so the features must be added in drawing order
    // for the totals to match exactly.
    FloatGrid acc(size, size);
    for (const auto& f : features)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const double dist = std::sqrt(double(x - f.cx) * (x - f.cx) + double(y - f.cy) * (y - f.cy));
                if (dist < f.r) acc(y, x) = static_cast<float>(acc(y, x) + (1.0 - dist / f.r) * f.h);
            }
    return acc;
}

}  // namespace

// ---- Feature placement --------------------------------------------------------------------------------

TEST(AddCone, MatchesWholeGridComputation) {
    // The grid starts at 0.25 rather than 0, so a cone that overwrites cells instead of adding to
    // them fails, as does one that touches cells outside its radius.
    struct Case {
        int cx, cy, r;
        double h;
    };
    // Centred, radius 1 (centre only), clipped at a corner and at an edge, off the grid entirely.
    const Case cases[] = {
        {20, 20, 9, 20000.0}, {5, 7, 1, 15000.0}, {1, 2, 12, 30000.0}, {39, 18, 7, 17321.0}, {-30, 10, 5, 20000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("cone at " + std::to_string(c.cx) + "," + std::to_string(c.cy) + " r=" + std::to_string(c.r));
        FloatGrid grid(37, 41, 0.25f);
        add_cone(grid, c.cx, c.cy, c.r, c.h);
        FloatGrid expected(37, 41, 0.25f);
        for (int y = 0; y < 37; ++y)
            for (int x = 0; x < 41; ++x) {
                const double dist = std::sqrt(double(x - c.cx) * (x - c.cx) + double(y - c.cy) * (y - c.cy));
                if (dist < c.r) expected(y, x) = static_cast<float>(expected(y, x) + (1.0 - dist / c.r) * c.h);
            }
        EXPECT_EQ(grid, expected);
    }
}

// Along the row the height falls by h / r a cell: 9 cells out, (1 - 9/10) * 20000 = 2000. Indices
// are row first, so (21, 23) lies 6 rows and 8 columns from the centre, exactly 10 away and
// outside the strict comparison, while (21, 22) is about 9.22 away and still gets some height.
TEST(AddCone, FullHeightAtCentreNothingAtRadius) {
    FloatGrid grid(31, 31);
    add_cone(grid, 15, 15, 10, 20000.0);
    EXPECT_EQ(grid(15, 15), 20000.0f);
    EXPECT_EQ(grid(15, 24), 2000.0f);  // distance r - 1: h / r
    EXPECT_EQ(grid(15, 25), 0.0f);     // (cx + r, cy)
    EXPECT_EQ(grid(25, 15), 0.0f);
    EXPECT_EQ(grid(21, 23), 0.0f);  // 6-8-10 triangle: exactly r
    EXPECT_GT(grid(21, 22), 0.0f);
}

TEST(PlaceFeatures, MatchesDocumentedDrawsAndWholeGridSums) {
    struct Case {
        std::uint32_t seed;
        int islands, mountains, size;
    };
    // The second case piles 250 islands onto a small grid, so sums pass 65535 and must be cut there.
    for (const Case& c : {Case{1, 3, 2, 400}, Case{2, 250, 10, 340}}) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        Rng rng(c.seed);
        std::vector<std::string> log;
        const FloatGrid grid = place_features(
            c.islands, c.mountains, rng, [&](const std::string& l) { log.push_back(l); }, c.size);
        // Kept as an engine of its own, not just a seed, because its next output is compared with
        // the generator's once the features are drawn.
        std::mt19937 reference(c.seed);
        const auto features = reference_features(reference, c.islands, c.mountains, c.size);
        EXPECT_EQ(rng.next_u32(), reference());  // the noise continues exactly where the feature draws end

        const FloatGrid sums = brute_force_sums(features, c.size);
        std::size_t clipped = 0;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            // The cut comes after all features are summed. Cutting after each one would give the
            // same cells here, but dividing by 65535 before summing could round differently and
            // break the exact match.
            ASSERT_EQ(grid[i], std::min(sums[i], 65535.0f) / 65535.0f) << "cell " << i;
            if (sums[i] > 65535.0f) {
                ASSERT_EQ(grid[i], 1.0f);
                ++clipped;
            }
        }
        // Makes sure the crowded case really reaches the cut; without it the clipping checks could
        // pass without running.
        if (c.islands == 250) {
            EXPECT_GT(clipped, 0u);
        }

        ASSERT_EQ(log.size(), features.size());
        for (int i = 0; i < c.islands; ++i)
            EXPECT_EQ(log[i], "Island " + std::to_string(i + 1) + " added (r=" + std::to_string(features[i].r) + ")");
        // Mountains are numbered from 1 again, though they follow the islands in both the log and
        // the feature list.
        for (int i = 0; i < c.mountains; ++i)
            EXPECT_EQ(log[c.islands + i], "Mountain " + std::to_string(i + 1) + " added (h=" +
                                              std::to_string(static_cast<int>(features[c.islands + i].h)) + ")");
    }
}

// At least one island is placed whatever is asked, while mountains may be none: -4 islands and -2
// mountains give one island line and no mountain line.
TEST(PlaceFeatures, CountsBelowTheMinimum) {
    struct Case {
        int islands, mountains;
        std::size_t island_lines, mountain_lines;
    };
    for (const Case& c : {Case{0, 0, 1, 0}, Case{-4, -2, 1, 0}, Case{2, 0, 2, 0}}) {
        Rng rng(9);
        const auto log =
            run_and_log([&](const LogFn& l) { (void)place_features(c.islands, c.mountains, rng, l, 400); });
        const auto count = [&](const char* prefix) {
            return std::count_if(log.begin(), log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
        };
        EXPECT_EQ(static_cast<std::size_t>(count("Island ")), c.island_lines) << c.islands;
        EXPECT_EQ(static_cast<std::size_t>(count("Mountain ")), c.mountain_lines) << c.mountains;
        EXPECT_EQ(log.size(), c.island_lines + c.mountain_lines);
    }
}

TEST(PlaceFeatures, KeepsFourteenCellsFromEveryEdge) {
    Rng rng(5);
    // Leaving out the size gives the full canvas, and a null log function is accepted.
    const FloatGrid grid = place_features(250, 10, rng, nullptr);
    ASSERT_EQ(grid.rows(), CANVAS_SIZE);
    ASSERT_EQ(grid.cols(), CANVAS_SIZE);
    const auto near_edge = [](int i) { return i <= 13 || i >= CANVAS_SIZE - 14; };
    float inner_max = 0.0f;
    for (int y = 0; y < CANVAS_SIZE; ++y)
        for (int x = 0; x < CANVAS_SIZE; ++x) {
            if (near_edge(y) || near_edge(x))
                ASSERT_EQ(grid(y, x), 0.0f) << y << "," << x;
            else
                inner_max = std::max(inner_max, grid(y, x));
        }
    EXPECT_EQ(inner_max, 1.0f);  // 250 islands overlap well past 65535
}

// Even the smallest island, radius 50, needs its centre between 63 and 37 on a grid of 100, which
// is an empty range, so the throw does not depend on the seed.
TEST(PlaceFeatures, GridTooSmallForAFeatureIsAnError) {
    Rng rng(1);
    EXPECT_THROW(place_features(1, 0, rng, nullptr, 100), std::invalid_argument);
}

// ---- Beach easing and border ---------------------------------------------------------------------------

TEST(BeachWidth, PercentOfTheSmallerSide) {
    // The width is cut down to whole cells but is never below 1: 5% of 1533 is 76.65 and gives 76,
    // while 1% of 50 is 0.5 and gives 1. For 1533 x 200 the 200 counts.
    struct Case {
        int percent, rows, cols, px;
    };
    for (const Case& c :
         {Case{0, 1533, 1533, 1}, Case{1, 1533, 1533, 15}, Case{5, 1533, 1533, 76}, Case{10, 1533, 1533, 153},
          Case{20, 1533, 1533, 306}, Case{10, 1533, 200, 20}, Case{1, 50, 50, 1}})
        EXPECT_EQ(beach_px_for(c.percent, c.rows, c.cols), c.px) << c.percent << "% of " << c.rows << "x" << c.cols;
}

// One row: water in column 0, land of height 0.5 to the right, so a cell's distance is its column.
FloatGrid shore_row(int length, float land, float water) {
    FloatGrid row(1, length, land);
    row(0, 0) = water;
    return row;
}

TEST(EaseBeaches, CosineRampAcrossTheBeach) {
    FloatGrid row = shore_row(200, 0.5f, 0.02f);
    ease_beaches(row, 153);
    EXPECT_EQ(row(0, 0), 0.02f);  // water is never eased
    // The ramp runs from the water threshold 0.05 at the shore to the cell's own height at the
    // beach's end: at distance 153 the cosine is -1, the factor 1 and the height 0.5 again, so it
    // meets the untouched land without a step.
    const auto expected = [](int dist) {
        const double eased = 0.5 * (1.0 - std::cos(std::numbers::pi * dist / 153.0));
        return 0.05 + (0.5 - 0.05) * eased;
    };
    // The factor for distance 1 written out as a number, 0.5 * (1 - cos(pi / 153)), as a check
    // that does not rest on the formula above.
    EXPECT_NEAR(row(0, 1), 0.05 + 0.45 * 0.000105, 1e-6);
    for (int x = 1; x <= 153; ++x) EXPECT_NEAR(row(0, x), expected(x), 2e-7) << x;
    for (int x = 2; x <= 153; ++x) EXPECT_GT(row(0, x), row(0, x - 1)) << x;
    for (int x = 154; x < 200; ++x) EXPECT_EQ(row(0, x), 0.5f) << x;  // beyond the beach
}

// The easing with single-precision arithmetic on the exact distance to the nearest water cell, which
// is found by looking at every cell.
FloatGrid reference_easing(const FloatGrid& arr, int beach_px) {
    // Water is every cell not above this value, so a cell at exactly 0.05f is water. The constant
    // must be the float: a double 0.05 would compare differently for cells at the threshold.
    const float base = 0.05f;
    FloatGrid out = arr;
    for (int y = 0; y < arr.rows(); ++y)
        for (int x = 0; x < arr.cols(); ++x) {
            if (!(arr(y, x) > base)) continue;
            // Stays this large when the grid has no water, so the distance check below leaves all
            // land as it was.
            double best = 1e300;
            for (int wy = 0; wy < arr.rows(); ++wy)
                for (int wx = 0; wx < arr.cols(); ++wx)
                    if (!(arr(wy, wx) > base)) best = std::min(best, std::hypot(double(wx - x), double(wy - y)));
            if (!(best <= beach_px)) continue;
            // The distance is found in double and narrowed once here; everything after stays in
            // float, since the results are compared for equality.
            const float t = static_cast<float>(best) / static_cast<float>(beach_px);
            const float eased = 0.5f * (1.0f - std::cos(std::numbers::pi_v<float> * t));
            out(y, x) = base + (arr(y, x) - base) * eased;
        }
    return out;
}

TEST(EaseBeaches, SinglePrecisionEasingOfTheExactDistance) {
    struct Case {
        const char* name;
        FloatGrid grid;
        int beach_px;
    };
    // A lake in rolling land (large grid, short beach) and a long shore (small grid, wide beach)
    // cover both ways the factors are found.
    FloatGrid lake(90, 80);
    // A round lake of radius 9 and a patch in the top right corner. Water takes 0 to 0.04 and land
    // 0.06 to about 0.95, so no cell sits near the threshold and the test turns on distances
    // alone.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool water = std::hypot(x - 33.5, y - 51.0) < 9.0 || (x > 70 && y < 6);
            lake(y, x) = water ? 0.01f * float((x + y) % 5) : 0.06f + 0.9f * float((x * 7 + y * 3) % 97) / 97.0f;
        }
    // Beaches of a few cells, whose distances come from the cells around each one alone (2 to 4), and
    // one just beyond that search (5). Each width is itself a distance between cells, so the cells
    // exactly at the beach's end must be eased too.
    const Case cases[] = {{"lake", lake, 12},         {"shore", shore_row(200, 0.5f, 0.02f), 153},
                          {"lake, 2 cells", lake, 2}, {"lake, 3 cells", lake, 3},
                          {"lake, 4 cells", lake, 4}, {"lake, 5 cells", lake, 5}};
    for (const Case& c : cases) {
        const FloatGrid expected = reference_easing(c.grid, c.beach_px);
        for (const test::CodePath& path : test::code_paths()) {
            // Has to be a named object that lives to the end of the loop body; a temporary would
            // be gone before ease_beaches runs.
            const test::PinnedCodePath pinned(path);
            // A fresh copy for each path, as the easing works in place and a second pass would
            // lower the beach again.
            FloatGrid eased = c.grid;
            ease_beaches(eased, c.beach_px);
            EXPECT_EQ(eased, expected) << c.name << " " << path.name();
        }
    }
}

// Zero percent still gives a beach of 1 cell. Shore cells then have t = 1 and a factor of 1, but
// taking 0.05 off and adding it back can change the last bit, hence a tolerance instead of
// equality.
TEST(EaseBeaches, ZeroPercentBeachChangesNothingVisible) {
    FloatGrid grid(40, 40, 0.0f);
    for (int y = 10; y < 30; ++y)
        for (int x = 8; x < 33; ++x) grid(y, x) = 0.06f + 0.03f * float(x + y) / 7.0f;
    const FloatGrid before = grid;
    ease_beaches(grid, beach_px_for(0, 40, 40));
    for (std::size_t i = 0; i < grid.size(); ++i) {
        EXPECT_NEAR(grid[i], before[i], std::nextafter(1.0f, 2.0f) - 1.0f) << i;  // one step at 1.0
    }
}

TEST(EaseBeaches, NoLandOrNoWaterLeavesEveryCell) {
    FloatGrid no_land(30, 30, 0.05f);  // exactly the threshold is water
    no_land(4, 5) = 0.0f;
    FloatGrid all_land(30, 30, 0.7f);
    // The smallest float above the threshold is still land, so this grid has no water for any
    // distance to be measured to.
    all_land(12, 20) = std::nextafter(0.05f, 1.0f);
    for (FloatGrid* grid : {&no_land, &all_land}) {
        const FloatGrid before = *grid;
        ease_beaches(*grid, 10);
        EXPECT_EQ(*grid, before);
    }
}

// The sizes go from a real interior down to none: 9 x 12 keeps 3 x 6 cells, 7 x 7 only its centre,
// and 5 x 8 and 2 x 2 nothing, because the borders of opposite sides overlap and must not run off
// the grid.
TEST(ClearBorder, ThreeCellsOnEverySide) {
    struct Case {
        int rows, cols;
    };
    for (const Case& c : {Case{9, 12}, Case{7, 7}, Case{5, 8}, Case{2, 2}}) {
        FloatGrid grid(c.rows, c.cols, 0.75f);
        clear_border(grid);
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x) {
                const bool border = y < 3 || x < 3 || y >= c.rows - 3 || x >= c.cols - 3;
                EXPECT_EQ(grid(y, x), border ? 0.0f : 0.75f) << c.rows << "x" << c.cols << " at " << y << "," << x;
            }
    }
}

TEST(Smoothing, AllLandMapIsFullHeightInsideTheBorder) {
    const FloatGrid full(60, 50, 1.0f);
    Rng rng(3);
    // A failed ASSERT leaves only this lambda, so the log is still compared afterwards. Full
    // height right beside the zero border shows that the border's zeros are not smoothed into the
    // land.
    const auto log = run_and_log([&](const LogFn& l) {
        const Heightmap16 map = _internal_fix_and_smooth(full, 10, rng, l);
        ASSERT_EQ(map.rows(), 60);
        ASSERT_EQ(map.cols(), 50);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 50; ++x) {
                const bool border = y < 3 || x < 3 || y >= 57 || x >= 47;
                EXPECT_EQ(map(y, x), border ? 0 : 65535) << y << "," << x;
            }
    });
    EXPECT_EQ(log, std::vector<std::string>{"Smoothing terrain..."});
}

// ---- The whole job -----------------------------------------------------------------------------------

TEST(GenerateHeightmap, LogsInOrderAndIsReproducible) {
    const GenerationSettings settings{4, 2, 10};
    // Separate generators, because a run advances the one it is given: reusing the first for the
    // second map would start from another state.
    Rng first_rng(1), second_rng(1), other_rng(2);
    std::vector<std::string> log;
    const Heightmap16 first =
        generate_heightmap(settings, first_rng, [&](const std::string& line) { log.push_back(line); });
    const Heightmap16 second = generate_heightmap(settings, second_rng, nullptr);
    const Heightmap16 other = generate_heightmap(settings, other_rng, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);

    // Replaying from the bare seed works because the features are the first thing drawn from the
    // generator.
    const auto features = reference_features(1, 4, 2, CANVAS_SIZE);
    const std::vector<std::string> expected = {
        "Island 1 added (r=" + std::to_string(features[0].r) + ")",
        "Island 2 added (r=" + std::to_string(features[1].r) + ")",
        "Island 3 added (r=" + std::to_string(features[2].r) + ")",
        "Island 4 added (r=" + std::to_string(features[3].r) + ")",
        "Mountain 1 added (h=" + std::to_string(int(features[4].h)) + ")",
        "Mountain 2 added (h=" + std::to_string(int(features[5].h)) + ")",
        "Smoothing terrain...",
    };
    EXPECT_EQ(log, expected);

    ASSERT_EQ(first.rows(), CANVAS_SIZE);
    ASSERT_EQ(first.cols(), CANVAS_SIZE);
    // The three-cell border is 0; open water inside it sits at the blurred noise's mean, about
    // 0.005 (330), with a narrow spread since the noise is blurred.
    std::vector<int> open_water;
    for (int y = 0; y < CANVAS_SIZE; ++y)
        for (int x = 0; x < CANVAS_SIZE; ++x) {
            const bool border = y < 3 || x < 3 || y >= CANVAS_SIZE - 3 || x >= CANVAS_SIZE - 3;
            if (border)
                ASSERT_EQ(first(y, x), 0) << y << "," << x;
            else if (y > 6 && x > 6 && y < 20 && x < CANVAS_SIZE - 20)  // no feature comes this close
                open_water.push_back(first(y, x));
        }
    // lo and hi are iterators into open_water, so they must be read before nth_element below
    // reorders the values.
    const auto [lo, hi] = std::minmax_element(open_water.begin(), open_water.end());
    EXPECT_GT(*lo, 200);
    EXPECT_LT(*hi, 460);
    // Puts the median in the middle without sorting the whole vector; it should lie within 15 of
    // 0.005 * 65535, about 328.
    std::nth_element(open_water.begin(), open_water.begin() + open_water.size() / 2, open_water.end());
    EXPECT_NEAR(open_water[open_water.size() / 2], 0.005 * 65535, 15);
    // Land exists and rises well above the water line.
    EXPECT_GT(*std::max_element(first.begin(), first.end()), 0.08 * 65535);
}

TEST(GenerationPreview, GreyLevelsOfTheMap) {
    Heightmap16 map(2, 3);
    // Chosen to tell a cut-off division by 257 from taking the top byte: 256 gives 0 and 65280
    // gives 254, where the top byte would give 1 and 255.
    const std::uint16_t values[] = {0, 32767, 65535, 256, 65280, 1000};
    std::copy(std::begin(values), std::end(values), map.begin());
    const PreviewImage preview = generation_preview(map);
    ASSERT_EQ(preview.width, 3);
    ASSERT_EQ(preview.height, 2);
    const std::uint8_t grey[] = {0, 127, 255, 0, 254, 3};
    for (int i = 0; i < 6; ++i) {
        const std::uint8_t* px = preview.pixel(i % 3, i / 3);
        EXPECT_EQ(px[0], grey[i]) << i;
        EXPECT_EQ(px[1], grey[i]) << i;
        EXPECT_EQ(px[2], grey[i]) << i;
    }
}

TEST(GenerationStorage, AReservedWindowGeneratesAndPreviewsWithoutNewMemory) {
    // Each test runs in a process of its own, so the reservation starts from an empty cache.
    reserve_generation_storage();
    // Taken after the reservation and before any map exists, so an equal count at the end means
    // generation and preview found every block they needed already mapped.
    const std::size_t reserved = grid_blocks_mapped();
    EXPECT_GE(reserved, 5u);
    Rng rng(3);
    const Heightmap16 map = generate_heightmap(GenerationSettings{}, rng, {});
    const PreviewImage preview = generation_preview(map);
    EXPECT_EQ(preview.width, CANVAS_SIZE);
    EXPECT_EQ(grid_blocks_mapped(), reserved);
}

// ---- Random noise ------------------------------------------------------------------------------------

// Checked against the standard library's engine on every instruction set the block loops are built for.
TEST(UniformNoise, SameSequenceAsOneDrawPerCell) {
    struct Case {
        std::uint32_t seed;
        // Each cell takes two outputs and the engine refills its state every 624. Skipping 623
        // leaves one in the block, so the first cell's pair straddles a refill.
        int skip, rows, cols;  // outputs drawn before the noise, so it starts mid-block
        double scale;
    };
    for (const test::CodePath& path : test::code_paths()) {
        const test::PinnedCodePath pinned(path);
        for (const Case& c : {Case{0, 0, 1, 1, 1.0}, Case{1, 1, 37, 41, 1.0}, Case{4294967295u, 623, 3, 700, 1.0},
                              Case{77, 1000, 64, 64, 1.0}, Case{5, 3, 29, 53, NOISE_SCALE}}) {
            SCOPED_TRACE(path.name() + ", seed " + std::to_string(c.seed));
            std::mt19937 reference(c.seed);
            Rng rng(c.seed);
            for (int i = 0; i < c.skip; ++i) ASSERT_EQ(rng.next_u32(), reference());
            const DoubleGrid noise = uniform_noise(rng, c.rows, c.cols, c.scale);
            ASSERT_EQ(noise.rows(), c.rows);
            ASSERT_EQ(noise.cols(), c.cols);
            for (double v : noise) {
                // Two outputs make one 53-bit fraction: a gives the upper 27 bits, b the lower 26,
                // and (a * 2^26 + b) / 2^53 lies from 0 up to but not including 1. The first
                // output must be a; swapped, the values differ.
                const std::uint32_t a = reference() >> 5, b = reference() >> 6;
                ASSERT_EQ(v, (a * 67108864.0 + b) / 9007199254740992.0 * c.scale);
            }
            // 700 outputs are more than one block of 624, so this also covers the next refill and
            // shows that the noise used exactly two outputs a cell.
            for (int i = 0; i < 700; ++i) ASSERT_EQ(rng.next_u32(), reference());
        }
    }
}

// ---- Instruction sets --------------------------------------------------------------------------------

TEST(GenerateHeightmap, EveryInstructionSetAndThreadCountGivesTheSameMap) {
    // A crowded map: overlapping cones reach above the peak threshold, and the coasts give many beaches.
    const GenerationSettings crowded{250, 10, 10};
    // Starts a new generator with the same seed on each call, so the runs differ only in the code
    // path in force.
    const auto generate = [&] {
        Rng rng(11);
        return generate_heightmap(crowded, rng, nullptr);
    };
    const Heightmap16 by_default = generate();
    for (const test::CodePath& path : test::code_paths()) {
        const test::PinnedCodePath pinned(path);
        EXPECT_TRUE(generate() == by_default) << path.name();
    }
}

// ---- quarlen-cli generate ----------------------------------------------------------------------------

namespace {

using test::cli_path;
using test::CliRun;

// quarlen-cli generate with `args`.
CliRun run_cli(const QStringList& args) { return test::run_cli(QStringList{"generate"} + args); }

}  // namespace

// Each test gets a fixture object and thus a temporary directory of its own, removed with the
// object, so files of one test cannot be seen by another.
class GenerateCli : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so a program that was not built shows
    // up as this message and not as a string of failed runs.
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(cli_path()).isExecutable()) << "build quarlen-cli first: " << cli_path().toStdString();
        ASSERT_TRUE(dir.isValid());
    }
    // Gives the path only; the file exists once something writes it.
    QString file(const char* name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(GenerateCli, PrintsTheLogAndWritesReproducibleMaps) {
    // The two runs spell the options differently, as separate words and with an equals sign, and
    // must still give the same log and the same bytes.
    const CliRun a = run_cli({"--islands", "2", "--mountains", "1", "--seed", "1", "-o", file("a.png")});
    const CliRun b = run_cli({"--islands=2", "--mountains=1", "--seed=1", "-o", file("b.png")});
    ASSERT_EQ(a.exit_code, 0);
    ASSERT_EQ(b.exit_code, 0);

    Rng rng(1);
    // place_features logs only the features, so the start, smoothing and completion lines are
    // added by hand around them.
    const auto log = run_and_log([&](const LogFn& l) { (void)place_features(2, 1, rng, l); });
    QStringList expected{"Starting procedural generation..."};
    for (const auto& line : log) expected << QString::fromStdString(line);
    expected << "Smoothing terrain..."
             << "Terrain generation complete.";
    EXPECT_EQ(a.lines, expected);
    EXPECT_EQ(b.lines, expected);

    QFile fa(file("a.png")), fb(file("b.png"));
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
    ASSERT_TRUE(fb.open(QIODevice::ReadOnly));
    const QByteArray bytes = fa.readAll();
    EXPECT_TRUE(bytes.startsWith("\x89PNG"));
    EXPECT_EQ(bytes, fb.readAll());
}

TEST_F(GenerateCli, DefaultsAreFiveIslandsThreeMountains) {
    const CliRun run = run_cli({"-o", file("d.png")});
    ASSERT_EQ(run.exit_code, 0);
    // No seed is given, so only the form and number of the lines are checked, not the radii and
    // heights.
    EXPECT_EQ(run.lines.filter(QRegularExpression("^Island \\d+ added \\(r=\\d+\\)$")).size(), 5);
    EXPECT_EQ(run.lines.filter(QRegularExpression("^Mountain \\d+ added \\(h=\\d+\\)$")).size(), 3);
    EXPECT_EQ(run.lines.size(), 11);  // with the start, smoothing and completion lines
}

TEST_F(GenerateCli, BadUsageExitsWithTwoAndWritesNothing) {
    // The program is stricter than place_features, which turns 0 islands into one where the
    // command line refuses it. 4294967296 is 2^32, the first value a 32-bit seed cannot hold.
    const QStringList cases[] = {
        {"--islands", "2.5"},     {"--islands", "300"}, {"--islands", "0"}, {"--mountains", "11"},
        {"--mountains", "-1"},    {"--beach", "21"},    {"--beach", "ten"}, {"--seed", "-3"},
        {"--seed", "4294967296"}, {"--lakes", "3"},     {"stray"},
    };
    for (const QStringList& args : cases) {
        // The output path is supplied in every case, so the refusal must come from the bad
        // argument and not from a missing -o.
        const CliRun run = run_cli(args + QStringList{"-o", file("bad.png")});
        EXPECT_EQ(run.exit_code, 2) << args.join(' ').toStdString();
        // Not even the starting line may appear, so the arguments have to be checked before the
        // job begins.
        EXPECT_TRUE(run.lines.isEmpty()) << args.join(' ').toStdString();
        // All cases share this name, so a file left by one would make the later ones fail too; the
        // first message names the cause.
        EXPECT_FALSE(QFile::exists(file("bad.png"))) << args.join(' ').toStdString();
    }
    EXPECT_EQ(run_cli({"--islands", "3"}).exit_code, 2);  // no -o
}
