// Erosion runs as users ask for them: the settings table, the presets on a generated map (branching
// valleys, no pits, the sea left alone), determinism, resolution, progress and cancelling, odd sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "core/blur.h"
#include "core/resample.h"
#include "erosion/erosion.h"
#include "terrain_gui/generation.h"
#include "tests/support/simd_and_threads.h"

using namespace quarlen;
using namespace quarlen::erosion;

namespace {

// Runs erosions on one generated map, on shrunken copies of it and on a small flat map, and checks
// properties of the outcome instead of stored reference output. The generated map is built on
// first use and shared unchanged, and the preset fixture caches its full-size results the same
// way, so no test depends on another having run. preset() and small_world() build the settings;
// the drainage, pit and likeness measurements reduce whole maps to numbers that the tests hold
// against bounds. Each run gets a fresh Rng with a fixed seed, so two runs differ only in what a
// test varies on purpose.
const LogFn NO_LOG = [](const std::string&) {};

// quarlen-cli generate --islands 40 --mountains 10 --seed 11
const Heightmap16& generated_map() {
    // Built on the first call and kept until the process ends. It must stay const, because the
    // cached preset results are compared with it cell by cell.
    static const Heightmap16 map = [] {
        Rng rng(11);
        generation::GenerationSettings settings;
        settings.island_nodes = 40;
        settings.num_mountains = 10;
        return generation::generate_heightmap(settings, rng, NO_LOG);
    }();
    return map;
}

// The sample at or below which a cell is sea, for the default sea level.
int sea_sample(const ErosionSettings& s) { return static_cast<int>(s.sea_level_pct / 100 * 65535); }

// Plain D8 over the land: every land cell sends what it drains to its steepest strictly lower
// neighbour. The 99.9th percentile of the land's drainage areas, in cells.
double d8_drainage_percentile(const Heightmap16& map, int sea) {
    const int rows = map.rows(), cols = map.cols();
    std::vector<int> land;
    for (int i = 0; i < rows * cols; ++i)
        if (map[static_cast<std::size_t>(i)] > sea) land.push_back(i);
    // From the highest cell down: when a cell is visited, all its higher neighbours have already
    // passed on their area, so one pass is enough. The index breaks ties, which makes the order
    // total and the result repeatable.
    std::sort(land.begin(), land.end(), [&](int a, int b) {
        return map[static_cast<std::size_t>(a)] != map[static_cast<std::size_t>(b)]
                   ? map[static_cast<std::size_t>(a)] > map[static_cast<std::size_t>(b)]
                   : a < b;
    });
    // Each cell counts itself once. Sea cells can receive area too, but they are not in the land
    // list and so pass nothing on.
    std::vector<double> area(map.size(), 1.0);
    for (const int i : land) {
        const int r = i / cols, c = i % cols;
        double steepest = 0;
        int to = -1;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const int nr = r + dr, nc = c + dc;
                if ((dr == 0 && dc == 0) || nr < 0 || nc < 0 || nr >= rows || nc >= cols) continue;
                // The drop per cell of distance: a diagonal drop of 14 counts as 14 / 1.414 = 9.9
                // and loses to a straight drop of 10.
                const double drop = (static_cast<double>(map(r, c)) - map(nr, nc)) / std::hypot(dr, dc);
                // Strictly greater than a start of 0, so level and higher neighbours are not
                // chosen and the first of equal drops wins. In a pit or on a flat no neighbour
                // qualifies, and the drainage ends there.
                if (drop > steepest) {
                    steepest = drop;
                    to = nr * cols + nc;
                }
            }
        if (to >= 0) area[static_cast<std::size_t>(to)] += area[static_cast<std::size_t>(i)];
    }
    std::vector<double> land_area;
    // Only land is ranked; the sea cells that rivers empty into would otherwise take the top
    // places.
    for (const int i : land) land_area.push_back(area[static_cast<std::size_t>(i)]);
    std::sort(land_area.begin(), land_area.end());
    // The cast rounds the index down: of 2000 land cells it is 0.999 * 1999 = 1997.001, so 1997,
    // the third largest area. The map must have at least one land cell.
    return land_area[static_cast<std::size_t>(0.999 * static_cast<double>(land_area.size() - 1))];
}

