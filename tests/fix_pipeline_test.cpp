// The fix pipeline: its three steps, their thresholds and log lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blur.h"
#include "core/conversions.h"
#include "core/rng.h"
#include "external_terrain_fix/fix_pipeline.h"
#include "tests/support/code_paths.h"

using namespace quarlen;
using namespace quarlen::fix;

namespace {

struct LogRecorder {
    std::vector<std::string> lines;
    LogFn fn() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

bool on_border(int r, int c, int rows, int cols) { return r < 5 || c < 5 || r >= rows - 5 || c >= cols - 5; }

}  // namespace

TEST(FixJob, AllZeroMapGetsAFaintNoiseFloorInsideAZeroBorder) {
    const int rows = 64, cols = 80;
    const Heightmap16 zero(rows, cols, 0);
    LogRecorder log;
    Rng rng(11);
    log.fn()("Running in-memory heightmap fixer...");
    const Heightmap16 smoothed = _internal_fix_and_smooth(zero, 0.1, rng, log.fn());
    const Heightmap16 balanced = _enforce_soil_vs_rock(smoothed, 25, rng, log.fn());
    const Heightmap16 fixed = _smooth_sharp_drops(balanced, log.fn());

    // No land, so no rock check fires and no sharp drop is found: the last two steps change nothing.
    EXPECT_EQ(balanced, smoothed);
    EXPECT_EQ(fixed, smoothed);

    double sum = 0;
    int interior = 0;
    std::uint16_t lowest = 65535, highest = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (on_border(r, c, rows, cols)) {
                EXPECT_EQ(fixed(r, c), 0) << r << "," << c;
                continue;
            }
            sum += fixed(r, c);
            ++interior;
            lowest = std::min(lowest, fixed(r, c));
            highest = std::max(highest, fixed(r, c));
        }
    EXPECT_NEAR(sum / interior, 327.7, 10.0);  // 0.005 of the scale on average
    EXPECT_GT(lowest, 250);
    EXPECT_LT(highest, 410);
    EXPECT_LT(lowest, highest);  // noise, not a constant

    const std::vector<std::string> expected = {"Running in-memory heightmap fixer...",
                                               "Starting internal smoothing...",
                                               "Map-wide Gaussian blur applied.",
                                               "Mountain peaks smoothed.",
                                               "Noise added.",
                                               "Beach smoothing complete.",
                                               "Internal smoothing task complete.",
                                               "Sharp drop smoothing applied."};
    EXPECT_EQ(log.lines, expected);
}

TEST(FixJob, RunFixStepsIsReproducibleForASeed) {
    Heightmap16 map(40, 40, 0);
    for (int r = 10; r < 30; ++r)
        for (int c = 10; c < 30; ++c) map(r, c) = 50000;
    auto run = [&](std::uint32_t seed, std::vector<std::string>* lines) {
        Rng rng(seed);
        LogRecorder log;
        Heightmap16 out = run_fix_steps(map, FixSettings{}, rng, log.fn());
        if (lines) *lines = log.lines;
        return out;
    };
    std::vector<std::string> lines;
    const Heightmap16 first = run(5, &lines);
    EXPECT_EQ(run(5, nullptr), first);
    EXPECT_NE(run(6, nullptr), first);

    // The first step takes exactly one noise field from the generator, so later draws continue the
    // documented stream wherever the field is drawn.
    Rng used(9), reference(9);
    _internal_fix_and_smooth(map, 0.1, used, [](const std::string&) {});
    uniform_noise(reference, map.rows(), map.cols());
    EXPECT_EQ(used.next_u32(), reference.next_u32());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Running in-memory heightmap fixer...");
    EXPECT_EQ(lines.back(), "Sharp drop smoothing applied.");
}

