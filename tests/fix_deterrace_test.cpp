// Smoothing 8-bit steps: a widened 8-bit map becomes a smooth surface that keeps every cell in its
// 8-bit step, and the upload's level check tells such maps from 16-bit ones.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "external_terrain_fix/deterrace.h"
#include "tests/support/code_paths.h"
#include "tests/support/test_maps.h"

using namespace quarlen;
using namespace quarlen::fix;

namespace {

// A smooth 16-bit map: an island with a second, lower hill.
Heightmap16 smooth_map(int size) {
    Heightmap16 map = test::island_map(size, 0.9, size * 0.4);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const double dx = c - size * 0.7, dy = r - size * 0.3;
            const double hill = 20000.0 * std::exp(-(dx * dx + dy * dy) / (2 * 0.01 * size * size));
            map(r, c) = static_cast<std::uint16_t>(std::min(65535.0, map(r, c) + hill));
        }
    return map;
}

// What an 8-bit copy of the map gives when widened back: every sample's low byte dropped.
Heightmap16 staircase(const Heightmap16& map) {
    Heightmap16 steps = map;
    for (std::uint16_t& v : steps) v = static_cast<std::uint16_t>(v & 0xFF00);
    return steps;
}

double mean_error(const Heightmap16& a, const Heightmap16& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(double(a[i]) - double(b[i]));
    return sum / double(a.size());
}

}  // namespace

TEST(Deterrace, EveryCellStaysInItsStepAndTheTerracesAreGone) {
    const Heightmap16 truth = smooth_map(400);
    const Heightmap16 steps = staircase(truth);
    const Heightmap16 mended = deterrace(steps);
    ASSERT_EQ(mended.rows(), 400);
    ASSERT_EQ(mended.cols(), 400);
    for (std::size_t i = 0; i < steps.size(); ++i) ASSERT_EQ(mended[i] >> 8, steps[i] >> 8) << i;

    // The staircase's equal neighbour pairs are nearly all gone but the flat sea's (on a generated map
    // seen through an 8-bit picture, 225 000 of the 275 000 pairs above the sea floor were equal, 16 500
    // after).
    const long long before = equal_neighbour_pairs(steps);
    const long long after = equal_neighbour_pairs(mended);
    const long long sea = equal_neighbour_pairs(truth);
    EXPECT_GT(before, 10 * (after - sea)) << before << " before, " << after << " after, " << sea << " in the sea";
    // And the surface comes closer to the smooth map the steps were cut from.
    EXPECT_LT(mean_error(mended, truth), 0.6 * mean_error(steps, truth));
}

TEST(Deterrace, TheSameMapGivesTheSameBytesOnAnyThreadCount) {
    const Heightmap16 steps = staircase(smooth_map(300));
    const Heightmap16 automatic = deterrace(steps);
    for (int threads : test::pinned_thread_counts()) {
        const test::ThreadCount pinned(threads);
        EXPECT_EQ(deterrace(steps), automatic) << threads << " threads";
    }
}

TEST(Deterrace, OneLevelAndAFlatMapAreLeftAsTheyAre) {
    const Heightmap16 flat(50, 60, 0x3400);
    EXPECT_EQ(deterrace(flat), flat);
    EXPECT_TRUE(deterrace(Heightmap16()).empty());
}

TEST(LevelKind, TellsWidenedAndOtherEightBitMapsFromSixteenBitOnes) {
    const Heightmap16 truth = smooth_map(200);
    EXPECT_EQ(level_kind(truth), LevelKind::full16);
    EXPECT_EQ(level_kind(staircase(truth)), LevelKind::widened8);
    Heightmap16 scaled = staircase(truth);  // 8-bit levels scaled by 257 (255 -> 65535)
    for (std::uint16_t& v : scaled) v = static_cast<std::uint16_t>((v >> 8) * 257);
    EXPECT_EQ(level_kind(scaled), LevelKind::levels8);
    EXPECT_EQ(level_status(LevelKind::full16), "");
    EXPECT_NE(level_status(LevelKind::widened8).find("256 levels"), std::string::npos);
    EXPECT_NE(level_status(LevelKind::levels8).find("Smooth 8-bit Steps"), std::string::npos);
    // Deterrace keeps a scaled map's steps too (257 b >> 8 is b).
    const Heightmap16 mended = deterrace(scaled);
    for (std::size_t i = 0; i < scaled.size(); ++i) ASSERT_EQ(mended[i] >> 8, scaled[i] >> 8);
}