// Land cells strictly lower than all 8 neighbours, as a fraction of the land inside the edge.
double one_cell_pit_fraction(const Heightmap16& map, int sea) {
    int land = 0, pits = 0;
    // Leaving out the outermost rows and columns means all eight neighbours exist, so the inner
    // loops need no bounds test.
    for (int r = 1; r < map.rows() - 1; ++r)
        for (int c = 1; c < map.cols() - 1; ++c) {
            if (map(r, c) <= sea) continue;
            ++land;
            bool pit = true;
            // One neighbour at the same height is enough to clear the flag, so a flat hollow of
            // two cells is not counted. Sea neighbours clear it too, being lower than any land.
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if ((dr != 0 || dc != 0) && map(r + dr, c + dc) <= map(r, c)) pit = false;
            pits += pit;
        }
    return static_cast<double>(pits) / land;
}

// Whatever is not set here keeps its default. A strength of 0 asks for a run that changes nothing,
// which the last test relies on.
ErosionSettings preset(ErosionPreset p, int strength = 100) {
    ErosionSettings s;
    s.preset = p;
    s.strength_pct = strength;
    return s;
}

// Settings for a small map that stands for the same world as a generated one (the cell keeps its width):
// the droplets scaled to the smaller area.
ErosionSettings small_world(ErosionPreset p, int cols) {
    ErosionSettings s = preset(p);
    // The width scales with the share and the droplets with its square: a map a quarter as wide
    // gets a quarter of the world size and a sixteenth of the droplets. Only the columns are known
    // here, so the area ratio is exact for square maps.
    const double share = static_cast<double>(cols) / generation::CANVAS_SIZE;
    s.world_size_km *= share;
    s.hydraulic.droplets = static_cast<int>(s.hydraulic.droplets * share * share);
    return s;
}

}  // namespace

TEST(ErosionSettings, EachSettingHasOneFieldAndAValidDeclaration) {
    std::set<std::string> labels, flags;
    ErosionSettings s;
    // Walks the table by index and casts each index to its enumerator, so the enumerators have to
    // run from 0 without gaps.
    for (std::size_t i = 0; i < EROSION_PARAM_COUNT; ++i) {
        const auto param = static_cast<ErosionParam>(i);
        const SettingSpec& spec = erosion_spec(param);
        SCOPED_TRACE(spec.label);
        // insert() reports false in second when the label is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(labels.insert(spec.label).second);
        // Must stop the test on failure, since the next lines build strings from the pointer.
        ASSERT_NE(spec.cli_flag, nullptr);
        EXPECT_TRUE(flags.insert(spec.cli_flag).second);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the prefix.
        EXPECT_EQ(std::string(spec.cli_flag).rfind("--", 0), 0u);
        EXPECT_LE(spec.min, spec.initial);
        EXPECT_LE(spec.initial, spec.max);
        // Integer settings hold whole numbers, so the declared start is truncated before the
        // comparison.
        EXPECT_EQ(setting_value(s, param), spec.is_integer() ? std::trunc(spec.initial) : spec.initial);
        // Setting it changes it and nothing else.
        const double other = spec.initial == spec.max ? spec.min : spec.max;
        ErosionSettings changed = s;
        set_setting(changed, param, other);
        // Reads back every setting after a single write: two parameters that shared a field would
        // show up here as a change at some j other than i.
        for (std::size_t j = 0; j < EROSION_PARAM_COUNT; ++j)
            EXPECT_EQ(setting_value(changed, static_cast<ErosionParam>(j)),
                      j == i ? other : setting_value(s, static_cast<ErosionParam>(j)));
    }
    // The preset's flag is declared outside the table, so the duplicate check above does not cover
    // it.
    EXPECT_FALSE(flags.count(PRESET_CLI_FLAG));
    for (const PresetInfo& info : EROSION_PRESETS) EXPECT_EQ(preset_from_cli_value(info.cli_value), info.preset);
    // Text that names no preset gives an empty optional; the capital letter is enough for that.
    EXPECT_FALSE(preset_from_cli_value("Full").has_value());
}

TEST(ErosionSettings, ASettingOutOfItsRangeIsRefusedByName) {
    // Values beyond the range at either end, and a NaN, which compares false with both bounds and
    // would slip past a plain "below min or above max" test.
    const std::pair<ErosionParam, double> bad[] = {
        {ErosionParam::strength, 101}, {ErosionParam::world_size, 0}, {ErosionParam::talus_angle, NAN},
        {ErosionParam::droplets, -1},  {ErosionParam::inertia, 1.5},
    };
    for (const auto& [param, value] : bad) {
        ErosionSettings s;
        // Storing the value is expected to succeed; the refusal has to come from erode(), which is
        // why only that call is inside the try.
        set_setting(s, param, value);
        Rng rng(1);
        // Caught by hand instead of with EXPECT_THROW because the message is examined: it has to
        // contain the label of the offending setting.
        try {
            erode(Heightmap16(8, 8, 5000), s, rng);
            ADD_FAILURE() << erosion_spec(param).label << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(erosion_spec(param).label), std::string::npos) << e.what();
        }
    }
}

