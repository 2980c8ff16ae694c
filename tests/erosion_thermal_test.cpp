// Thermal erosion: slopes settle at the talus angle, material is conserved up to what slides into the
// sea, and the result does not depend on threads or instruction sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "erosion/thermal.h"
#include "tests/support/erosion_terrains.h"
#include "tests/support/simd_and_threads.h"

using namespace quarlen;
using namespace quarlen::erosion;

namespace {

// Runs erode_thermal() on small artificial terrains and checks the slopes, the volume and the
// repeatability of the result. Three fixtures, each too steep at the start, serve the first two
// tests; the third builds a larger, rippled cone. The erosion works in place, so each run starts
// from a copy and the original remains for comparison. SEA divides land from sea both in the
// terrains and in the checks.
constexpr float SEA = 5.0f;

ErosionTerrain terrain_of(int rows, int cols, const std::function<float(int, int)>& height) {
    return test::terrain_of(rows, cols, height, {10.0, SEA, 1000.0f});
}

// The steepest slope between two land neighbours, as rise over run.
double steepest_slope(const ErosionTerrain& t) {
    double steepest = 0;
    for (int r = 0; r < t.rows(); ++r)
        for (int c = 0; c < t.cols(); ++c)
            for (int dr = 0; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    // Leaves the neighbours to the right, below left, below and below right, so
                    // each pair of cells is visited once.
                    if ((dr == 0 && dc <= 0)) continue;
                    const int nr = r + dr, nc = c + dc;
                    if (nc < 0 || nr >= t.rows() || nc >= t.cols()) continue;
                    const float a = t.height(r, c), b = t.height(nr, nc);
                    // Pairs that touch the sea are left out: a steep coast is not a slope between
                    // land cells.
                    if (!(a > SEA && b > SEA)) continue;
                    const double run = t.cell_m * std::hypot(dr, dc);
                    steepest = std::max(steepest, std::fabs(static_cast<double>(a - b)) / run);
                }
    return steepest;
}

// The name also selects an expectation: the volume test treats sea_stack differently from the
// others.
struct Fixture {
    std::string name;
    ErosionTerrain terrain;
};

std::vector<Fixture> fixtures() {
    return {
        // A cliff 120 m high between two plateaus.
        {"cliff", terrain_of(40, 60, [](int, int c) { return c < 30 ? 200.0f : 80.0f; })},
        // A needle on a plateau.
        {"needle", terrain_of(41, 41, [](int r, int c) { return (r == 20 && c == 20) ? 400.0f : 50.0f; })},
        // A steep island rising straight out of the sea.
        {"sea_stack", terrain_of(40, 40,
                                 [](int r, int c) {
                                     const double d = std::hypot(r - 19.5, c - 19.7);
                                     // Falls 30 m per cell from nearly 300 m to just over 60 m at
                                     // the rim, then drops straight to 0, which is below SEA.
                                     return d < 8 ? static_cast<float>(300 - 30 * d) : 0.0f;
                                 })},
    };
}

}  // namespace

TEST(ThermalErosion, SlopesSettleAtTheTalusAngle) {
    for (const double talus : {20.0, 33.0, 60.0})
        for (const Fixture& f : fixtures()) {
            SCOPED_TRACE(f.name + " at " + std::to_string(talus) + " degrees");
            ErosionTerrain t = f.terrain;
            // Makes sure there is something to settle; a fixture already within the angle would
            // pass the check below untouched.
            ASSERT_GT(steepest_slope(t), std::tan(talus * M_PI / 180) * 1.5);
            erode_thermal(t, {talus, 20000});
            // Settled: no pair beyond its talus height by more than a quarter of a 16-bit sample.
            EXPECT_LT(steepest_slope(t), std::tan(talus * M_PI / 180) + t.top_m / 65535.0 / 4 / t.cell_m);
        }
}

TEST(ThermalErosion, MaterialIsKeptOrSlidesIntoTheSeaAndTheSeaFloorStays) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        ErosionTerrain t = f.terrain;
        const double before = test::land_volume(t);
        const double to_sea = erode_thermal(t, {30, 300});
        double moved = 0;
        for (std::size_t i = 0; i < t.height.size(); ++i) {
            moved += std::fabs(static_cast<double>(t.height[i] - f.terrain.height[i]));
            // Judged by the starting terrain, so a cell cannot change sides during the run
            // unnoticed.
            if (!(f.terrain.height[i] > SEA)) {
                EXPECT_EQ(t.height[i], f.terrain.height[i]) << "sea cell " << i;
            } else {
                EXPECT_GT(t.height[i], SEA) << "land cell " << i << " sank into the sea";
            }
        }
        moved *= t.cell_m * t.cell_m;
        EXPECT_GT(moved, 0);
        // What the land lost must match the returned volume, within a thousandth of the volume
        // moved.
        EXPECT_NEAR(before - test::land_volume(t), to_sea, 1e-3 * moved);
        if (f.name == "sea_stack") {
            EXPECT_GT(to_sea, 0.01 * moved);
        } else {
            // The cliff and the needle have no cell below 50 m, so nothing can reach the sea and
            // the total is exactly zero.
            EXPECT_EQ(to_sea, 0.0);
        }
    }
}

TEST(ThermalErosion, SameBytesForEveryThreadCountAndInstructionSet) {
    ErosionTerrain start = terrain_of(157, 203, [](int r, int c) {
        return static_cast<float>(std::max(0.0, 400 - 3.0 * std::hypot(r - 70.3, c - 101.7)) +
                                  40 * std::sin(r * 0.7) * std::cos(c * 1.3));
    });
    // The ripple swings 40 m either way and goes negative outside the cone, so heights are cut off
    // at 0.
    for (float& h : start.height) h = std::max(0.0f, h);
    FloatGrid first;
    test::for_each_simd_level_and_thread_count([&](const std::string& what) {
        // A fresh copy each time, or a run would erode the previous run's result.
        ErosionTerrain t = start;
        erode_thermal(t, {28, 25});
        if (first.empty()) first = t.height;
        EXPECT_EQ(t.height, first) << what;
    });
}
