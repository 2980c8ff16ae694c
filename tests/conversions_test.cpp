/*
 * Checks conversions between float, double, 16-bit and 8-bit cells, the size chosen for a preview,
 * and the random generator. Expected values are worked out by hand or, for the generator,
 * recomputed from std::mt19937, whose output the C++ standard fixes. One test repeats the
 * conversions under each code path and demands equal cells, then checks a few edge cells against
 * the rules, since paths that agree could still share a mistake. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/conversions.h"
#include "core/preview.h"
#include "core/rng.h"
#include "tests/support/code_paths.h"

using namespace quarlen;

TEST(Conversions, EverySixteenBitValueSurvivesBothQuantisations) {
    Heightmap16 all(1, 65536);
    for (int v = 0; v < 65536; ++v) all(0, v) = static_cast<std::uint16_t>(v);
    const FloatGrid norm = normalize16(all);
    EXPECT_EQ(norm(0, 0), 0.0f);
    EXPECT_EQ(norm(0, 65535), 1.0f);
    // Truncation is the stricter check: a normalised value that scaled back to even slightly below
    // v would come out as v - 1, while rounding forgives errors under half a level.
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
    // The largest float below 1 scales to about 65534.996, which truncation must not lift to the
    // top level.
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
    // 255 * 256 = 65280, and 65280 / 65535 * 255 is about 254.008, cut to 254.
    EXPECT_EQ(to_gray8(normalize16(wide))(0, 1), 254);  // widened white shows as 254

    FloatGrid g(1, 3);
    g(0, 0) = 0.0f;
    g(0, 1) = 0.5f;
    g(0, 2) = 1.0f;
    const PreviewImage p = grey_preview(g);
    ASSERT_EQ(p.width, 3);
    ASSERT_EQ(p.height, 1);
    // The middle cell is 0.5 * 255 = 127.5, cut rather than rounded up to 128.
    const int expected[] = {0, 127, 255};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p.pixel(x, 0)[c], expected[x]);
}

TEST(Conversions, EveryInstructionSetAndThreadCountGivesTheSameCells) {
    // Values at and around every edge of the rules (NaN, infinities, signed zero, just inside and
    // outside [0, 1], halves), then enough random ones for whole vectors and a ragged end on every
    // thread's share.
    const float inf = std::numeric_limits<float>::infinity();
    // The order matters: the edge checks at the end of the test pick these cells by index, so new
    // values belong after the last one.
    std::vector<double> values = {std::nan(""),
                                  -inf,
                                  inf,
                                  -1.0,
                                  -0.0,
                                  0.0,
                                  1e-30,
                                  0.5 / 65535,
                                  1.5 / 65535,
                                  0.5,
                                  1.0,
                                  std::nextafter(1.0, 0.0),
                                  std::nextafter(1.0, 2.0),
                                  1e30};
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> unit(-0.1, 1.1);
    while (values.size() < 300001) values.push_back(unit(gen));
    const int cols = static_cast<int>(values.size());
    DoubleGrid d(1, cols);
    FloatGrid f(1, cols);
    Heightmap16 sixteen(1, cols);
    Gray8Grid eight(1, cols);
    for (int c = 0; c < cols; ++c) {
        d(0, c) = values[c];
        // The double just below 1 becomes exactly 1.0f here, so only the double grid tests that
        // edge.
        f(0, c) = static_cast<float>(values[c]);
        sixteen(0, c) = static_cast<std::uint16_t>(gen());
        eight(0, c) = static_cast<std::uint8_t>(gen());
    }
    struct Cells {
        Heightmap16 trunc_f, trunc_d, round_f, round_d, widened;
        Gray8Grid grey_f, grey_d;
        FloatGrid normalised;
    };
    std::vector<Cells> per_path;
    for (const test::CodePath& path : test::code_paths()) {
        // Must be a named object: it has to outlive the conversions in the next statement, which a
        // temporary would not.
        const test::PinnedCodePath pinned(path);
        per_path.push_back({quantize16_trunc(f), quantize16_trunc(d), quantize16_round(f), quantize16_round(d),
                            widen8to16(eight), to_gray8(f), to_gray8(d), normalize16(sixteen)});
    }
    // Equality with the first path is enough, as it makes the paths equal to one another too.
    for (std::size_t i = 1; i < per_path.size(); ++i) {
        SCOPED_TRACE(test::code_paths()[i].name());
        const Cells& a = per_path[0];
        const Cells& b = per_path[i];
        EXPECT_EQ(a.trunc_f, b.trunc_f);
        EXPECT_EQ(a.trunc_d, b.trunc_d);
        EXPECT_EQ(a.round_f, b.round_f);
        EXPECT_EQ(a.round_d, b.round_d);
        EXPECT_EQ(a.widened, b.widened);
        EXPECT_EQ(a.grey_f, b.grey_f);
        EXPECT_EQ(a.grey_d, b.grey_d);
        EXPECT_EQ(a.normalised, b.normalised);
    }
    // And the rules themselves at the edges, on the default level.
    const Cells& best = per_path.back();
    const int nan_at = 0, minus_inf = 1, plus_inf = 2, minus_one = 3, half = 9, one = 10, above_one = 12;
    for (int c : {nan_at, minus_inf, minus_one}) EXPECT_EQ(best.trunc_f(0, c), 0) << c;
    for (int c : {plus_inf, one, above_one}) EXPECT_EQ(best.round_d(0, c), 65535) << c;
    EXPECT_EQ(best.trunc_d(0, half), 32767);
    EXPECT_EQ(best.grey_f(0, nan_at), 0);
}

TEST(FitPreview, CapsAndPanes) {
    EXPECT_EQ(fit_preview(1533, 1533, 676, 596, 2.0), (PixelSize{596, 596}));
    // The panes would allow a factor of 3.38, so the cap of 2 decides.
    EXPECT_EQ(fit_preview(200, 100, 676, 596, 2.0), (PixelSize{400, 200}));
    // The height is the tighter side: 522 / 1788 is about 0.292, and 3066 times that is about 895.
    EXPECT_EQ(fit_preview(3066, 1788, 1040, 522), (PixelSize{895, 522}));
    EXPECT_EQ(fit_preview(1533, 1533, 1040, 522), (PixelSize{522, 522}));
    EXPECT_EQ(fit_preview(1533, 1533, 1, 1), (PixelSize{1, 1}));
}

TEST(Rng, MatchesTheDocumentedGenerator) {
    // The documented construction over std::mt19937, written out independently.
    std::mt19937 reference(1);
    Rng rng(1);
    for (int i = 0; i < 100; ++i) {
        // 27 high bits and then 26 more form a 53-bit integer, a * 2^26 + b, divided by 2^53. The
        // order of the two draws is part of the sequence.
        const std::uint32_t a = reference() >> 5, b = reference() >> 6;
        EXPECT_EQ(rng.uniform(), (a * 67108864.0 + b) / 9007199254740992.0);
    }
    // random_int(50, 150): r = 100, mask 127, rejection of values above 100.
    for (int i = 0; i < 200; ++i) {
        std::uint32_t v;
        // A rejected draw still uses up a word: 105 is thrown away and the next word tried, while
        // 100 is kept and gives 150, the inclusive upper end. Both generators must reject alike or
        // all later values differ.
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
    // Sorting puts duplicates side by side for adjacent_find and leaves the smallest and largest
    // picks at the ends for the range checks.
    std::sort(picks.begin(), picks.end());
    EXPECT_EQ(std::adjacent_find(picks.begin(), picks.end()), picks.end());
    EXPECT_GE(picks.front(), 0);
    EXPECT_LT(picks.back(), 1000);
}
