// Elevation models read through GDAL: fixtures made here with GDAL's own API (an SRTM tile with
// voids, zipped and not, an ESRI ASCII grid with a no-data value, a GeoTIFF in degrees with a no-data
// tag), read as the windows and quarlen-cli read them: their size, their heights in metres, their cell
// size, and no pit where a hole was. Hostile files (huge declared sizes, truncated files) are refused
// within the readers' limits.

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/elevation.h"
#include "core/heightmap_io.h"
#include "core/internal/image_codecs.h"
#include "tests/support/dem_files.h"
#include "tests/support/image_files.h"

using namespace quarlen;

namespace {

// A hill: `base` metres at the rim rising by `rise` to a top at (0.4, 0.6) of the map.
double hill(int x, int y, int size, double base, double rise) {
    const double dx = x / double(size - 1) - 0.4, dy = y / double(size - 1) - 0.6;
    return base + rise * std::exp(-(dx * dx + dy * dy) / 0.08);
}

// A hole: a disc of cells without data.
struct Hole {
    int x, y, radius;
    bool contains(int cx, int cy) const { return (cx - x) * (cx - x) + (cy - y) * (cy - y) <= radius * radius; }
};

bool in_any(const std::vector<Hole>& holes, int x, int y) {
    return std::any_of(holes.begin(), holes.end(), [&](const Hole& h) { return h.contains(x, y); });
}

// The lowest and highest of height(x, y) over the cells outside the holes.
std::pair<double, double> known_range(int width, int height, const std::vector<Hole>& holes,
                                      const std::function<double(int, int)>& value) {
    double lo = 1e300, hi = -1e300;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (in_any(holes, x, y)) continue;
            lo = std::min(lo, value(x, y));
            hi = std::max(hi, value(x, y));
        }
    }
    return {lo, hi};
}

using test::copy_as;
using test::memory_dataset;
using test::place_dataset;

class DemImport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::register_gdal_drivers(); }
    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

    HeightmapImport read(const std::string& file, int size = KEEP_SIZE) {
        log_.clear();
        return read_heightmap_image(file, size, size, [this](const std::string& line) { log_.push_back(line); });
    }
    std::string read_error(const std::string& file) {
        try {
            read(file, 32);
        } catch (const HeightmapFileError& e) {
            return e.what();
        }
        return "";
    }

    // An SRTM tile of 1201 x 1201 (3 arc-seconds) named after its south-west corner (45 N, 6 E): a hill
    // from 200 m to 1700 m (srtm_height), with SRTM's voids (-32768) in `holes`.
    static constexpr int SRTM_SIZE = 1201;
    static double srtm_height(int x, int y) { return std::round(hill(x, y, SRTM_SIZE, 200, 1500)); }
    std::string write_srtm_tile(const std::vector<Hole>& holes, bool zipped) {
        constexpr int SIZE = SRTM_SIZE;
        GDALDatasetH tile = memory_dataset(
            SIZE, SIZE, GDT_Int16, [&](int x, int y) { return in_any(holes, x, y) ? -32768.0 : srtm_height(x, y); });
        const double half = 0.5 / (SIZE - 1);
        place_dataset(tile, {6.0 - half, 1.0 / (SIZE - 1), 0, 46.0 + half, 0, -1.0 / (SIZE - 1)}, 4326, -32768);
        const std::string hgt = path("N45E006.hgt");
        EXPECT_TRUE(copy_as("SRTMHGT", tile, hgt, {}));
        GDALClose(tile);
        if (!zipped) return hgt;
        // The same tile inside a zip file, written through GDAL's zip file system.
        const std::string zip = path("N45E006.hgt.zip");
        const QByteArray bytes = [&] {
            QFile f(QString::fromStdString(hgt));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        VSILFILE* inside = VSIFOpenL(("/vsizip/" + zip + "/N45E006.hgt").c_str(), "wb");
        EXPECT_NE(inside, nullptr);
        VSIFWriteL(bytes.data(), 1, static_cast<size_t>(bytes.size()), inside);
        VSIFCloseL(inside);
        QFile::remove(QString::fromStdString(hgt));
        return zip;
    }

    QTemporaryDir dir_;
    std::vector<std::string> log_;
};

