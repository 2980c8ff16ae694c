// Engine export: the sizes each engine accepts, the heightmap files as the engines' importers read
// them (Unity's little-endian .raw, Unreal's 16-bit grey PNG), tiles that share their edges, the
// metadata's numbers, the normal map and the masks.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

#include "core/heightmap_io.h"
#include "engine_export/engine_export.h"
#include "engine_export/terrain_maps.h"
#include "tests/support/image_files.h"
#include "tests/support/test_maps.h"

using namespace quarlen;
using namespace quarlen::engine;

namespace {

// Unlike a suite-wide directory, dir_ is an ordinary member: each test gets a fresh one, removed
// with the fixture, so file names may repeat between tests and a check that a file is absent
// cannot be upset by another test.
class EngineExport : public ::testing::Test {
protected:
    std::string path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. After a failure the caller gets an empty object, whose lookups
    // give zeros and empty strings.
    QJsonObject metadata(const std::string& name) const {
        QFile file(QString::fromStdString(path(name)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        EXPECT_TRUE(document.isObject());
        return document.object();
    }
    // KEEP_SIZE in both directions reads the file without resampling, which the sample for sample
    // comparisons below depend on.
    static Heightmap16 read_map(const std::string& file) {
        return read_heightmap_image(file, KEEP_SIZE, KEEP_SIZE, {}).heightmap;
    }
    QTemporaryDir dir_;
};

ExportSettings settings_for(Engine engine, int size, int tiles = 1) {
    ExportSettings s;
    s.engine = engine;
    s.size = size;
    // One count serves both directions, so tiles = 2 means four tiles. A test that wants an uneven
    // grid changes one of the fields afterwards.
    s.tile_columns = s.tile_rows = tiles;
    return s;
}

// The message plan_export refuses the settings with, or "" when it accepts them.
std::string refusal(const ExportSettings& settings, const std::string& name, int map_rows = 1533, int map_cols = 1533) {
    // Only ExportSettingsError counts as a refusal; another exception escapes and fails the test.
    // Planning needs just the map's dimensions and the file name, so large sizes can be tried
    // without building a map.
    try {
        plan_export(settings, map_rows, map_cols, name);
    } catch (const ExportSettingsError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(EngineSizes, EachEngineAcceptsItsSizesAndRefusesOthersWithTheList) {
    const std::string unity_list = "33, 65, 129, 257, 513, 1025, 2049, 4097";
    const std::string unreal_list = "127, 253, 505, 1009, 2017, 4033, 8129";
    struct Case {
        Engine engine;
        int size;
        int tiles;
        const char* name;
        std::string refused_with;  // empty: accepted
    };
    // A tile's size is (size - 1) / tiles + 1, and it must itself be on the engine's list. Unity's
    // 65 in 4 gives 17, which is too small; Unreal's 2017 in 3 gives 673, which is not listed;
    // 2017 in 5 already fails because 2016 / 5 is not whole. The file name matters as well, since
    // its extension is checked against the engine.
    const Case cases[] = {
        {Engine::unity, 33, 1, "a.raw", ""},
        {Engine::unity, 4097, 1, "a.raw", ""},
        {Engine::unity, 2049, 1, "a.raw", ""},
        {Engine::unity, 4096, 1, "a.raw", "4096 is not a size unity accepts; it accepts " + unity_list},
        {Engine::unity, 8193, 1, "a.raw", unity_list},
        {Engine::unity, 4097, 2, "a.raw", ""},  // four tiles of 2049
        {Engine::unity, 2049, 2, "a.raw", ""},  // four of 1025
        {Engine::unity, 65, 4, "a.raw", "each tile would be 17 is not a size unity accepts"},
        {Engine::unreal, 127, 1, "a.png", ""},
        {Engine::unreal, 8129, 1, "a.r16", ""},
        {Engine::unreal, 1533, 1, "a.png", "1533 is not a size unreal accepts; it accepts " + unreal_list},
        {Engine::unreal, 4033, 2, "a.png", ""},  // four tiles of 2017
        {Engine::unreal, 2017, 2, "a.png", ""},  // four of 1009
        {Engine::unreal, 2017, 3, "a.png", "each tile would be 673 is not a size unreal accepts"},
        {Engine::unreal, 2017, 5, "a.png", "2017 - 1 is not a multiple of 5"},
        {Engine::unreal, 2017, 4, "a.png", ""},  // sixteen of 505
        {Engine::godot, 1533, 1, "a.r16", ""},
        {Engine::godot, 1533, 2, "a.png", ""},
        {Engine::generic, 2, 1, "a.tif", ""},
        {Engine::generic, 8194, 1, "a.pgm", "any size from 2 to 8193"},
        {Engine::unity, 1025, 1, "a.png", "unity heightmaps are named .raw, not .png"},
        {Engine::unreal, 1009, 1, "a.raw", "unreal heightmaps are named .png or .r16, not .raw"},
        {Engine::generic, 100, 1, "a.jpg", "not .jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(engine_name(c.engine)) + " " + std::to_string(c.size) + " in " +
                     std::to_string(c.tiles) + " x " + std::to_string(c.tiles));
        const std::string message = refusal(settings_for(c.engine, c.size, c.tiles), c.name);
        // The accepted rows need their own check: searching for an empty string succeeds in every
        // message, so find alone would pass a row that was wrongly refused.
        if (c.refused_with.empty())
            EXPECT_EQ(message, "");
        else
            EXPECT_NE(message.find(c.refused_with), std::string::npos) << message;
    }
    // Unity's and Unreal's tiles are square; a map that is not square needs a size.
    ExportSettings oblong = settings_for(Engine::unreal, 2017);
    // Two columns but still one row: the square map would be cut into tiles 1009 wide and 2017
    // high.
    oblong.tile_columns = 2;
    EXPECT_NE(refusal(oblong, "a.png").find("tiles are square"), std::string::npos);
    // Size 0 leaves the choice to the map, and a 100 by 200 map offers no single size to take.
    EXPECT_NE(refusal(settings_for(Engine::generic, 0), "a.png", 100, 200).find("give the size"), std::string::npos);
}

TEST(EngineSizes, TheDefaultSizeIsTheNearestAccepted) {
    // The distances are close on purpose: 1533 is 508 from 1025 and 516 from 2049. For Unreal,
    // 2017 is 484 away and 1009 is 524. A map beyond the list, such as 9000, gets the largest
    // entry.
    EXPECT_EQ(nearest_accepted_size(Engine::unity, 1533), 1025);
    EXPECT_EQ(nearest_accepted_size(Engine::unreal, 1533), 2017);
    EXPECT_EQ(nearest_accepted_size(Engine::unreal, 9000), 8129);
    EXPECT_EQ(nearest_accepted_size(Engine::godot, 1533), 1533);
}

TEST_F(EngineExport, UnityRawIsLittleEndianWithoutHeaderAndUnrealPngIs16BitGrey) {
    // The map already has the exported size, so nothing is resampled and the file's bytes can be
    // compared with the samples directly.
    const Heightmap16 map = test::patterned_map(33, 33);
    export_for_engine(map, settings_for(Engine::unity, 33), path("unity.raw"));
    const test::Bytes raw = test::read_file(QString::fromStdString(path("unity.raw")));
    // Two bytes a sample and nothing more, 2178 in all; a header of even one byte would show here.
    ASSERT_EQ(raw.size(), 2u * 33 * 33);
    // The low byte comes first: a sample of 0x1234 must lie in the file as 34 12.
    for (std::size_t i = 0; i < map.size(); ++i) {
        ASSERT_EQ(raw[2 * i], map[i] & 0xFF) << i;
        ASSERT_EQ(raw[2 * i + 1], map[i] >> 8) << i;
    }

    export_for_engine(test::island_map(300, 0.8, 120), settings_for(Engine::unreal, 127), path("unreal.png"));
    const test::Bytes png = test::read_file(QString::fromStdString(path("unreal.png")));
    // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk, so 33 bytes must be there
    // before the fixed offsets below may be read.
    ASSERT_GT(png.size(), 33u);
    // PNG stores its integers with the high byte first, the opposite of the .raw above: 127 is 00
    // 00 00 7F.
    const auto be32 = [&](int at) { return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]; };
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(16), 127);  // width
    EXPECT_EQ(be32(20), 127);  // height
    EXPECT_EQ(png[24], 16);    // bit depth
    EXPECT_EQ(png[25], 0);     // grey
    EXPECT_EQ(png[28], 0);     // no interlacing
}

TEST_F(EngineExport, TilesShareTheirEdgesAndTogetherAreTheWholeMap) {
    const Heightmap16 map = test::island_map(1533, 0.9, 500);
    // The untiled export is the reference. Both exports resample the same map to 1009, so a tile
    // can differ from it only through the cutting.
    const ExportSettings whole_settings = settings_for(Engine::unreal, 1009);
    export_for_engine(map, whole_settings, path("whole.png"));
    const Heightmap16 whole = read_map(path("whole.png"));

    const ExportPlan plan = export_for_engine(map, settings_for(Engine::unreal, 1009, 2), path("tiled.png"));
    ASSERT_EQ(plan.tiles.size(), 4u);
    // Indexed row first, tiles[y][x], while the file names put x first.
    std::vector<std::vector<Heightmap16>> tiles(2, std::vector<Heightmap16>(2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const std::string name = "tiled_x" + std::to_string(x) + "_y" + std::to_string(y) + ".png";
            ASSERT_TRUE(QFile::exists(QString::fromStdString(path(name)))) << name;
            tiles[y][x] = read_map(path(name));
            // (1009 - 1) / 2 + 1 = 505. The second tile starts at sample 504, the last one of the
            // first tile, and hence the step of 504 in the comparison below.
            ASSERT_EQ(tiles[y][x].rows(), 505);
            ASSERT_EQ(tiles[y][x].cols(), 505);
            // Each tile is its part of the untiled export, sample for sample.
            for (int r = 0; r < 505; ++r)
                for (int c = 0; c < 505; ++c) ASSERT_EQ(tiles[y][x](r, c), whole(y * 504 + r, x * 504 + c));
        }
    }
    // Looks at the seams themselves: engines place the tiles edge to edge, and unequal samples on
    // a shared edge would open a crack in the terrain.
    for (int i = 0; i < 505; ++i) {
        EXPECT_EQ(tiles[0][0](i, 504), tiles[0][1](i, 0));  // the shared column
        EXPECT_EQ(tiles[1][0](i, 504), tiles[1][1](i, 0));
        EXPECT_EQ(tiles[0][0](504, i), tiles[1][0](0, i));  // the shared row
        EXPECT_EQ(tiles[0][1](504, i), tiles[1][1](0, i));
    }
    // The name passed in serves only as a pattern when there are several tiles; no file of that
    // name is written.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("tiled.png"))));
}

TEST_F(EngineExport, MetadataHoldsTheNumbersTheEnginesAskFor) {
    // A known map: its lowest sample 0, its highest 49151 (three quarters of the scale).
    Heightmap16 map(127, 127, 0);
    // A single raised cell survives only because the map is exported at its own 127 samples;
    // resampling could flatten it and change the highest height.
    map(60, 70) = 49151;
    ExportSettings unreal = settings_for(Engine::unreal, 127);
    unreal.height_range_m = 512;
    // 127 samples have 126 gaps, so 2 m each makes 252 m, or 0.252 km.
    unreal.world_size_km = 0.126 * 2;  // 2 m between cells
    export_for_engine(map, unreal, path("land.png"));
    QJsonObject meta = metadata("land.json");
    EXPECT_EQ(meta["engine"].toString(), "unreal");
    EXPECT_EQ(meta["size"].toInt(), 127);
    EXPECT_DOUBLE_EQ(meta["cell_size_m"].toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(meta["height_range_m"].toDouble(), 512);
    EXPECT_DOUBLE_EQ(meta["lowest_height_m"].toDouble(), 0);
    // 49151 / 65535 * 512 is about 383.998, slightly under 384, hence the tolerance.
    EXPECT_NEAR(meta["highest_height_m"].toDouble(), 384, 0.01);
    const QJsonObject ue = meta["unreal"].toObject();
    EXPECT_DOUBLE_EQ(ue["scale_z"].toDouble(), 100);  // a 512 m range is Unreal's Z scale 100
    EXPECT_DOUBLE_EQ(ue["scale_x"].toDouble(), 200);  // centimetres between cells
    // Unreal puts the middle of the 16-bit range at the landscape's own height, so the landscape
    // is raised by half its range, 256 m or 25600 cm, to bring sample 0 to height 0.
    EXPECT_DOUBLE_EQ(ue["location_z_cm"].toDouble(), 25600);
    EXPECT_EQ(meta["heightmap"].toObject()["files"].toArray()[0].toObject()["file"].toString(), "land.png");

    // 129 in two by two gives tiles of 65, and the 1.28 km world is shared between two tiles a
    // side, 640 m each.
    ExportSettings unity = settings_for(Engine::unity, 129, 2);
    unity.height_range_m = 1200;
    unity.lowest_m = -200;
    unity.world_size_km = 1.28;
    export_for_engine(test::island_map(129, 0.5, 50), unity, path("isle.raw"));
    meta = metadata("isle.json");
    const QJsonObject u = meta["unity"].toObject();
    EXPECT_EQ(u["heightmap_resolution"].toInt(), 65);
    EXPECT_DOUBLE_EQ(u["terrain_width_m"].toDouble(), 640);
    EXPECT_DOUBLE_EQ(u["terrain_length_m"].toDouble(), 640);
    EXPECT_DOUBLE_EQ(u["terrain_height_m"].toDouble(), 1200);
    EXPECT_EQ(u["byte_order"].toString(), "Windows");
    const QJsonArray positions = u["terrain_positions"].toArray();
    // Guards the index 3 below, the last tile, which is one step along in both directions.
    ASSERT_EQ(positions.size(), 4);
    EXPECT_EQ(positions[3].toObject()["file"].toString(), "isle_x1_y1.raw");
    EXPECT_DOUBLE_EQ(positions[3].toObject()["x_m"].toDouble(), 640);
    EXPECT_DOUBLE_EQ(positions[3].toObject()["z_m"].toDouble(), 640);
    // In Unity y is the vertical axis: the tile's offset on the ground goes into x and z, and y
    // carries the lowest height.
    EXPECT_DOUBLE_EQ(positions[3].toObject()["y_m"].toDouble(), -200);
    EXPECT_DOUBLE_EQ(meta["lowest_height_m"].toDouble(), -200);
}

TEST(NormalMap, ATiltedPlaneIsOneColourPointingAwayFromTheRise) {
    // 1 m of rise per metre: the normal leans 45 degrees, (-1, 0, 1) / sqrt 2 for a rise to the right.
    const SurfaceScale scale{1.0, 655.35};  // 100 samples to the metre
    Heightmap16 rising_right(40, 50), rising_down(40, 50);
    // Neighbouring samples differ by 100, which is 1 m at this scale, over cells 1 m apart. The
    // largest value, 4900, is far from the 16-bit limit.
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 50; ++c) {
            rising_right(r, c) = static_cast<std::uint16_t>(100 * c);
            rising_down(r, c) = static_cast<std::uint16_t>(100 * r);
        }
    // A component n from -1 to 1 is stored as (n + 1) * 127.5, rounded. With n = -0.7071 that is
    // 37.3, so 37; with n = 0.7071 it is 217.7, so 218; zero gives 127.5, which rounds to the 128
    // in the cases.
    const int low = static_cast<int>(std::lround((1 - std::sqrt(0.5)) * 127.5));   // 37
    const int high = static_cast<int>(std::lround((1 + std::sqrt(0.5)) * 127.5));  // 218
    struct Case {
        const Heightmap16* map;
        bool green_down;
        int r, g, b;
    };
    // The green convention can matter only where the slope has a part along y, so the first two
    // rows expect the same colour and the last two swap high for low.
    const Case cases[] = {
        {&rising_right, false, low, 128, high},
        {&rising_right, true, low, 128, high},
        // Rising towards the bottom of the picture, the normal leans to its top: up in OpenGL's
        // convention, down in DirectX's.
        {&rising_down, false, 128, high, high},
        {&rising_down, true, 128, low, high},
    };
    for (const Case& c : cases) {
        const ColorImage normals = normal_map(*c.map, scale, c.green_down);
        // The borders are included on purpose. A border cell lacks a neighbour on one side, and
        // its slope must still be taken over the right distance, or the colour would change along
        // the edge.
        for (int y = 0; y < normals.height; ++y)
            for (int x = 0; x < normals.width; ++x) {
                const std::uint8_t* p = normals.pixel(x, y);
                ASSERT_EQ(p[0], c.r) << x << ", " << y;
                ASSERT_EQ(p[1], c.g) << x << ", " << y;
                ASSERT_EQ(p[2], c.b) << x << ", " << y;
            }
        // 45 degrees everywhere: half of the slope mask's scale.
        for (const std::uint8_t v : slope_mask(*c.map, scale)) ASSERT_EQ(v, 128);
    }
    EXPECT_EQ(normal_map(Heightmap16(8, 8, 1234), scale, false).pixel(3, 3)[2], 255);  // flat: straight up
}

TEST_F(EngineExport, MasksAreTheMapsSizeAndWithinTheirRanges) {
    const Heightmap16 map = test::island_map(257, 1.0, 120);
    // Two of the grids differ in size from the map and must be resampled to 257. Their values run
    // from 0 to 1, so 0.25 becomes 63.75, stored as 64, and a 2 must end at 255 without wrapping.
    FloatGrid flow(100, 100, 0.25f), wear(64, 64, 0.0f), deposition(257, 257, 2.0f);  // 2: clamped to 1
    // This peak lands near the middle of the map, far from the pixel read at the end of the test,
    // which sees only the even 0.25.
    flow(50, 50) = 1.0f;
    ExportSettings s = settings_for(Engine::godot, 257, 2);
    s.masks = true;
    s.normal_map = true;
    const ExportPlan plan = export_for_engine(map, s, path("godot.r16"), {&flow, &wear, &deposition});
    std::vector<std::string> names;
    for (const TiledFiles& p : plan.pictures) names.push_back(p.name);
    // Fixes the order as well as the names of the pictures.
    EXPECT_EQ(names, (std::vector<std::string>{"normal", "slope", "height_low", "height_mid", "height_high",
                                               "height_top", "flow", "wear", "deposition"}));
    // The four tiles' height bands add up to 255 at every cell; every mask is an 8-bit grey tile.
    for (const TilePlace& tile : plan.tiles) {
        // The pictures are .png files although the heightmap is .r16; only the stem godot is taken
        // from the name given.
        const std::string suffix = "_x" + std::to_string(tile.x) + "_y" + std::to_string(tile.y) + ".png";
        std::vector<QImage> bands;
        for (const char* band : {"height_low", "height_mid", "height_high", "height_top"})
            bands.emplace_back(QString::fromStdString(path(std::string("godot_") + band + suffix)));
        for (const QImage& b : bands) {
            ASSERT_EQ(b.size(), QSize(129, 129));
            EXPECT_EQ(b.format(), QImage::Format_Grayscale8);
        }
        for (int y = 0; y < 129; ++y)
            for (int x = 0; x < 129; ++x) {
                int sum = 0;
                for (const QImage& b : bands) sum += qGray(b.pixel(x, y));
                // The sum must be exact. Rounding each band by itself could miss it: a cell split
                // evenly between two bands would give 128 + 128 = 256.
                ASSERT_EQ(sum, 255) << x << ", " << y;
            }
        const QImage dep(QString::fromStdString(path("godot_deposition" + suffix)));
        EXPECT_EQ(qGray(dep.pixel(64, 64)), 255);
        const QImage none(QString::fromStdString(path("godot_wear" + suffix)));
        EXPECT_EQ(qGray(none.pixel(64, 64)), 0);
        EXPECT_EQ(QImage(QString::fromStdString(path("godot_normal" + suffix))).size(), QSize(129, 129));
    }
    // The island's top is in the top band, the sea in the lowest.
    EXPECT_EQ(qGray(QImage(QString::fromStdString(path("godot_height_low_x0_y0.png"))).pixel(0, 0)), 255);
    // Pixel (0, 0) of tile x1_y1 is cell (128, 128) of the whole map, the centre of its 257
    // samples, where the island peaks.
    EXPECT_EQ(qGray(QImage(QString::fromStdString(path("godot_height_top_x1_y1.png"))).pixel(0, 0)), 255);
    // A quarter of the flow scale, resampled from 100 x 100.
    EXPECT_NEAR(qGray(QImage(QString::fromStdString(path("godot_flow_x0_y0.png"))).pixel(10, 10)), 64, 1);
}

TEST_F(EngineExport, FlipYReversesTheRows) {
    const Heightmap16 map = test::patterned_map(65, 65);
    ExportSettings s = settings_for(Engine::generic, 65);
    s.flip_y = true;
    export_for_engine(map, s, path("flipped.pgm"));
    const Heightmap16 flipped = read_map(path("flipped.pgm"));
    // Row 0 is exchanged with row 64 and row 32 stays in place. The column index is the same on
    // both sides, so a map turned by 180 degrees would not pass for a flipped one.
    for (int r = 0; r < 65; ++r)
        for (int c = 0; c < 65; ++c) ASSERT_EQ(flipped(r, c), map(64 - r, c));
}