// The presets on the generated map, each run once for the tests below.
class PresetsOnAGeneratedMap : public ::testing::Test {
protected:
    static const ErosionResult& result(ErosionPreset p) {
        // A std::map does not move its elements when others are added, so references handed out
        // earlier stay valid while further presets are run.
        static std::map<ErosionPreset, ErosionResult> results;
        auto it = results.find(p);
        if (it == results.end()) {
            // A new generator for each preset keeps a result independent of which test, and which
            // preset, asked first.
            Rng rng(5);
            it = results.emplace(p, erode(generated_map(), preset(p), rng)).first;
        }
        return it->second;
    }
};

TEST_F(PresetsOnAGeneratedMap, RiversAndFullCarveBranchingValleys) {
    const int sea = sea_sample(ErosionSettings{});
    // Where valleys join, more land drains through fewer cells, so the top of the drainage
    // distribution rises. The uneroded map gives the baseline.
    const double before = d8_drainage_percentile(generated_map(), sea);
    for (const ErosionPreset p : {ErosionPreset::rivers, ErosionPreset::full}) {
        SCOPED_TRACE(preset_info(p).name);
        EXPECT_GE(d8_drainage_percentile(result(p).map, sea), 2 * before);
    }
}

TEST_F(PresetsOnAGeneratedMap, NoPitsNoChangeToTheSeaAndMasksWhereTheLandChanged) {
    const Heightmap16& map = generated_map();
    const int sea = sea_sample(ErosionSettings{});
    for (const PresetInfo& info : EROSION_PRESETS) {
        SCOPED_TRACE(info.name);
        const ErosionResult& r = result(info.preset);
        ASSERT_TRUE(r.map.same_shape(map));
        // The loops below index every mask with the map's index, so a wrong shape has to end the
        // test here.
        ASSERT_TRUE(r.flow.same_shape(map) && r.wear.same_shape(map) && r.deposition.same_shape(map));
        // At most one land cell in 2000 may be a pit.
        EXPECT_LE(one_cell_pit_fraction(r.map, sea), 0.0005);
        std::size_t changed = 0, lowered_with_deposit = 0;
        for (std::size_t i = 0; i < map.size(); ++i) {
            // Sea and land are told apart on the map before erosion; together the two branches
            // show that the coastline stays where it was.
            if (map[i] <= sea) {
                ASSERT_EQ(r.map[i], map[i]) << "sea cell " << i;
                ASSERT_EQ(r.flow[i], 0) << "sea cell " << i;
            } else {
                ASSERT_GT(r.map[i], sea) << "land cell " << i << " sank into the sea";
            }
            changed += r.map[i] != map[i];
            // A cell that lost material shows no deposit (rounding aside). (The other way round does not
            // hold: keeping the drainage in samples raises some cells that lost a little. Where the rivers
            // run, the masks measure from the roughened land instead.)
            if (info.stages.rivers == 0 && r.map[i] + 1 < map[i] && r.deposition[i] != 0) ++lowered_with_deposit;
        }
        EXPECT_EQ(lowered_with_deposit, 0u);
        std::size_t land = 0;
        for (const std::uint16_t v : map) land += v > sea;
        // More than 5 % of the land has to change, so a preset that barely does anything fails.
        EXPECT_GT(changed, land / 20);
        // The strongest cell of the mask is expected to use the full 16-bit range.
        EXPECT_EQ(*std::max_element(r.wear.begin(), r.wear.end()), 65535);
        EXPECT_EQ(*std::max_element(r.flow.begin(), r.flow.end()), 65535);
        EXPECT_GT(r.removed_m3, 0);
    }
}

TEST(Erosion, AWholeRunKeepsTheBooksOnWhatLeftTheLand) {
    const Heightmap16 map = resize_lanczos(generated_map(), 256, 256);
    for (const PresetInfo& info : EROSION_PRESETS) {
        SCOPED_TRACE(info.name);
        const ErosionSettings s = small_world(info.preset, 256);
        ErosionTerrain t = terrain_from_map(map, s.world_size_km, s.height_range_m, s.sea_level_pct / 100);
        // The run changes its terrain in place, so the start is copied first.
        const ErosionTerrain before = t;
        Rng rng(2);
        const ErosionVolumes v = run_erosion_plan(t, plan_erosion(s, 256, 256), rng);
        double change = 0, moved = 0;
        for (std::size_t i = 0; i < t.height.size(); ++i) {
            ASSERT_TRUE(std::isfinite(t.height[i]) && t.height[i] >= 0 && t.height[i] <= t.top_m) << i;
            // The signed sum shows what was gained or lost overall; the absolute sum shows how
            // much was shifted about, and sets the tolerance below.
            change += static_cast<double>(t.height[i]) - before.height[i];
            moved += std::fabs(static_cast<double>(t.height[i]) - before.height[i]);
        }
        const double area = t.cell_m * t.cell_m;
        // The net change in volume must equal what roughening added less what was carried away.
        // The tolerance is a thousandth of the volume moved, not of the net change, which can be
        // close to zero while rounding grows with every cell touched.
        EXPECT_NEAR(change * area, v.roughened_m3 - v.carried_away_m3, 1e-3 * moved * area);
    }
}