TEST(FixJob, EveryInstructionSetAndThreadCountGivesTheSameMap) {
    // Water, a coast, land, peaks above the peak threshold and cells at the top of the scale, so that
    // every per-cell pass has cells on both sides of its test and of its clip.
    const int rows = 157, cols = 211;
    Heightmap16 map(rows, cols, 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double dr = (r - rows / 2.0) / (rows / 2.5), dc = (c - cols / 2.0) / (cols / 2.5);
            const double height = 1.3 - std::sqrt(dr * dr + dc * dc);
            map(r, c) = static_cast<std::uint16_t>(std::clamp(height, 0.0, 1.0) * 65535);
        }
    std::vector<Heightmap16> results;
    for (const test::CodePath& path : test::code_paths()) {
        const test::PinnedCodePath pinned(path);
        Rng rng(4);
        results.push_back(run_fix_steps(map, FixSettings{}, rng, [](const std::string&) {}));
    }
    for (std::size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << test::code_paths()[i].name();
    EXPECT_NE(results[0], map);
}

// A map of solid rock: the blur, the peaks and the noise keep it at the top of the scale, there is no
// water so nothing is ramped, and the border is cleared; then the rock check fires.
TEST(FixJob, SolidRockMapIsClearedAtTheBorderAndPartlyConverted) {
    const int size = 40;
    const Heightmap16 rock(size, size, 65535);
    LogRecorder log;
    Rng rng(2);
    const Heightmap16 smoothed = _internal_fix_and_smooth(rock, 0.1, rng, log.fn());
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            ASSERT_EQ(smoothed(r, c), on_border(r, c, size, size) ? 0 : 65535) << r << "," << c;

    log.lines.clear();
    const Heightmap16 balanced = _enforce_soil_vs_rock(smoothed, 25, rng, log.fn());
    // 900 rock cells of 1600: excess 0.5625 - 0.25 = 0.3125, int(900 x 0.3125) = 281 converted.
    const std::vector<std::string> expected = {"Excess rock detected: 31.2% -> converting some rock to soil",
                                               "281 rock tiles converted to soil."};
    EXPECT_EQ(log.lines, expected);
    const std::uint16_t soil_level = quantize16_trunc(FloatGrid(1, 1, 0.599f))[0];
    int converted = 0;
    for (std::size_t i = 0; i < balanced.size(); ++i) {
        if (balanced[i] == smoothed[i]) continue;
        EXPECT_EQ(smoothed[i], 65535);
        EXPECT_EQ(balanced[i], soil_level);
        ++converted;
    }
    EXPECT_EQ(converted, 281);
}

TEST(FixStages, BeachRampReach) {
    // One water cell in a field of land at 0.5; distances to it are 1, sqrt 2, 2, ...
    const int rows = 1533, cols = 16, wr = 700, wc = 8;
    FloatGrid field(rows, cols, 0.5f);
    field(wr, wc) = 0.0f;
    struct Case {
        double beach_width_pct;
        int dr, dc;
        double factor;  // (new - 0.02) / (old - 0.02); 1 for untouched cells
    };
    const Case cases[] = {
        {0.1, 0, 1, 1.0 / 1.533},
        {0.1, 1, 0, 1.0 / 1.533},
        {0.1, -1, -1, std::sqrt(2.0) / 1.533},
        {0.1, 1, 1, std::sqrt(2.0) / 1.533},
        {0.1, 0, 2, 1.0},
        {0.1, 2, 0, 1.0},
        {0.1, 1, 2, 1.0},
        {20.0, 300, 0, 300 / 306.6},
        {20.0, 306, 0, 306 / 306.6},
        {20.0, 307, 0, 1.0},
    };
    for (const Case& k : cases) {
        FloatGrid grid = field;
        stages::ramp_beaches(grid, k.beach_width_pct);
        EXPECT_EQ(grid(wr, wc), 0.0f);
        const float value = grid(wr + k.dr, wc + k.dc);
        if (k.factor == 1.0)
            EXPECT_EQ(value, 0.5f) << k.beach_width_pct << "% at " << k.dr << "," << k.dc;
        else
            EXPECT_NEAR((value - 0.02) / (0.5f - 0.02f), k.factor, 1e-6)
                << k.beach_width_pct << "% at " << k.dr << "," << k.dc;
    }
}

TEST(FixStages, BeachRampWithoutWaterChangesNothing) {
    FloatGrid land(30, 30, 0.4f);
    land(3, 4) = 0.021f;  // the lowest cell is still land
    const FloatGrid before = land;
    stages::ramp_beaches(land, 20.0);
    EXPECT_EQ(land, before);
}

TEST(FixStages, PeakThresholdIsStrictInSinglePrecision) {
    FloatGrid grid(41, 41, 0.5f);
    grid(10, 10) = 0.85f;                        // exactly at the threshold: not a peak
    grid(30, 30) = std::nextafter(0.85f, 1.0f);  // just above it: a peak
    const FloatGrid before = grid;
    stages::smooth_peaks(grid);
    EXPECT_EQ(grid(10, 10), 0.85f);
    EXPECT_EQ(grid(30, 30), blur_gaussian(before, 5.0)(30, 30));
    EXPECT_LT(grid(30, 30), 0.6f);
    int changed = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) changed += grid[i] != before[i];
    EXPECT_EQ(changed, 1);
}