// Every sample of the map inside `hole` lies between the lowest and the highest sample of its rim
// (the ring just outside it), within `slack` samples: a filled hole is neither a pit nor a spike.
void expect_no_pit(const Heightmap16& map, const Hole& hole, int slack) {
    int rim_lo = 65535, rim_hi = 0, inside_lo = 65535, inside_hi = 0;
    for (int y = hole.y - hole.radius - 2; y <= hole.y + hole.radius + 2; ++y) {
        for (int x = hole.x - hole.radius - 2; x <= hole.x + hole.radius + 2; ++x) {
            const int v = map(y, x);
            if (hole.contains(x, y)) {
                inside_lo = std::min(inside_lo, v);
                inside_hi = std::max(inside_hi, v);
            } else if (Hole{hole.x, hole.y, hole.radius + 2}.contains(x, y)) {
                rim_lo = std::min(rim_lo, v);
                rim_hi = std::max(rim_hi, v);
            }
        }
    }
    EXPECT_GE(inside_lo, rim_lo - slack) << "a pit in the hole at " << hole.x << ", " << hole.y;
    EXPECT_LE(inside_hi, rim_hi + slack) << "a spike in the hole at " << hole.x << ", " << hole.y;
}

}  // namespace

TEST_F(DemImport, SrtmTileWithVoidsComesInWithItsMetresAndNoPits) {
    // A void on the hill's flank, one over its top, one at the map's edge.
    const std::vector<Hole> holes = {{300, 400, 40}, {480, 720, 60}, {1190, 100, 30}};
    const auto [lowest, highest] = known_range(SRTM_SIZE, SRTM_SIZE, holes, srtm_height);
    char heights_text[80];
    std::snprintf(heights_text, sizeof heights_text, "Elevation model (SRTMHGT): heights %.2f m ... %.2f m", lowest,
                  highest);
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "hgt.zip" : "hgt");
        const HeightmapImport map = read(write_srtm_tile(holes, zipped));
        EXPECT_EQ(map.kind, ImportKind::elevation);
        EXPECT_EQ(map.format, "SRTMHGT");
        EXPECT_EQ(map.mode, "Int16");
        EXPECT_EQ(map.heightmap.rows(), 1201);
        EXPECT_EQ(map.heightmap.cols(), 1201);
        EXPECT_EQ(map.filled_cells > 0, true);
        // The voids are not heights: the lowest height is the hill's rim, not -32768.
        ASSERT_TRUE(map.elevation);
        EXPECT_EQ(map.elevation->lowest_m, lowest);
        EXPECT_EQ(map.elevation->highest_m, highest);
        EXPECT_NEAR(lowest, 200, 1);
        // 3 arc-seconds: 92.6 m along a meridian, and 65.0 m along the parallel at 45.5 degrees north.
        ASSERT_TRUE(map.source_cell);
        EXPECT_TRUE(map.cell_from_degrees);
        EXPECT_NEAR(map.source_cell->y_m, 92.6, 0.5);
        EXPECT_NEAR(map.source_cell->x_m, 65.0, 0.5);
        for (const Hole& h : holes) expect_no_pit(map.heightmap, h, 64);
        ASSERT_EQ(log_.size(), 2u);
        EXPECT_EQ(log_[0], "Original image mode: Int16, size: (1201, 1201)");
        EXPECT_EQ(log_[1].rfind(heights_text, 0), 0u) << log_[1];
    }
}

TEST_F(DemImport, AsciiGridWithANoDataValueIsReadInMetresWithItsCellSize) {
    constexpr int W = 240, H = 180;
    const Hole hole{120, 90, 25};
    const auto height = [](int x, int y) { return double(static_cast<float>(hill(x, y, W, 120.5, 300))); };
    GDALDatasetH grid =
        memory_dataset(W, H, GDT_Float32, [&](int x, int y) { return hole.contains(x, y) ? -9999.0 : height(x, y); });
    const auto [lowest, highest] = known_range(W, H, {hole}, height);
    place_dataset(grid, {500000, 30, 0, 5000000, 0, -30}, 32633, -9999);  // UTM 33 N, metres: the .prj sidecar
    ASSERT_TRUE(copy_as("AAIGrid", grid, path("survey.asc"), {}));
    GDALClose(grid);
    ASSERT_TRUE(QFile::exists(dir_.filePath("survey.prj")));

    const HeightmapImport map = read(path("survey.asc"));
    EXPECT_EQ(map.format, "AAIGrid");
    EXPECT_EQ(map.heightmap.cols(), W);
    EXPECT_EQ(map.heightmap.rows(), H);
    ASSERT_TRUE(map.elevation);
    // The grid's text holds the heights rounded to a few decimals.
    EXPECT_NEAR(map.elevation->lowest_m, lowest, 1e-4);
    EXPECT_NEAR(map.elevation->highest_m, highest, 1e-4);
    ASSERT_TRUE(map.source_cell);
    EXPECT_FALSE(map.cell_from_degrees);
    EXPECT_DOUBLE_EQ(map.source_cell->x_m, 30.0);
    EXPECT_DOUBLE_EQ(map.source_cell->y_m, 30.0);
    EXPECT_EQ(map.filled_cells, [&] {
        long long n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) n += hole.contains(x, y);
        return n;
    }());
    expect_no_pit(map.heightmap, hole, 64);

    // Without its .prj the grid's units are unknown: no cell size is claimed.
    QFile::remove(dir_.filePath("survey.prj"));
    EXPECT_FALSE(read(path("survey.asc")).source_cell);
}

