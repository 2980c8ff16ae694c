// The per-cell conversions of the fused passes agree with the grid conversions of the core.

#include <gtest/gtest.h>

#include <cmath>

#include "core/conversions.h"
#include "external_terrain_fix/internal/cell_math.h"

using namespace quarlen;

// Each 16-bit level is turned into normalised, scaled and multiplied values, which then go through
// both the per-cell functions and the whole-grid conversions. Results must be equal exactly, not
// nearly, in single and in double precision, so a pass may use either form without changing a map.
TEST(CellConversions, AgreeWithTheGridConversions) {
    Heightmap16 all(1, 65536);
    for (int v = 0; v < 65536; ++v) all(0, v) = static_cast<std::uint16_t>(v);
    const FloatGrid norm = normalize16(all);

    // Values of every kind the fused passes meet: normalised levels, scaled and clipped ones, products.
    FloatGrid floats(3, 65536);
    DoubleGrid doubles(2, 65536);
    for (int v = 0; v < 65536; ++v) {
        ASSERT_EQ(fix::cell::normalized(static_cast<std::uint16_t>(v)), norm(0, v)) << v;
        floats(0, v) = norm(0, v);
        floats(1, v) = fix::cell::clip_unit(norm(0, v) * 2.7f);
        // The second factor uses the mirrored level, so it runs from 0.7 at level 0 to 1.0 at
        // level 65535.
        floats(2, v) = norm(0, v) * (1.0f - 0.3f * norm(0, 65535 - v));
        doubles(0, v) = v / 65535.0;
        doubles(1, v) = fix::cell::clip_unit(v / 65535.0 * 0.1);
    }
    const Heightmap16 q16 = quantize16_trunc(floats);
    const Gray8Grid g8 = to_gray8(floats);
    for (std::size_t i = 0; i < floats.size(); ++i) {
        ASSERT_EQ(fix::cell::quantized_trunc(floats[i]), q16[i]) << floats[i];
        ASSERT_EQ(fix::cell::gray_level(floats[i]), g8[i]) << floats[i];
    }
    const Heightmap16 q16d = quantize16_trunc(doubles);
    const Gray8Grid g8d = to_gray8(doubles);
    for (std::size_t i = 0; i < doubles.size(); ++i) {
        ASSERT_EQ(fix::cell::quantized_trunc(doubles[i]), q16d[i]) << doubles[i];
        ASSERT_EQ(fix::cell::gray_level(doubles[i]), g8d[i]) << doubles[i];
    }
    // The largest float below 1 scales to about 65534.996, so truncation gives 65534 where
    // rounding would give 65535.
    EXPECT_EQ(fix::cell::quantized_trunc(std::nextafter(1.0f, 0.0f)), 65534);
    EXPECT_EQ(fix::cell::clip_unit(-0.5f), 0.0f);
    EXPECT_EQ(fix::cell::clip_unit(1.5), 1.0);
}
