// Shaded relief of simple surfaces: tints by height band, light by slope, water, snow, options.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/grid.h"
#include "render/relief.h"
#include "terrain_gui/generation.h"
#include "tests/support/test_maps.h"

using namespace quarlen;
using render::ReliefOptions;
using render::render_relief;

namespace {

using Rgb = std::array<int, 3>;

Rgb at(const PreviewImage& picture, int x, int y) {
    const std::uint8_t* p = picture.pixel(x, y);
    return {p[0], p[1], p[2]};
}

int brightness(const Rgb& c) { return c[0] + c[1] + c[2]; }

std::uint16_t raw(double normalised) {
    return static_cast<std::uint16_t>(std::lround(std::clamp(normalised, 0.0, 1.0) * 65535.0));
}

Heightmap16 flat_map(double height, int size = 9) { return Heightmap16(size, size, raw(height)); }

// A plane through `centre` at the middle cell, rising `rise_east` per cell towards the east and
// `rise_south` per cell towards the south (row order), clipped to the scale far from the middle.
// On a 33-cell map at the default exaggeration, a rise of 0.05 per cell is a slope of about 0.5.
Heightmap16 tilted_map(double centre, double rise_east, double rise_south, int size = 33) {
    Heightmap16 map(size, size);
    const int mid = size / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) map(y, x) = raw(centre + (x - mid) * rise_east + (y - mid) * rise_south);
    return map;
}

}  // namespace

TEST(Relief, DefaultSeaLevelIsTheGeneratorsWaterLandThreshold) {
    EXPECT_EQ(render::DEFAULT_SEA_LEVEL, generation::ISLAND_BASE);
}

TEST(Relief, FlatMapIsOneUniformColourPerHeightBand) {
    struct Band {
        const char* name;
        double height;
        std::function<bool(const Rgb&)> looks_right;
    };
    const auto blue = [](const Rgb& c) { return c[2] > c[0] && c[2] > c[1]; };
    const auto green = [](const Rgb& c) { return c[1] > c[0] && c[1] > c[2]; };
    const auto white = [](const Rgb& c) { return c[0] >= 240 && c[1] >= 240 && c[2] >= 240; };
    const Band bands[] = {
        {"sea floor", 0.0, blue},
        {"open water", 0.01, blue},
        {"shallow water", 0.045, blue},
        {"coast", 0.052, [](const Rgb& c) { return c[0] > c[2] && c[1] > c[2]; }},  // sand: red and green over blue
        {"lowland", 0.1, green},
        {"hills", 0.2, [](const Rgb& c) { return c[1] >= c[2]; }},
        {"brown upland", 0.33, [](const Rgb& c) { return c[0] > c[1] && c[1] > c[2]; }},
        {"rock", 0.5, [](const Rgb& c) { return std::abs(c[0] - c[2]) < 30 && c[0] < 200; }},
        {"above the snow line", 0.85, white},
        {"top of the scale", 1.0, white},
    };
    Rgb previous{-1, -1, -1};
    for (const Band& band : bands) {
        SCOPED_TRACE(band.name);
        const PreviewImage picture = render_relief(flat_map(band.height));
        ASSERT_EQ(picture.width, 9);
        ASSERT_EQ(picture.height, 9);
        const Rgb colour = at(picture, 0, 0);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_EQ(at(picture, x, y), colour) << "at " << x << ", " << y;
        EXPECT_TRUE(band.looks_right(colour)) << colour[0] << " " << colour[1] << " " << colour[2];
        EXPECT_NE(colour, previous);
        previous = colour;
    }
    // Water darkens with depth.
    EXPECT_GT(brightness(at(render_relief(flat_map(0.045)), 0, 0)),
              brightness(at(render_relief(flat_map(0.01)), 0, 0)));
    EXPECT_GT(brightness(at(render_relief(flat_map(0.01)), 0, 0)), brightness(at(render_relief(flat_map(0.0)), 0, 0)));
}

TEST(Relief, SlopeFacingTheSunIsBrighterThanFlatGroundAndFlatGroundThanASlopeFacingAway) {
    const double rise = 0.05;
    struct Sun {
        double azimuth;
        double east, south;  // the direction the light comes from on the map
    };
    const Sun suns[] = {{315.0, -1, -1}, {0.0, 0, -1}, {90.0, 1, 0}, {135.0, 1, 1}, {200.0, -0.34, 0.94}};
    const int mid = 16;
    for (const Sun& sun : suns) {
        SCOPED_TRACE("azimuth " + std::to_string(sun.azimuth));
        ReliefOptions options;
        options.sun_azimuth = sun.azimuth;
        // Ground that rises away from the sun faces it.
        const Rgb facing = at(render_relief(tilted_map(0.3, -sun.east * rise, -sun.south * rise), options), mid, mid);
        const Rgb away = at(render_relief(tilted_map(0.3, sun.east * rise, sun.south * rise), options), mid, mid);
        const Rgb flat = at(render_relief(flat_map(0.3, 33), options), mid, mid);
        EXPECT_GT(brightness(facing), brightness(flat));
        EXPECT_GT(brightness(flat), brightness(away) + 60);
    }
}

TEST(Relief, ExaggerationSetsHowStronglySlopesShade) {
    const Heightmap16 away_from_sun = tilted_map(0.3, -0.025, -0.025);  // rising towards the north-west
    const auto shade_with = [&](double exaggeration) {
        ReliefOptions options;
        options.exaggeration = exaggeration;
        return brightness(at(render_relief(away_from_sun, options), 16, 16));
    };
    EXPECT_EQ(shade_with(0.0), brightness(at(render_relief(flat_map(0.3)), 4, 4)));  // no relief at all
    EXPECT_GT(shade_with(1.0), shade_with(3.0));
    EXPECT_GT(shade_with(3.0), shade_with(10.0));
}