TEST(Erosion, SameBytesForEveryThreadCountInstructionSetAndRunWithTheSameSeed) {
    const Heightmap16 map = resize_lanczos(generated_map(), 240, 240);
    const ErosionSettings s = small_world(ErosionPreset::full, 240);
    ErosionResult first;
    test::for_each_simd_level_and_thread_count([&](const std::string& what) {
        // Created inside the callback: a generator shared between the runs would carry on from
        // where the last run stopped and give different maps.
        Rng rng(31);
        ErosionResult r = erode(map, s, rng);
        // Whichever combination comes first becomes the reference for the rest.
        if (first.map.empty()) first = r;
        SCOPED_TRACE(what);
        EXPECT_EQ(r.map, first.map);
        EXPECT_EQ(r.flow, first.flow);
        EXPECT_EQ(r.wear, first.wear);
        EXPECT_EQ(r.deposition, first.deposition);
        // Compared exactly although it is a floating-point total, so it must be summed in an order
        // that does not depend on the threads.
        EXPECT_EQ(r.carried_away_m3, first.carried_away_m3);
    });
    // Guards the equalities above against holding trivially: another seed must give another map,
    // and the erosion must have changed the input.
    Rng other(32);
    EXPECT_NE(erode(map, s, other).map, first.map);
    EXPECT_NE(first.map, map);
}

namespace {

// How alike two change fields are: their correlation, and the ratio of their spreads.
struct Likeness {
    // Both are needed, since correlation ignores the amount: a field b = 2a gives a correlation of
    // 1 and a spread ratio of 2.
    double correlation, spread_ratio;
};

Likeness likeness(const DoubleGrid& a, const DoubleGrid& b) {
    const double n = static_cast<double>(a.size());
    // Taking the means off first keeps an even raising or lowering of the whole map from counting
    // as likeness.
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n, mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    // The sums are not divided by n because it cancels in both ratios. Both fields must vary, or
    // the divisors are zero.
    return {ab / std::sqrt(aa * bb), std::sqrt(bb / aa)};
}

// The height change of a run, in samples, brought to `size` cells and blurred by `sigma` cells there.
DoubleGrid change_at(const Heightmap16& before, const Heightmap16& after, int size, double sigma) {
    DoubleGrid change(before.rows(), before.cols());
    for (std::size_t i = 0; i < before.size(); ++i) change[i] = static_cast<double>(after[i]) - before[i];
    if (before.cols() != size) {
        // Box averages of the enlargement's 2 x 2 cells.
        const int f = before.cols() / size;
        DoubleGrid small(size, size, 0.0);
        for (int r = 0; r < before.rows(); ++r)
            for (int c = 0; c < before.cols(); ++c) small(r / f, c / f) += change(r, c) / (f * f);
        change = small;
    }
    // Blurring comes after the reduction, so one sigma covers the same ground for both
    // resolutions.
    return blur_gaussian(change, sigma);
}

}  // namespace

TEST(Erosion, AMapAndItsEnlargementErodeAlike) {
    const int size = 160;
    const Heightmap16 small = resize_lanczos(generated_map(), size, size);
    // Enlarged from the small map, not resized from the generated one, so it brings no detail that
    // the small map lacks.
    const Heightmap16 large = resize_lanczos(small, 2 * size, 2 * size);
    const struct {
        ErosionPreset preset;
        double sigma;  // the droplets' gullies differ cell by cell: compared at a few cells' scale
        double least_correlation;
    } cases[] = {{ErosionPreset::rivers, 1, 0.8},
                 {ErosionPreset::thermal, 1, 0.8},
                 {ErosionPreset::hydraulic, 3, 0.6},
                 {ErosionPreset::full, 2, 0.75}};
    for (const auto& test : cases) {
        SCOPED_TRACE(preset_info(test.preset).name);
        const ErosionSettings s = small_world(test.preset, size);  // one world for both
        // Two generators from one seed; with a single one the second run would continue the first
        // run's sequence.
        Rng rng_small(9), rng_large(9);
        const Heightmap16 eroded_small = erode(small, s, rng_small).map;
        const Heightmap16 eroded_large = erode(large, s, rng_large).map;
        const Likeness l = likeness(change_at(small, eroded_small, size, test.sigma),
                                    change_at(large, eroded_large, size, test.sigma));
        EXPECT_GE(l.correlation, test.least_correlation);
        // The amount of change may differ by up to 30 % either way.
        EXPECT_NEAR(l.spread_ratio, 1.0, 0.3);
        printf("%s: correlation %.3f spread %.3f\n", preset_info(test.preset).name, l.correlation, l.spread_ratio);
    }
}