TEST(FixStages, PeaksTakeTheValuesOfTheWholeMapsBlur) {
    // Peaks in one corner region of a rough map: every peak cell must get exactly the value of the
    // blur of the whole map, whatever part of the map the smoothing actually blurs.
    Rng rng(4);
    FloatGrid grid(150, 200);
    for (float& v : grid) v = static_cast<float>(0.3 + 0.5 * rng.uniform());
    for (int r = 100; r < 140; ++r)
        for (int c = 150; c < 195; c += 3) grid(r, c) = static_cast<float>(0.86 + 0.14 * rng.uniform());
    const FloatGrid before = grid;
    const FloatGrid reference = blur_gaussian(before, 5.0);
    stages::smooth_peaks(grid);
    for (std::size_t i = 0; i < grid.size(); ++i)
        ASSERT_EQ(grid[i], before[i] > 0.85f ? reference[i] : before[i]) << "cell " << i;
}

TEST(FixStages, ClearBorderZeroesFiveCellsOnEverySide) {
    FloatGrid grid(12, 13, 0.7f);
    stages::clear_border(grid);
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 13; ++c) EXPECT_EQ(grid(r, c), on_border(r, c, 12, 13) ? 0.0f : 0.7f) << r << "," << c;
    FloatGrid tiny(4, 7, 0.7f);  // narrower than two borders: everything is border
    stages::clear_border(tiny);
    EXPECT_EQ(tiny, FloatGrid(4, 7, 0.0f));
}

TEST(SharpDrops, OnlyTheLeftAndUpperNeighbourCount) {
    Heightmap16 map(24, 24, 20000);
    map(10, 10) = 40000;  // a spike: far above all four neighbours
    LogRecorder log;
    const Heightmap16 out = _smooth_sharp_drops(map, log.fn());
    EXPECT_EQ(log.lines, std::vector<std::string>{"Sharp drop smoothing applied."});

    // Marked: the spike (against its left and upper neighbour) and the cells right of and below it
    // (against the spike); the cells left of and above it are not.
    const Heightmap16 smooth = quantize16_trunc(blur_gaussian(normalize16(map), 2.0));
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 24; ++c) {
            const bool marked = (r == 10 && c == 10) || (r == 10 && c == 11) || (r == 11 && c == 10);
            EXPECT_EQ(out(r, c), marked ? smooth(r, c) : map(r, c)) << r << "," << c;
        }
    EXPECT_NE(out(10, 10), map(10, 10));
}

