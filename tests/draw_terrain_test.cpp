#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "draw_mode/terrain_synthesis.h"

using namespace quarlen;
using namespace quarlen::draw;

namespace {

int edge_distance(const FloatGrid& g, int r, int c) {
    return std::min(std::min(r, g.rows() - 1 - r), std::min(c, g.cols() - 1 - c));
}

// A painted disc of the given intensity on an otherwise empty grid.
FloatGrid disc(int rows, int cols, int cy, int cx, int radius, float intensity) {
    FloatGrid g(rows, cols, 0.0f);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if ((r - cy) * (r - cy) + (c - cx) * (c - cx) <= radius * radius) g(r, c) = intensity;
    return g;
}

}  // namespace

TEST(GenerateTerrain, OuterRingIsZeroAndTheFadeReachesExactlyItsWidth) {
    const FloatGrid painting(30, 40, 0.5f);  // all land: no water, so no rim either
    TerrainSettings narrow, wide;
    narrow.edge_fade_width = 1;
    wide.edge_fade_width = 5;
    Rng rng_a(7), rng_b(7);
    const FloatGrid a = generate_terrain(painting, narrow, rng_a);
    const FloatGrid b = generate_terrain(painting, wide, rng_b);
    for (int r = 0; r < a.rows(); ++r) {
        for (int c = 0; c < a.cols(); ++c) {
            const int d = edge_distance(a, r, c);
            SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
            if (d == 0) {
                EXPECT_EQ(a(r, c), 0.0f);
                EXPECT_EQ(b(r, c), 0.0f);
            } else if (d < 5) {
                EXPECT_GT(a(r, c), 0.0f);  // width 1 zeroes only the ring
                EXPECT_LT(b(r, c), a(r, c));
            } else {
                EXPECT_EQ(b(r, c), a(r, c));  // at least the fade width from every edge: not faded
            }
        }
    }
}

TEST(GenerateTerrain, ScalesWithHighlandMaxAndStaysBelowItsBound) {
    const FloatGrid painting = disc(90, 90, 45, 45, 30, 1.0f);
    TerrainSettings high, low;
    high.highland_max = 200.0;
    low.highland_max = 3.0;
    Rng rng_a(11), rng_b(11);
    const FloatGrid a = generate_terrain(painting, high, rng_a);
    const FloatGrid b = generate_terrain(painting, low, rng_b);
    float peak = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i] / 200.0, b[i] / 3.0, 1e-6);
        peak = std::max(peak, a[i]);
    }
    EXPECT_LE(peak, (0.8 + high.small_hill_noise) * high.highland_max);
    EXPECT_GT(peak, 0.25 * high.highland_max);  // the σ 30 blur spreads a disc of radius 30
}

TEST(GenerateTerrain, NoLandGivesZerosWithoutDrawingRandomNumbers) {
    struct Case {
        const char* name;
        float value;
    };
    for (const Case& k : {Case{"empty", 0.0f}, Case{"negative", -0.4f}}) {
        SCOPED_TRACE(k.name);
        Rng used(3), fresh(3);
        const FloatGrid single = generate_terrain(FloatGrid(12, 9, k.value), TerrainSettings{}, used);
        const FloatGrid twice = generate_terrain(DoubleGrid(12, 9, k.value), TerrainSettings{}, used);
        EXPECT_EQ(single, FloatGrid(12, 9, 0.0f));
        EXPECT_EQ(twice, FloatGrid(12, 9, 0.0f));
        EXPECT_EQ(used.next_u32(), fresh.next_u32());
    }
}

TEST(GenerateTerrain, SinglePaintedCellStaysBelowOneHeightStepAndPeaksThere) {
    FloatGrid painting(301, 301, 0.0f);
    painting(150, 150) = 1.0f;
    Rng rng(5);
    const TerrainSettings s;
    const FloatGrid t = generate_terrain(painting, s, rng);
    const auto peak = std::max_element(t.begin(), t.end());
    EXPECT_GT(*peak, 0.0f);
    EXPECT_LT(*peak, s.highland_max / 65535.0);
    EXPECT_EQ(peak - t.begin(), 150 * 301 + 150);
}

TEST(GenerateTerrain, RimCoversExactlyTheBeachBandWeightedByDistanceOverWidth) {
    // Without the strong smoothing, water cells keep only their rim (times feathering and edge fade).
    const FloatGrid painting = disc(61, 61, 30, 30, 8, 1.0f);
    auto water_at = [&](int beach_width, int row) {
        TerrainSettings s;
        s.beach_width = beach_width;
        s.edge_fade_width = 1;
        Rng rng(9);
        return generate_terrain(painting, s, rng, 0.0)(row, 30);
    };
    // Column 30 below the disc: row 38 is its last land cell, so row 38 + k lies k cells from land.
    for (int beach_width : {0, -3}) {
        SCOPED_TRACE(beach_width);
        EXPECT_EQ(water_at(beach_width, 39), 0.0f);
    }
    EXPECT_GT(water_at(1, 39), 0.0f);
    EXPECT_EQ(water_at(1, 40), 0.0f);
    EXPECT_GT(water_at(5, 43), 0.0f);
    EXPECT_EQ(water_at(5, 44), 0.0f);
    // The weight is the distance over the band width: halving the width doubles the rim.
    EXPECT_NEAR(water_at(5, 41) / water_at(10, 41), 2.0, 1e-5);
}

TEST(GenerateTerrain, LandStartsAtEightTenthsOfHighlandMaxPlusNoise) {
    // Land everywhere and no strong smoothing: no rim, feathering by 1.0, so the inner cells keep the
    // land height plus their noise.
    const FloatGrid painting(20, 24, 0.5f);
    TerrainSettings s;
    s.highland_max = 100.0;
    s.edge_fade_width = 1;
    for (double noise : {0.0, 0.005}) {
        SCOPED_TRACE(noise);
        s.small_hill_noise = noise;
        Rng rng(6);
        const FloatGrid t = generate_terrain(painting, s, rng, 0.0);
        for (int r = 1; r < 19; ++r)
            for (int c = 1; c < 23; ++c) {
                EXPECT_GE(t(r, c), 40.0f);
                EXPECT_LE(t(r, c), 40.0f + noise * 100.0 + 1e-5);
            }
        if (noise == 0.0)
            EXPECT_EQ(t(10, 10), 40.0f);
        else
            EXPECT_GT(t(10, 10), 40.1f);  // blurred uniform noise averages half its amplitude
    }
}

TEST(GenerateTerrain, NoiseIsTheOnlyRandomPartAndPrecisionFollowsTheInput) {
    const FloatGrid painting = disc(70, 80, 35, 40, 20, 0.7f);
    TerrainSettings quiet;
    quiet.small_hill_noise = 0.0;
    Rng a(1), b(2);
    EXPECT_EQ(generate_terrain(painting, quiet, a), generate_terrain(painting, quiet, b));

    Rng c(1), d(2);
    EXPECT_NE(generate_terrain(painting, TerrainSettings{}, c), generate_terrain(painting, TerrainSettings{}, d));

    DoubleGrid wide(painting.rows(), painting.cols());
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = painting[i];
    Rng e(4), f(4);
    const FloatGrid from_single = generate_terrain(painting, TerrainSettings{}, e);
    const FloatGrid from_double = generate_terrain(wide, TerrainSettings{}, f);
    for (std::size_t i = 0; i < wide.size(); ++i) EXPECT_NEAR(from_single[i], from_double[i], 1e-4);
}