TEST_F(DemImport, GeoTiffInDegreesWithANoDataTagIsAnElevationModelAndAPlainTiffIsNot) {
    constexpr int SIZE = 200;
    const Hole hole{70, 130, 20};
    // From below sea level.
    const auto height = [](int x, int y) { return double(static_cast<float>(hill(x, y, SIZE, -20, 80))); };
    GDALDatasetH raster = memory_dataset(SIZE, SIZE, GDT_Float32,
                                         [&](int x, int y) { return hole.contains(x, y) ? -3.4e38 : height(x, y); });
    const auto [lowest, highest] = known_range(SIZE, SIZE, {hole}, height);
    place_dataset(raster, {10.0, 0.001, 0, 0.1, 0, -0.001}, 4326, -3.4e38);  // 0.001 degrees a cell at the equator
    ASSERT_TRUE(copy_as("GTiff", raster, path("survey.tif"), {"COMPRESS=DEFLATE"}));
    GDALClose(raster);

    const HeightmapImport map = read(path("survey.tif"), 1533);
    EXPECT_EQ(map.kind, ImportKind::elevation);
    EXPECT_EQ(map.format, "GTiff");
    EXPECT_EQ(map.mode, "Float32");
    EXPECT_EQ(map.source_width, SIZE);
    EXPECT_EQ(map.heightmap.rows(), 1533);
    ASSERT_TRUE(map.elevation);
    EXPECT_EQ(map.elevation->lowest_m, lowest);
    EXPECT_EQ(map.elevation->highest_m, highest);
    EXPECT_LT(lowest, 0.0);
    ASSERT_TRUE(map.source_cell);
    EXPECT_TRUE(map.cell_from_degrees);
    EXPECT_NEAR(map.source_cell->x_m, 111.3, 0.1);  // a thousandth of a degree of longitude at 0.05 N
    EXPECT_NEAR(map.source_cell->y_m, 110.6, 0.1);  // ... and of latitude
    const double scale = 1533.0 / SIZE;
    expect_no_pit(map.heightmap, Hole{int(hole.x * scale), int(hole.y * scale), int(hole.radius * scale) - 12}, 256);

    // A TIFF without those tags keeps the TIFF rules: 32-bit floats are read as an image.
    ASSERT_TRUE(
        test::write_tiff(dir_.filePath("plain.tif"), 16, 16, {1, 32, 3, 1}, [](int x, int y, int) { return x + y; }));
    EXPECT_EQ(read(path("plain.tif")).kind, ImportKind::widened8);
}

