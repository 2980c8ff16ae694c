#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/conversions.h"
#include "core/preview.h"
#include "core/rng.h"

using namespace quarlen;

TEST(Conversions, EverySixteenBitValueSurvivesBothQuantisations) {
    Heightmap16 all(1, 65536);
    for (int v = 0; v < 65536; ++v) all(0, v) = static_cast<std::uint16_t>(v);
    const FloatGrid norm = normalize16(all);
    EXPECT_EQ(norm(0, 0), 0.0f);
    EXPECT_EQ(norm(0, 65535), 1.0f);
    EXPECT_EQ(quantize16_trunc(norm), all);
    EXPECT_EQ(quantize16_round(norm), all);
}

TEST(Conversions, HalfAndJustBelowOne) {
    FloatGrid g(1, 3);
    g(0, 0) = 0.5f;
    g(0, 1) = 1.0f;
    g(0, 2) = std::nextafter(1.0f, 0.0f);
    const Heightmap16 t = quantize16_trunc(g);
    const Heightmap16 r = quantize16_round(g);
    EXPECT_EQ(t(0, 0), 32767);  // odd integer below 32767.5
    EXPECT_EQ(r(0, 0), 32768);  // even neighbour above
    EXPECT_EQ(t(0, 1), 65535);
    EXPECT_EQ(r(0, 1), 65535);
    EXPECT_EQ(t(0, 2), 65534);

    DoubleGrid d(1, 1, 0.5);
    EXPECT_EQ(quantize16_round(d)(0, 0), 32768);
}

TEST(Conversions, EightBitPaths) {
    Gray8Grid grey(1, 2);
    grey(0, 0) = 1;
    grey(0, 1) = 255;
    const Heightmap16 wide = widen8to16(grey);
    EXPECT_EQ(wide(0, 0), 256);
    EXPECT_EQ(wide(0, 1), 255 * 256);
    EXPECT_EQ(to_gray8(normalize16(wide))(0, 1), 254);  // widened white shows as 254

    FloatGrid g(1, 3);
    g(0, 0) = 0.0f;
    g(0, 1) = 0.5f;
    g(0, 2) = 1.0f;
    const PreviewImage p = grey_preview(g);
    ASSERT_EQ(p.width, 3);
    ASSERT_EQ(p.height, 1);
    const int expected[] = {0, 127, 255};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p.pixel(x, 0)[c], expected[x]);
}

TEST(FitPreview, CapsAndPanes) {
    EXPECT_EQ(fit_preview(1533, 1533, 676, 596, 2.0), (PixelSize{596, 596}));
    EXPECT_EQ(fit_preview(200, 100, 676, 596, 2.0), (PixelSize{400, 200}));
    EXPECT_EQ(fit_preview(3066, 1788, 1040, 522), (PixelSize{895, 522}));
    EXPECT_EQ(fit_preview(1533, 1533, 1040, 522), (PixelSize{522, 522}));
    EXPECT_EQ(fit_preview(1533, 1533, 1, 1), (PixelSize{1, 1}));
}

TEST(Rng, MatchesTheDocumentedGenerator) {
    // The documented construction over std::mt19937, written out independently.
    std::mt19937 reference(1);
    Rng rng(1);
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t a = reference() >> 5, b = reference() >> 6;
        EXPECT_EQ(rng.uniform(), (a * 67108864.0 + b) / 9007199254740992.0);
    }
    // random_int(50, 150): r = 100, mask 127, rejection of values above 100.
    for (int i = 0; i < 200; ++i) {
        std::uint32_t v;
        do v = reference() & 127u;
        while (v > 100);
        EXPECT_EQ(rng.random_int(50, 150), 50 + static_cast<std::int64_t>(v));
    }
    const std::uint32_t before = Rng(7).next_u32();
    Rng fixed(7);
    EXPECT_EQ(fixed.random_int(5, 5), 5);  // draws nothing
    EXPECT_EQ(fixed.next_u32(), before);
}

TEST(Rng, SampleWithoutReplacementIsDistinct) {
    Rng rng(3);
    auto picks = rng.sample_without_replacement(1000, 400);
    ASSERT_EQ(picks.size(), 400u);
    std::sort(picks.begin(), picks.end());
    EXPECT_EQ(std::adjacent_find(picks.begin(), picks.end()), picks.end());
    EXPECT_GE(picks.front(), 0);
    EXPECT_LT(picks.back(), 1000);
}