TEST(SharpDrops, DifferenceExactlyAtTheThresholdIsNotADrop) {
    // 16-bit levels never lie exactly 0.05f apart, so the comparison is checked on the normalised grid.
    const float just_above = std::nextafter(0.05f, 1.0f);
    FloatGrid grid(3, 4, 0.0f);
    grid(0, 1) = 0.05f;       // against its left neighbour: exactly at the threshold
    grid(1, 0) = 0.05f;       // against its upper neighbour: exactly at the threshold
    grid(2, 2) = just_above;  // above both its left and upper neighbour
    EXPECT_FALSE(stages::is_sharp_drop(grid, 0, 1));
    EXPECT_FALSE(stages::is_sharp_drop(grid, 1, 0));
    EXPECT_TRUE(stages::is_sharp_drop(grid, 2, 2));
    EXPECT_FALSE(stages::is_sharp_drop(grid, 0, 0));  // no neighbour to compare with
    EXPECT_TRUE(stages::is_sharp_drop(grid, 2, 3));   // far below its left neighbour: a drop as well
    EXPECT_FALSE(stages::is_sharp_drop(grid, 1, 2));  // far only from the cell below it
}

TEST(RockCheck, ExcessMessageAndConversions) {
    struct Case {
        const char* name;
        int rock, soil, water;  // rock 65535, soil 0.5 of the scale, water 0
        int max_rock_pct;
        std::vector<std::string> lines;
        int converted;
    };
    const Case cases[] = {
        {"excess",
         40,
         10,
         50,
         25,
         {"Excess rock detected: 15.0% -> converting some rock to soil", "6 rock tiles converted to soil."},
         6},
        {"soil as many as rock", 40, 40, 20, 25, {}, 0},
        {"rock exactly at the limit", 25, 10, 65, 25, {}, 0},
        {"max rock 0, too few to convert",
         1,
         0,
         99,
         0,
         {"Excess rock detected: 1.0% -> converting some rock to soil"},
         0},
        {"max rock 0",
         10,
         5,
         5,
         0,
         {"Excess rock detected: 50.0% -> converting some rock to soil", "5 rock tiles converted to soil."},
         5},
    };
    for (const Case& k : cases) {
        std::vector<std::uint16_t> cells;
        cells.insert(cells.end(), k.rock, 65535);
        cells.insert(cells.end(), k.soil, 32767);
        cells.insert(cells.end(), k.water, 0);
        Heightmap16 map(1, static_cast<int>(cells.size()));
        std::copy(cells.begin(), cells.end(), map.begin());
        std::reverse(map.begin(), map.end());  // rock cells are found wherever they are

        Rng rng(4);
        LogRecorder log;
        const Heightmap16 out = _enforce_soil_vs_rock(map, k.max_rock_pct, rng, log.fn());
        EXPECT_EQ(log.lines, k.lines) << k.name;
        int converted = 0;
        for (std::size_t i = 0; i < out.size(); ++i) converted += out[i] != map[i];
        EXPECT_EQ(converted, k.converted) << k.name;
    }
}

TEST(RockCheck, ClassBoundariesInSinglePrecision) {
    // Level 49151 is just below 0.75 and 49152 above; 39321 is 0.6 (soil) and 39322 above it;
    // 1966 is below 0.03 and 1967 above it.
    struct Case {
        std::uint16_t level;
        bool rock;
        bool soil;
    };
    const Case cases[] = {{49151, false, false}, {49152, true, false}, {39321, false, true},
                          {39322, false, false}, {1966, false, false}, {1967, false, true}};
    for (const Case& k : cases) {
        LogRecorder log;
        Rng rng(1);
        // [level, water] fires the check (max rock 0) exactly when the level is rock.
        Heightmap16 alone(1, 2, 0);
        alone(0, 0) = k.level;
        _enforce_soil_vs_rock(alone, 0, rng, log.fn());
        EXPECT_EQ(!log.lines.empty(), k.rock) << k.level;
        // [rock, level] fires it exactly when the level is not soil.
        log.lines.clear();
        Heightmap16 beside(1, 2, 65535);
        beside(0, 1) = k.level;
        _enforce_soil_vs_rock(beside, 0, rng, log.fn());
        EXPECT_EQ(log.lines.empty(), k.soil) << k.level;
    }
}