TEST_F(DemImport, TheSameModelReadFromMemoryGivesTheSameMap) {
    GDALDatasetH grid =
        memory_dataset(50, 40, GDT_Int16, [](int x, int y) { return x * 3 + y * 7 - (x == y ? 1 : 0); });
    GDALSetRasterNoDataValue(GDALGetRasterBand(grid, 1), -1);
    ASSERT_TRUE(copy_as("AAIGrid", grid, path("small.asc"), {}));
    GDALClose(grid);
    const HeightmapImport from_file = read(path("small.asc"), 64);
    const test::Bytes bytes = test::read_file(dir_.filePath("small.asc"));
    MemorySource memory(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    const HeightmapImport from_memory = codec::read_heightmap(memory, "input", 64, 64, {});
    EXPECT_EQ(from_memory.kind, ImportKind::elevation);
    EXPECT_EQ(from_memory.heightmap, from_file.heightmap);
}

// ---- Hostile elevation files -------------------------------------------------------------------------

TEST_F(DemImport, HugeDeclaredSizesAndTruncatedFilesAreRefusedBeforeTheirHeightsAreRead) {
    struct Case {
        const char* name;
        std::string content;
        const char* message_part;
    };
    const std::string header_10k = "ncols 10000\nnrows 10000\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
    const std::vector<Case> cases = {
        {"huge.asc", "ncols 100000\nnrows 100000\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n", "megapixels"},
        {"claims_100_megapixels.asc", header_10k + "1 2 3 4\n", "too small to hold a 10000 x 10000"},
        {"N10E010.hgt", std::string(1201 * 1201 * 2 - 100, '\1'), "not an elevation model"},
        {"empty.asc", "", "empty"},
        {"words.asc", "ncols many\nnrows few\n", "not an elevation model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(QString::fromStdString(path(c.name)), test::Bytes(c.content.begin(), c.content.end()));
        const std::string error = read_error(path(c.name));
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

TEST_F(DemImport, AGeoTiffClaimingMoreCellsThanItsBytesHoldIsRefused) {
    // A sparse GeoTIFF: 14000 x 14000 cells declared, no block written, a few kilobytes on disk.
    const std::string file = path("sparse.tif");
    const char* options[] = {"TILED=YES", "SPARSE_OK=TRUE", "COMPRESS=DEFLATE", nullptr};
    GDALDatasetH sparse =
        GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 14000, 14000, 1, GDT_Int16, const_cast<char**>(options));
    ASSERT_NE(sparse, nullptr);
    double transform[6] = {0, 1, 0, 0, 0, -1};
    GDALSetGeoTransform(sparse, transform);
    GDALClose(sparse);
    const std::string error = read_error(file);
    EXPECT_NE(error.find("too small to hold a 14000 x 14000 image"), std::string::npos) << error;
}

TEST_F(DemImport, ATruncatedGeoTiffIsRefusedWithGdalsReason) {
    GDALDatasetH raster = memory_dataset(300, 300, GDT_Float32, [](int x, int y) { return std::sin(x * 0.1) * y; });
    place_dataset(raster, {0, 1, 0, 0, 0, -1}, 32633, -9999);
    ASSERT_TRUE(copy_as("GTiff", raster, path("whole.tif"), {"TILED=YES", "COMPRESS=DEFLATE"}));
    GDALClose(raster);
    test::Bytes bytes = test::read_file(QString::fromStdString(path("whole.tif")));
    bytes.resize(bytes.size() / 2);
    test::write_file(QString::fromStdString(path("cut.tif")), bytes);
    const std::string error = read_error(path("cut.tif"));
    EXPECT_EQ(error.rfind("Cannot read '" + path("cut.tif") + "': ", 0), 0u) << error;
}

TEST_F(DemImport, AModelWithNoKnownCellOrOneHeightIsRefused) {
    for (const double value : {-9999.0, 42.0}) {
        GDALDatasetH grid = memory_dataset(20, 20, GDT_Float32, [&](int, int) { return value; });
        GDALSetRasterNoDataValue(GDALGetRasterBand(grid, 1), -9999);
        ASSERT_TRUE(copy_as("AAIGrid", grid, path("flat.asc"), {}));
        GDALClose(grid);
        const std::string error = read_error(path("flat.asc"));
        EXPECT_EQ(error, value < 0 ? "Cannot read '" + path("flat.asc") + "': every cell of the file is no-data"
                                   : "Image has no variation.");
    }
}

// ---- Filling holes ------------------------------------------------------------------------------------

TEST(FillNoData, HolesMeetTheirRimsAndKnownCellsStayAsTheyAre) {
    // A tilted plane with a square hole and a hole at a corner. Inside, the plane is what Laplace's
    // equation gives, so the fill continues it closely; at the corner, where the plane falls below every
    // known height, the fill stays at the lowest of its rim rather than making a pit or a spike.
    FloatGrid heights(64, 80);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 80; ++c) heights(r, c) = static_cast<float>(2.0 * c + 0.5 * r);
    FloatGrid with_holes = heights;
    long long holes = 0;
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 80; ++c) {
            if ((r >= 20 && r < 40 && c >= 30 && c < 50) || (r < 6 && c < 6)) {
                with_holes(r, c) = std::numeric_limits<float>::quiet_NaN();
                ++holes;
            }
        }
    }
    FloatGrid filled = with_holes;
    EXPECT_EQ(fill_no_data(filled), holes);
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 80; ++c) {
            if (std::isnan(with_holes(r, c)) && r >= 20) {
                EXPECT_NEAR(filled(r, c), heights(r, c), 1.0) << r << ", " << c;  // the plane rises 2 a cell
            } else if (std::isnan(with_holes(r, c))) {
                EXPECT_GE(filled(r, c), heights(6, 0)) << r << ", " << c;  // the lowest cell of the rim
                EXPECT_LE(filled(r, c), heights(6, 6)) << r << ", " << c;
            } else {
                EXPECT_EQ(filled(r, c), heights(r, c));
            }
        }
    }
}