TEST(Erosion, ProgressRisesToTheEndThroughTheProcessesAndCancellingStopsPromptly) {
    const Heightmap16 map = resize_lanczos(generated_map(), 300, 300);
    const ErosionSettings s = small_world(ErosionPreset::full, 300);
    std::vector<std::pair<std::string, double>> reports;
    ErosionProgress progress;
    // The stage arrives as a string_view and is stored as a std::string, so the records do not
    // depend on the caller's text after the callback returns.
    progress.report = [&](std::string_view stage, double fraction) { reports.emplace_back(stage, fraction); };
    Rng rng(1);
    erode(map, s, rng, progress);
    ASSERT_GE(reports.size(), 10u);
    std::vector<std::string> stages;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // Only a change of name is recorded, so a process that came back after another would
        // appear twice and fail the comparison below.
        if (stages.empty() || stages.back() != reports[i].first) stages.push_back(reports[i].first);
        if (i > 0) {
            EXPECT_GE(reports[i].second, reports[i - 1].second);
        }
        EXPECT_GE(reports[i].second, 0.0);
        EXPECT_LE(reports[i].second, 1.0);
    }
    EXPECT_EQ(stages, (std::vector<std::string>{"Rivers", "Hydraulic", "Thermal"}));
    // The last report must be exactly 1, not merely close to it.
    EXPECT_EQ(reports.back().second, 1.0);
    EXPECT_LE(reports.size(), 140u);  // a hundredth at a time, and each process's start

    // Cancelled a third of the way: nothing more is reported (but for the report at hand).
    std::atomic<bool> cancel{false};
    std::size_t after_cancel = 0;
    // The run is given a pointer, so the flag has to outlive the call to erode().
    progress.cancel = &cancel;
    progress.report = [&](std::string_view, double fraction) {
        // Tested before the flag is set below, so the report that triggers the cancel does not
        // count itself.
        if (cancel) ++after_cancel;
        if (fraction > 0.33) cancel = true;
    };
    Rng again(1);
    // A cancelled run leaves by exception, so there is no partly eroded map to take.
    EXPECT_THROW(erode(map, s, again, progress), ErosionCancelled);
    EXPECT_EQ(after_cancel, 0u);
}

TEST(Erosion, AnySizeWorksAndNothingToDoGivesTheMapBack) {
    // From a single cell, through maps without interior cells, to a long strip and odd dimensions.
    for (const auto& [rows, cols] :
         {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 5}, std::pair{7, 300}, std::pair{97, 61}}) {
        const Heightmap16 map = resize_lanczos(generated_map(), cols, rows);
        for (const PresetInfo& info : EROSION_PRESETS) {
            SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols) + " " + info.name);
            Rng rng(3);
            ErosionSettings s = small_world(info.preset, cols);
            // Scaling to a few columns can push the world size below its allowed minimum, which
            // erode() would refuse, so it is raised to that minimum.
            s.world_size_km = std::max(s.world_size_km, erosion_spec(ErosionParam::world_size).min);
            const ErosionResult r = erode(map, s, rng);
            EXPECT_TRUE(r.map.same_shape(map) && r.flow.same_shape(map) && r.wear.same_shape(map) &&
                        r.deposition.same_shape(map));
        }
    }
    const Heightmap16 map = resize_lanczos(generated_map(), 128, 128);
    Rng rng(3);
    const ErosionResult r = erode(map, preset(ErosionPreset::full, 0), rng);
    // At zero strength the map must come back bit for bit, and the masks must stay empty instead
    // of being stretched to the full range.
    EXPECT_EQ(r.map, map);
    EXPECT_EQ(*std::max_element(r.wear.begin(), r.wear.end()), 0);
    EXPECT_EQ(*std::max_element(r.deposition.begin(), r.deposition.end()), 0);
}
