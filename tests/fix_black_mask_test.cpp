// The black mask and the formatting of its darkness in the log line.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "external_terrain_fix/black_mask.h"

using namespace quarlen;
using namespace quarlen::fix;

namespace {

std::vector<std::string> lines_of(const Heightmap16& map, double alpha, int radius, BlackMaskResult* result) {
    std::vector<std::string> lines;
    *result = black_mask(map, alpha, radius, [&](const std::string& l) { lines.push_back(l); });
    return lines;
}

// The largest 16-bit level whose normalised value is at most 0.22 in single precision.
std::uint16_t highest_spared_level() {
    Heightmap16 all(1, 65536);
    for (int v = 0; v < 65536; ++v) all(0, v) = static_cast<std::uint16_t>(v);
    const FloatGrid norm = normalize16(all);
    int v = 0;
    while (v + 1 < 65536 && norm(0, v + 1) <= static_cast<float>(0.02 + 0.2)) ++v;
    return static_cast<std::uint16_t>(v);
}

}  // namespace

TEST(BlackMask, RadiusZeroFigures) {
    // One row: the top of the scale, 0.8, 0.75 (49151 is the last level at or below it), 0.5, 0.
    Heightmap16 map(1, 5);
    const std::uint16_t levels[] = {65535, 52428, 49151, 32767, 0};
    std::copy(std::begin(levels), std::end(levels), map.begin());

    BlackMaskResult r;
    EXPECT_EQ(lines_of(map, 0.3, 0, &r), std::vector<std::string>{"Applying black mask (alpha=0.3, blur=0)..."});
    EXPECT_NEAR(r.darkened(0, 0), 0.7, 1e-6);
    EXPECT_LT(r.map(0, 0), 65535 * 0.7);  // single precision, truncated: just below 0.7 of the scale
    EXPECT_GE(r.map(0, 0), 45873);
    EXPECT_NEAR(r.darkened(0, 1), 0.8 * (1 - 0.3 * 0.2), 2e-5);  // 0.752
    for (int c = 2; c < 5; ++c) EXPECT_EQ(r.map(0, c), map(0, c)) << c;
    EXPECT_EQ(quantize16_trunc(r.darkened), r.map);

    lines_of(map, 1.0, 0, &r);
    EXPECT_EQ(r.map(0, 0), 0);
    EXPECT_NEAR(r.darkened(0, 1), 0.8 * (1 - 0.2), 2e-5);  // 0.64
}

TEST(BlackMask, DarknessZeroAndLowGroundChangeNothing) {
    Heightmap16 map(30, 30, 20000);
    for (int r = 10; r < 20; ++r)
        for (int c = 10; c < 20; ++c) map(r, c) = 65535;
    BlackMaskResult r;
    lines_of(map, 0.0, 5, &r);
    EXPECT_EQ(r.map, map);

    const Heightmap16 low(30, 30, 14000);  // no cell above 0.75
    lines_of(low, 1.0, 5, &r);
    EXPECT_EQ(r.map, low);
    EXPECT_EQ(r.darkened, normalize16(low));
}

TEST(BlackMask, BlurredMaskSparesLowGroundOnly) {
    // High ground in the middle; beside it a cell at the last level at or below 0.22 and cells one
    // level above that line. The blurred mask (radius 5) reaches all of them; only the latter darken.
    const std::uint16_t spared = highest_spared_level();
    Heightmap16 map(61, 61, static_cast<std::uint16_t>(spared + 1));
    for (int r = 20; r < 40; ++r)
        for (int c = 20; c < 40; ++c) map(r, c) = 65535;
    map(30, 40) = spared;
    BlackMaskResult r;
    EXPECT_EQ(lines_of(map, 1.0, 5, &r), std::vector<std::string>{"Applying black mask (alpha=1.0, blur=5)..."});
    EXPECT_EQ(r.map(30, 40), spared);
    EXPECT_LT(r.map(30, 41), spared + 1);  // first level above the line, next to high ground
    EXPECT_LT(r.map(19, 30), spared + 1);
    EXPECT_EQ(r.map(0, 0), spared + 1);  // beyond the blurred mask's reach
    EXPECT_LT(r.map(30, 30), 65535 / 10);
}

TEST(BlackMask, DarknessIsWrittenAsTheShortestRoundTrippingDecimal) {
    const std::pair<double, const char*> cases[] = {
        {0.3, "0.3"},
        {1.0, "1.0"},
        {0.0, "0.0"},
        {0.0001, "0.0001"},
        {5e-05, "5e-05"},
        {1e-05, "1e-05"},
        {0.00012, "0.00012"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.5e-07, "1.5e-07"},
        {123.0, "123.0"},
        {12345.678, "12345.678"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.25e17, "1.25e+17"},
        {-0.5, "-0.5"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_shortest_double(value), text);
}