TEST(Relief, TheSlopeScaleDoesNotDependOnTheMapsResolution) {
    // The same terrain at twice the resolution has half the rise per cell and the same shading.
    const double rise = 0.04;
    const Rgb coarse = at(render_relief(tilted_map(0.3, rise, 0.0, 33)), 16, 16);
    const Rgb fine = at(render_relief(tilted_map(0.3, rise / 2, 0.0, 66)), 33, 33);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(fine[ch], coarse[ch], 2);
}

TEST(Relief, IslandShowsBlueWaterAndAClearCoast) {
    const Heightmap16 island = test::island_map(101, 0.4, 40.0);
    const PreviewImage picture = render_relief(island);
    const std::uint16_t sea = raw(render::DEFAULT_SEA_LEVEL);
    int water = 0;
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101; ++x) {
            const Rgb c = at(picture, x, y);
            if (island(y, x) <= sea) {
                ++water;
                EXPECT_TRUE(c[2] > c[0] && c[2] > c[1]) << "water at " << x << ", " << y;
            } else {
                EXPECT_FALSE(c[2] > c[0] && c[2] > c[1]) << "land at " << x << ", " << y;
            }
        }
    EXPECT_GT(water, 101 * 101 / 2);

    // Walking east from the summit, the colour jumps where land meets water.
    int coast = 50;
    while (island(50, coast + 1) > sea) ++coast;
    const Rgb land = at(picture, coast, 50), sea_colour = at(picture, coast + 1, 50);
    int jump = 0;
    for (int ch = 0; ch < 3; ++ch) jump += std::abs(land[ch] - sea_colour[ch]);
    EXPECT_GT(jump, 150);
}

TEST(Relief, SeaLevelIsAnOption) {
    ReliefOptions flooded;
    flooded.sea_level = 0.4;
    const Rgb c = at(render_relief(flat_map(0.3), flooded), 0, 0);
    EXPECT_TRUE(c[2] > c[0] && c[2] > c[1]);
    ReliefOptions dry;
    dry.sea_level = 0.0;
    const Rgb d = at(render_relief(flat_map(0.01), dry), 0, 0);
    EXPECT_FALSE(d[2] > d[0] && d[2] > d[1]);
}

TEST(Relief, SmallAndThinMapsUseTheirEdgeCellsAsNeighbours) {
    const Rgb flat = at(render_relief(flat_map(0.2)), 0, 0);
    EXPECT_EQ(at(render_relief(Heightmap16(1, 1, raw(0.2))), 0, 0), flat);
    const PreviewImage row = render_relief(Heightmap16(1, 7, raw(0.2)));
    for (int x = 0; x < 7; ++x) EXPECT_EQ(at(row, x, 0), flat);
    EXPECT_TRUE(render_relief(Heightmap16()).empty());
}

TEST(Relief, RequestedSize) {
    const Heightmap16 island = test::island_map(120, 0.4, 50.0);
    const PreviewImage small = render_relief(island, {}, 60, 40);
    EXPECT_EQ(small.width, 60);
    EXPECT_EQ(small.height, 40);
    EXPECT_EQ(small.channels, 3);
    // Shrinking keeps the picture: the centre is land, the corners water.
    const Rgb corner = at(small, 0, 0), centre = at(small, 30, 20);
    EXPECT_TRUE(corner[2] > corner[0] && corner[2] > corner[1]);
    EXPECT_FALSE(centre[2] > centre[0] && centre[2] > centre[1]);
    EXPECT_EQ(render_relief(island, {}, 120, 120), render_relief(island));
    EXPECT_THROW(render_relief(island, {}, 0, 10), std::invalid_argument);
}

TEST(Relief, InvalidOptionsAreRefused) {
    const std::function<void(ReliefOptions&)> invalid[] = {
        [](ReliefOptions& o) { o.sun_altitude = 0.0; },     [](ReliefOptions& o) { o.sun_altitude = 90.5; },
        [](ReliefOptions& o) { o.exaggeration = -1.0; },    [](ReliefOptions& o) { o.exaggeration = NAN; },
        [](ReliefOptions& o) { o.sea_level = -0.01; },      [](ReliefOptions& o) { o.sea_level = 1.5; },
        [](ReliefOptions& o) { o.sun_azimuth = INFINITY; },
    };
    for (const auto& make_invalid : invalid) {
        ReliefOptions options;
        make_invalid(options);
        EXPECT_THROW(render_relief(flat_map(0.2), options), std::invalid_argument);
    }
}

// After rows of a map change, redrawing the rows they reach (one more on each side) gives the relief of
// the changed map: at the top, in the middle, at the bottom, and for one row.
TEST(Relief, RedrawnRowsAreThoseOfTheWholeChangedMap) {
    Heightmap16 map = test::island_map(64, 0.6, 24.0);
    PreviewImage picture = render_relief(map);
    for (const auto& [begin, end] : {std::pair{0, 3}, std::pair{20, 31}, std::pair{60, 64}, std::pair{40, 41}}) {
        SCOPED_TRACE(testing::Message() << "rows " << begin << " to " << end);
        for (int y = begin; y < end; ++y)
            for (int x = 10; x < 50; ++x) map(y, x) = static_cast<std::uint16_t>(map(y, x) + 3000 + 97 * x);
        const PreviewImage before = picture;
        render::render_relief_rows(map, begin - 1, end + 1, {}, picture);
        EXPECT_EQ(picture, render_relief(map));
        EXPECT_NE(picture, before);
    }
    PreviewImage narrower(63, 64);
    EXPECT_THROW(render::render_relief_rows(map, 0, 5, {}, narrower), std::invalid_argument);
}
