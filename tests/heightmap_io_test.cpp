// Reading images of every layout into heightmaps, and writing heightmaps in every format.
// All fixtures are made by the tests in a temporary folder: PNGs are assembled byte by byte with
// zlib (independent of the libpng reader), TIFFs with libtiff, JPEG and BMP with Qt.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "core/atomic_file.h"
#include "core/conversions.h"
#include "core/heightmap_io.h"
#include "core/internal/temporary_file.h"
#include "tests/support/cli_process.h"
#include "tests/support/code_paths.h"
#include "tests/support/image_files.h"

using namespace quarlen;

namespace {

using test::Bytes;
using test::pack;
using test::png_file;
using test::put_be32;
using test::put_chunk;
using test::read_file;
using test::write_file;

// The size is also written out by hand in the PGM headers ("8 6") and in expected log lines such
// as "size: (8, 6)", so a change here must be made there as well.
constexpr int W = 8;  // fixture width: not square, so swapped rows and columns show
constexpr int H = 6;

using test::TiffLayout;

// The void return is needed because ASSERT_TRUE leaves with a plain return. That return ends this
// helper alone; the calling test goes on and then fails again when it reads the file. `value` gets
// x, y and the channel.
void write_tiff(const QString& path, const TiffLayout& layout, const std::function<double(int, int, int)>& value) {
    ASSERT_TRUE(test::write_tiff(path, W, H, layout, value)) << path.toStdString();
}

// A quality of -1 leaves the choice to Qt's image writer; the lossy fixtures pass their own.
void save_qimage(const QString& path, const QImage& image, const char* format, int quality = -1) {
    ASSERT_TRUE(image.save(path, format, quality)) << path.toStdString();
}

// Rounded BT.601 luma, computed in double precision.
int luma(double r, double g, double b) { return int(std::lround(0.299 * r + 0.587 * g + 0.114 * b)); }

// Sample patterns the fixtures are made of.
unsigned grey16(int x, int y) { return unsigned(x * 7919 + y * 10429 + 17) % 65536; }
// The modulus keeps other samples at 254 or below, so full white appears once, in the last corner.
// There the plain formula would give (7 * 37 + 5 * 41) % 255 = 209.
unsigned grey8(int x, int y) { return x == W - 1 && y == H - 1 ? 255 : unsigned(x * 37 + y * 41) % 255; }
// At the far corner (7, 5) this is -10.5 + 105 + 2.5 = 97.0, so the values span 107.5, the divisor
// used in the float fixture's expectation.
double float_elevation(int x, int y) { return -10.5 + x * 15.0 + y * 0.5; }  // -10.5 ... 97.0

// One fixture: how to make the file, and what reading it must report. `expected` works from the
// sample pattern and not from the file, so a fault in the reader cannot hide in it. The damage
// test uses the same list but ignores the expectations.
struct ImportCase {
    const char* name;
    const char* file;
    std::function<void(const QString&)> make;
    const char* mode;
    ImportKind kind;
    std::function<int(int, int)> expected;  // the heightmap sample at (x, y)
    int tolerance = 0;
    int size = 0;  // a square fixture's side, else W x H
};

// Several fixtures share a file name, so a caller that makes them in one folder has to remove the
// last one first. Expected samples are on the 16-bit scale of the heightmap.
std::vector<ImportCase> import_cases() {
    // An 8-bit grey is expected as grey * 256, not stretched to the full range: 1 becomes 256 and
    // white, 255, becomes 65280 rather than 65535.
    const auto widened = [](std::function<int(int, int)> grey) {
        return [grey](int x, int y) { return grey(x, y) * 256; };
    };
    return {
        {"png16", "a.png",
         [](const QString& p) {
             // Colour type 0 is greyscale. The samples must come through untouched, so the
             // expectation is the pattern itself with no tolerance.
             write_file(p, png_file(W, H, 16, 0, pack(W, H, 1, 16, [](int x, int y, int) { return grey16(x, y); })));
         },
         "I;16", ImportKind::native16, [](int x, int y) { return int(grey16(x, y)); }},
        {"tiff16", "a.tif", [](const QString& p) { write_tiff(p, {}, [](int x, int y, int) { return grey16(x, y); }); },
         "I;16", ImportKind::native16, [](int x, int y) { return int(grey16(x, y)); }},
        {"tiff16_tiled", "a.tiff",
         [](const QString& p) {
             // The samples are those of the strip fixture above; just the storage differs, so a
             // failure here alone points at how tiles are put together.
             TiffLayout tiff;
             tiff.tiled = true;
             write_tiff(p, tiff, [](int x, int y, int) { return grey16(x, y); });
         },
         "I;16", ImportKind::native16, [](int x, int y) { return int(grey16(x, y)); }},
        {"pgm16", "a.pgm",
         [](const QString& p) {
             // The header is "P5", a comment line, "8 6" and "65535". The comment line checks that
             // the header parser skips it, and a maximum above 255 means two bytes a sample, the
             // high byte first.
             Bytes f = {'P', '5', '\n', '#', ' ', 'c', '\n', '8', ' ', '6', '\n', '6', '5', '5', '3', '5', '\n'};
             const Bytes px = pack(W, H, 1, 16, [](int x, int y, int) { return grey16(x, y); });
             f.insert(f.end(), px.begin(), px.end());
             write_file(p, f);
         },
         "I;16", ImportKind::native16, [](int x, int y) { return int(grey16(x, y)); }},
        {"raw_r16", "a.r16",
         [](const QString& p) {
             // Raw files have no header, so the side has to follow from the length: 2 x 6 x 6 = 72
             // bytes gives 6. That is why this fixture is square, with H used for both loops, and
             // sets `size`. The low byte of a sample comes first, the reverse of PNG and PGM.
             Bytes f;
             for (int y = 0; y < H; ++y)
                 for (int x = 0; x < H; ++x)
                     f.push_back(std::uint8_t(grey16(x, y))), f.push_back(std::uint8_t(grey16(x, y) >> 8));
             write_file(p, f);
         },
         "I;16", ImportKind::native16, [](int x, int y) { return int(grey16(x, y)); }, 0, H},
        {"png8", "a.png",
         [](const QString& p) {
             write_file(p, png_file(W, H, 8, 0, pack(W, H, 1, 8, [](int x, int y, int) { return grey8(x, y); })));
         },
         "L", ImportKind::widened8, widened([](int x, int y) { return int(grey8(x, y)); })},
        {"pgm8", "a.pgm",
         [](const QString& p) {
             // Here the header fields are separated by spaces on a single line, which PGM allows
             // as well as line breaks. A maximum of 255 means one byte a sample.
             Bytes f = {'P', '5', ' ', '8', ' ', '6', ' ', '2', '5', '5', '\n'};
             const Bytes px = pack(W, H, 1, 8, [](int x, int y, int) { return grey8(x, y); });
             f.insert(f.end(), px.begin(), px.end());
             write_file(p, f);
         },
         "L", ImportKind::widened8, widened([](int x, int y) { return int(grey8(x, y)); })},
        {"rgb_jpeg", "a.jpg",
         [](const QString& p) {
             // A single colour gives the lossy JPEG coding almost nothing to lose. The grey is
             // luma(200, 100, 50) = 124, so 31744 is expected, and the tolerance of 512 allows two
             // 8-bit grey steps.
             QImage image(W, H, QImage::Format_RGB32);
             image.fill(QColor(200, 100, 50));
             save_qimage(p, image, "JPEG", 100);
         },
         "RGB", ImportKind::widened8, widened([](int, int) { return luma(200, 100, 50); }), 2 * 256},
        {"rgba_png", "a.png",
         [](const QString& p) {
             write_file(p, png_file(W, H, 8, 6, pack(W, H, 4, 8, [](int x, int y, int c) {
                                        // The fourth value is alpha, x * y * 7. It is 0 along the
                                        // first row and column and reaches 245, yet the expected
                                        // grey leaves it out: transparent pixels must keep the
                                        // grey of their colour.
                                        const unsigned px[4] = {unsigned(x * 30), unsigned(y * 40),
                                                                unsigned((x + y) * 10), unsigned(x * y * 7)};
                                        return px[c];
                                    })));
         },
         "RGBA", ImportKind::widened8, widened([](int x, int y) { return luma(x * 30, y * 40, (x + y) * 10); })},
        {"rgb16_png", "a.png",
         [](const QString& p) {
             // Colour type 2 is RGB. Sixteen-bit colour is not kept at full depth: the kind
             // expected is widened8, the same as for 8-bit colour.
             write_file(
                 p,
                 png_file(
                     W, H, 16, 2, pack(W, H, 3, 16, [](int x, int y, int c) {
                         // The three channels change at different rates and blue falls while red
                         // rises, so swapped channels or swapped bytes give another grey.
                         const unsigned px[3] = {unsigned(x * 8000), unsigned(y * 10000), unsigned(65535 - x * 3000)};
                         return px[c];
                     })));
         },
         "RGB", ImportKind::widened8, widened([](int x, int y) {
             // Channels are rounded to 8 bits before the luma is taken, and the order matters for
             // an exact match. At (1, 0) the channels 8000, 0 and 62535 become 31, 0 and 243,
             // whose luma is 37, so the sample is 9472.
             const auto to8 = [](double v) { return std::round(v * 255.0 / 65535.0); };
             return luma(to8(x * 8000), to8(y * 10000), to8(65535 - x * 3000));
         })},
        {"bmp", "a.bmp",
         [](const QString& p) {
             QImage image(W, H, QImage::Format_RGB32);
             // Green falls with y while red rises with x, so a picture read upside down or
             // mirrored would not match. BMP is lossless here, hence no tolerance.
             for (int y = 0; y < H; ++y)
                 for (int x = 0; x < W; ++x) image.setPixelColor(x, y, QColor(x * 30, 255 - y * 40, 77));
             save_qimage(p, image, "BMP");
         },
         "RGB", ImportKind::widened8, widened([](int x, int y) { return luma(x * 30, 255 - y * 40, 77); })},
        {"palette_png_2bit", "a.png",
         [](const QString& p) {
             // Four RGB triples: red, green, blue and white. The image holds 2-bit indexes into
             // them, four to a byte, so a row of 8 pixels takes two bytes.
             const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
             write_file(p, png_file(W, H, 2, 3, pack(W, H, 1, 2, [](int x, int y, int) { return unsigned(x + y) % 4; }),
                                    palette));
         },
         "P", ImportKind::widened8, widened([](int x, int y) {
             // The greys are the rounded lumas of the palette colours, for example 0.299 * 255 =
             // 76.2 for red and 0.587 * 255 = 149.7 for green.
             const int grey[4] = {76, 150, 29, 255};  // red, green, blue, white
             return grey[(x + y) % 4];
         })},
        {"grey_alpha_png", "a.png",
         [](const QString& p) {
             // Colour type 4 is grey with alpha. The second channel varies with x but must leave
             // no trace in the samples.
             write_file(p, png_file(W, H, 8, 4, pack(W, H, 2, 8, [](int x, int y, int c) {
                                        return c == 0 ? grey8(x, y) : unsigned(x * 31);
                                    })));
         },
         "LA", ImportKind::widened8, widened([](int x, int y) { return int(grey8(x, y)); })},
        {"bilevel_png", "a.png",
         [](const QString& p) {
             // One bit a pixel, so a row of 8 pixels is a single byte. A set bit counts as 8-bit
             // white and is then widened, which gives 65280 and not 65535.
             write_file(p,
                        png_file(W, H, 1, 0, pack(W, H, 1, 1, [](int x, int y, int) { return unsigned(x + y) % 2; })));
         },
         "1", ImportKind::widened8, [](int x, int y) { return (x + y) % 2 ? 65280 : 0; }},
        {"cmyk_tiff", "a.tif",
         [](const QString& p) {
             // Four samples with separated photometric make a CMYK image; its ink values run from
             // 0 for none to 255 for full.
             TiffLayout tiff;
             tiff.samples = 4;
             tiff.bits = 8;
             tiff.photometric = PHOTOMETRIC_SEPARATED;
             write_tiff(p, tiff, [](int x, int y, int c) {
                 const int inks[4][4] = {{0, 0, 0, 0}, {0, 255, 255, 0}, {0, 0, 0, 255}, {255, 0, 0, 0}};
                 return inks[(x + y) % 4][c];  // white, red, black, cyan
             });
         },
         "CMYK", ImportKind::widened8, widened([](int x, int y) {
             // The inks are turned into RGB before the luma: full magenta and yellow leave red,
             // 76, and full cyan leaves green and blue, 0.587 * 255 + 0.114 * 255 = 178.8, so 179.
             const int grey[4] = {255, 76, 0, 179};
             return grey[(x + y) % 4];
         })},
        {"rgb_tiff_separate_planes", "a.tif",
         [](const QString& p) {
             // The planes hold the channels one after another instead of side by side in a pixel.
             // The constant blue of 200 makes a mix-up of planes show in the grey.
             TiffLayout tiff;
             tiff.samples = 3;
             tiff.bits = 8;
             tiff.photometric = PHOTOMETRIC_RGB;
             tiff.separate_planes = true;
             write_tiff(p, tiff, [](int x, int y, int c) { return c == 0 ? x * 30 : c == 1 ? y * 40 : 200; });
         },
         "RGB", ImportKind::widened8, widened([](int x, int y) { return luma(x * 30, y * 40, 200); })},
        {"float_tiff", "a.tif",
         [](const QString& p) {
             // Float samples are stretched from their own minimum and maximum to 0 ... 255,
             // rounded and then widened. At (1, 0) the elevation is 4.5, so 15 / 107.5 * 255 =
             // 35.6 gives grey 36 and a sample of 9216.
             TiffLayout tiff;
             tiff.bits = 32;
             tiff.format = SAMPLEFORMAT_IEEEFP;
             write_tiff(p, tiff, [](int x, int y, int) { return float_elevation(x, y); });
         },
         "F", ImportKind::widened8,
         widened([](int x, int y) { return int(std::lround((float_elevation(x, y) + 10.5) / 107.5 * 255.0)); })},
        {"int32_1000_2000", "a.tif",
         [](const QString& p) {
             // Signed 32-bit samples are stretched to the full 16-bit range whatever their size:
             // the smaller value, 1000, must become 0 and the larger, 2000, must become 65535.
             TiffLayout tiff;
             tiff.bits = 32;
             tiff.format = SAMPLEFORMAT_INT;
             write_tiff(p, tiff, [](int x, int y, int) { return (x + y) % 2 ? 2000 : 1000; });
         },
         "I", ImportKind::normalized32, [](int x, int y) { return (x + y) % 2 ? 65535 : 0; }},
        {"uint32_full_range", "a.tif",
         [](const QString& p) {
             // The values pass 2^31, so samples taken as signed would come out in the wrong order.
             // The middle one also fixes the rounding: 2147483648 / 4294967295 * 65535 is just
             // above 32767.5, and 32767 is right only when the fraction is cut off.
             TiffLayout tiff;
             tiff.bits = 32;
             write_tiff(p, tiff, [](int x, int, int) {
                 return x == 0 ? 0.0 : x == W - 1 ? 4294967295.0 : 2147483648.0;
             });
         },
         "I", ImportKind::normalized32, [](int x, int) { return x == 0       ? 0
                                                                : x == W - 1 ? 65535
                                                                             : 32767; }},
    };
}

// Gives a test its own temporary folder, which Qt deletes with the fixture, and a record of the
// lines the reader sends to its callback.
class HeightmapRead : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Lines pile up over all reads of a test, so a test that compares the log has to clear it
    // before the read.
    std::vector<std::string> log;

    QString file(const QString& name) const { return dir.filePath(name); }
    HeightmapImport read(const QString& path, int width, int height) {
        // The size goes in as width, height, while a Heightmap16 is made and indexed as row,
        // column. Keep the two orders apart when adding a test.
        return read_heightmap_image(path.toStdString(), width, height,
                                    [this](const std::string& line) { log.push_back(line); });
    }
};

// Images are read at their own size, so the samples can be compared without any resampling in
// between.
TEST_F(HeightmapRead, EveryLayoutTakesItsPathWithExactSamples) {
    for (const ImportCase& c : import_cases()) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.file);
        // Many fixtures use the same name. Removing the last file makes sure that a fixture that
        // fails to write cannot pass on the one before it.
        QFile::remove(path);
        c.make(path);
        const int w = c.size ? c.size : W;
        const int h = c.size ? c.size : H;
        log.clear();

        const HeightmapImport result = read(path, w, h);
        EXPECT_EQ(result.mode, c.mode);
        EXPECT_EQ(result.source_width, w);
        EXPECT_EQ(result.source_height, h);
        EXPECT_EQ(result.kind, c.kind);
        // Exactly one line is allowed, and it must carry the mode and size of the source.
        ASSERT_EQ(log, std::vector<std::string>{"Original image mode: " + std::string(c.mode) + ", size: (" +
                                                std::to_string(w) + ", " + std::to_string(h) + ")"});
        // The size has to be certain before the loops index the grid, so a mismatch ends the test
        // here.
        ASSERT_EQ(result.heightmap.rows(), h);
        ASSERT_EQ(result.heightmap.cols(), w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_NEAR(result.heightmap(y, x), c.expected(x, y), c.tolerance) << "at x=" << x << " y=" << y;

        // `normalized` holds doubles for 32-bit sources and floats for the rest, and std::get
        // throws if the reader chose the other type. The direction differs too: here the heightmap
        // is the doubles cut to 16 bits.
        if (c.kind == ImportKind::normalized32) {
            const DoubleGrid& norm = std::get<DoubleGrid>(result.normalized);
            EXPECT_EQ(*std::min_element(norm.begin(), norm.end()), 0.0);
            EXPECT_EQ(*std::max_element(norm.begin(), norm.end()), 1.0);
            EXPECT_EQ(quantize16_trunc(norm), result.heightmap);
        } else {
            // For other kinds the heightmap comes first, and the normalised grid must be exactly
            // what normalize16 makes of it.
            EXPECT_EQ(std::get<FloatGrid>(result.normalized), normalize16(result.heightmap));
        }
    }
}

TEST_F(HeightmapRead, WidenedWhiteNormalisesBelowOne) {
    // Four bytes of 255 are the pixels of a 2 x 2 white image. Widened, they are 65280, and 65280
    // / 65535 = 0.9961.
    write_file(file("white.png"), png_file(2, 2, 8, 0, Bytes(4, 255)));
    const HeightmapImport result = read(file("white.png"), 2, 2);
    EXPECT_EQ(result.heightmap(1, 1), 65280);
    EXPECT_NEAR(std::get<FloatGrid>(result.normalized)(1, 1), 0.9961, 1e-4);
}

TEST_F(HeightmapRead, ResizesToTheRequestedSizeBeforeChoosingThePath) {
    // A constant 16-bit image stays constant whatever the size.
    write_file(file("flat.png"), png_file(W, H, 16, 0, pack(W, H, 1, 16, [](int, int, int) { return 1234u; })));
    // Width 5 and height 9 shrink one side and stretch the other. The source size reported stays 8
    // x 6, and the result has 9 rows and 5 columns.
    const HeightmapImport flat = read(file("flat.png"), 5, 9);
    EXPECT_EQ(flat.source_width, W);
    EXPECT_EQ(flat.source_height, H);
    EXPECT_EQ(flat.heightmap, Heightmap16(9, 5, 1234));

    // 32-bit samples are normalised after resizing: the resized extremes become 0 and 65535.
    TiffLayout tiff;
    tiff.bits = 32;
    tiff.format = SAMPLEFORMAT_INT;
    // The ramp runs from -5000 to 2000 across the eight columns and is the same in each row.
    write_tiff(file("ramp.tif"), tiff, [](int x, int, int) { return -5000 + x * 1000; });
    const HeightmapImport ramp = read(file("ramp.tif"), 16, 3);
    ASSERT_EQ(ramp.heightmap.cols(), 16);
    ASSERT_EQ(ramp.heightmap.rows(), 3);
    // The extremes must be exact. If the samples were normalised first, resampling afterwards
    // could pull them away from 0 and 65535.
    EXPECT_EQ(*std::min_element(ramp.heightmap.begin(), ramp.heightmap.end()), 0);
    EXPECT_EQ(*std::max_element(ramp.heightmap.begin(), ramp.heightmap.end()), 65535);
    EXPECT_LT(ramp.heightmap(1, 0), ramp.heightmap(1, 15));
}

// One file that must not read. `logged_line` shows how far the reader came: a refusal before the
// header is understood logs nothing, while a later one has already reported mode and size.
struct FailureCase {
    const char* name;
    const char* file;
    std::function<void(const QString&)> make;  // nullptr: the file does not exist
    const char* message_part;
    const char* logged_line;  // the header line sent before failing, or nullptr when none is sent
    bool no_variation = false;
};

TEST_F(HeightmapRead, FailuresNameTheProblemAndLogOnlyReadableHeaders) {
    const auto truncated_png = [](const QString& p) {
        // Random samples hardly compress, so half of the file really lacks about half of the
        // image. The fixed seed makes the same file in each run.
        std::mt19937 rng(3);
        const Bytes rows = pack(64, 64, 1, 16, [&](int, int, int) { return unsigned(rng() & 0xffff); });
        Bytes png = png_file(64, 64, 16, 0, rows);
        // The first half still holds the header, so the mode and size are logged before the
        // missing data is noticed.
        png.resize(png.size() / 2);
        write_file(p, png);
    };
    // Qt itself decodes these without complaint, filling the missing half with grey or black.
    const auto truncated_qt_image = [](const char* format) {
        return [format](const QString& p) {
            QImage image(64, 48, QImage::Format_RGB32);
            // The gradient stays inside a byte, with 63 * 4 = 252 and 47 * 5 = 235 as its largest
            // values.
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) image.setPixelColor(x, y, QColor(x * 4, y * 5, 99));
            save_qimage(p, image, format, 90);
            // Qt can only write a whole file, so the finished one is read back, cut in half and
            // written again.
            Bytes bytes = read_file(p);
            bytes.resize(bytes.size() / 2);
            write_file(p, bytes);
        };
    };
    // Besides damaged data, the cases cover limits and arithmetic. A header of 100000 x 100000
    // claims 10000 megapixels and must fail on that claim, as no pixels follow it. The raw file of
    // 2 * 6 * 6 + 2 = 74 bytes holds 37 samples, which form no square.
    const std::vector<FailureCase> cases = {
        {"constant_int32", "c.tif",
         [](const QString& p) {
             TiffLayout tiff;
             tiff.bits = 32;
             tiff.format = SAMPLEFORMAT_INT;
             // With one value everywhere the minimum equals the maximum, and there is no range to
             // stretch. This is the one case that must set no_variation, which lets a caller tell
             // it from a broken file.
             write_tiff(p, tiff, [](int, int, int) { return 77; });
         },
         "Image has no variation.", "Original image mode: I, size: (8, 6)", true},
        {"truncated_png", "t.png", truncated_png, "truncated", "Original image mode: I;16, size: (64, 64)"},
        {"truncated_jpeg", "t.jpg", truncated_qt_image("JPEG"), "truncated",
         "Original image mode: RGB, size: (64, 48)"},
        {"truncated_bmp", "t.bmp", truncated_qt_image("BMP"), "truncated", "Original image mode: RGB, size: (64, 48)"},
        {"huge_png_header", "h.png", [](const QString& p) { write_file(p, png_file(100000, 100000, 16, 0, {})); },
         "200 megapixels", "Original image mode: I;16, size: (100000, 100000)"},
        {"not_an_image", "n.png",
         [](const QString& p) {
             // The name ends in .png but the bytes carry no image signature, so the name alone
             // must not be enough.
             write_file(p, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
         },
         "not an image", nullptr},
        {"empty_file", "e.png", [](const QString& p) { write_file(p, {}); }, "empty", nullptr},
        {"missing_file", "missing.png", nullptr, "does not exist", nullptr},
        {"raw_not_square", "bad.r16", [](const QString& p) { write_file(p, Bytes(2 * 6 * 6 + 2, 1)); }, "2 x n x n",
         nullptr},
        {"float_rgb_tiff", "f.tif",
         [](const QString& p) {
             // Three float channels are a valid TIFF but no layout the reader takes. The refusal
             // comes before the header line, hence no logged line.
             TiffLayout tiff;
             tiff.samples = 3;
             tiff.bits = 32;
             tiff.format = SAMPLEFORMAT_IEEEFP;
             tiff.photometric = PHOTOMETRIC_RGB;
             write_tiff(p, tiff, [](int, int, int) { return 0.5; });
         },
         "unsupported TIFF pixel layout", nullptr},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.file);
        // Without a maker nothing is written, and the read meets a path that does not exist.
        if (c.make) c.make(path);
        log.clear();
        try {
            read(path, W, H);
            // This records a failure but does not throw, so the log is still compared below and
            // the remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const HeightmapFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
            EXPECT_EQ(e.no_variation(), c.no_variation);
        }
        EXPECT_EQ(log, c.logged_line ? std::vector<std::string>{c.logged_line} : std::vector<std::string>{});
    }
}

// The PNG filter `type` (0 None ... 4 Paeth) applied to `row`, whose row above is `above` (zeros for the
// first row), for pixels of `bpp` bytes: the filter-type byte and the filtered bytes.
Bytes png_filtered_row(int type, const Bytes& row, const Bytes& above, std::size_t bpp) {
    // The filter type goes in front of the row, since PNG stores it as the first byte of each row.
    // `above` must be as long as `row`, because it is indexed by the same i.
    Bytes out{std::uint8_t(type)};
    for (std::size_t i = 0; i < row.size(); ++i) {
        // a is the byte one pixel to the left, b the one above and c the one above a. Left means
        // `bpp` bytes back, so at 16 bits high bytes are compared with high bytes. Positions
        // before the row count as 0.
        const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
        // Paeth picks whichever neighbour lies closest to a + b - c. With a = 10, b = 20 and c =
        // 12 that target is 18, the distances are 8, 2 and 6, and b is taken.
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // The order of the comparisons settles ties, a before b before c. A decoder breaks ties
        // the same way, so a changed order would spoil the row.
        const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        // The average is taken in int, so 255 + 255 does not wrap before it is halved. Type 0
        // predicts 0 and stores the bytes as they are.
        const int predicted = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth : 0;
        // The cast keeps the difference modulo 256: 5 - 20 is stored as 241, and a decoder that
        // adds 20 gets 261, which wraps back to 5.
        out.push_back(std::uint8_t(row[i] - predicted));
    }
    return out;
}

// Rows may use any of the five filters, and the data may be split over several IDAT chunks after
// ancillary chunks; the samples read are the ones written, at 8 and 16 bits, on any threads (rows of
// None and Sub only, as this program writes them, are undone side by side).
TEST_F(HeightmapRead, PngRowsOfEveryFilterReadExactly) {
    // Ten rows use each of the five filters twice, and the first row meets the case without a row
    // above.
    constexpr int WIDTH = 13, HEIGHT = 10;  // each filter once on a first-like and a later row
    const std::vector<std::vector<int>> filter_sets = {{0, 1, 2, 3, 4}, {0, 1}};
    for (const std::vector<int>& filters : filter_sets)
        for (const int depth : {8, 16})
            for (const int threads : test::pinned_thread_counts()) {
                SCOPED_TRACE(std::to_string(filters.size()) + " filters, " + std::to_string(depth) + " bits, " +
                             std::to_string(threads) + " threads");
                const test::ThreadCount pinned(threads);
                const std::size_t bpp = std::size_t(depth / 8);
                // Seeding with the depth gives the same samples to each filter set and thread
                // count at that depth, so a difference between those runs comes from the reading.
                std::mt19937 rng(depth);
                Bytes samples(WIDTH * HEIGHT * bpp);
                for (std::uint8_t& byte : samples) byte = std::uint8_t(rng());
                Bytes filtered;
                // The row above the first one counts as zeros. The array is as long as one row of
                // samples, without a filter byte.
                Bytes above(WIDTH * bpp, 0);
                for (int y = 0; y < HEIGHT; ++y) {
                    const Bytes row(samples.begin() + y * WIDTH * bpp, samples.begin() + (y + 1) * WIDTH * bpp);
                    const Bytes out = png_filtered_row(filters[std::size_t(y) % filters.size()], row, above, bpp);
                    filtered.insert(filtered.end(), out.begin(), out.end());
                    // Prediction works from the unfiltered bytes, so the plain row is carried on
                    // and not `out`.
                    above = row;
                }
                // `size` goes into compress() as the room in the buffer and comes back as the
                // length used, so the buffer is trimmed afterwards.
                uLongf size = compressBound(uLong(filtered.size()));
                Bytes compressed(size);
                ASSERT_EQ(compress(compressed.data(), &size, filtered.data(), uLong(filtered.size())), Z_OK);
                compressed.resize(size);

                Bytes png = png_file(WIDTH, HEIGHT, depth, 0, {});
                // IEND has no data, so it is 12 bytes: length, type and checksum, 4 bytes each.
                // New chunks have to go before it because it ends the file.
                png.resize(png.size() - 12);  // drop IEND, then add the chunks and IEND again
                put_chunk(png, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
                // The two chunks cut one zlib stream at an arbitrary byte, so a reader has to join
                // their contents and cannot inflate them one by one.
                put_chunk(png, "IDAT", Bytes(compressed.begin(), compressed.begin() + size / 2));
                put_chunk(png, "IDAT", Bytes(compressed.begin() + size / 2, compressed.end()));
                put_chunk(png, "IEND", {});
                write_file(file("filters.png"), png);

                const HeightmapImport result = read(file("filters.png"), WIDTH, HEIGHT);
                for (int y = 0; y < HEIGHT; ++y)
                    for (int x = 0; x < WIDTH; ++x) {
                        // PNG stores the high byte of a 16-bit sample first. At 8 bits the single
                        // byte is widened by 256 as elsewhere.
                        const std::uint8_t* sample = samples.data() + (y * WIDTH + x) * bpp;
                        const int expected = depth == 16 ? sample[0] * 256 + sample[1] : sample[0] * 256;
                        EXPECT_EQ(result.heightmap(y, x), expected) << "at x=" << x << " y=" << y;
                    }
            }
}

// Damaged copies of every fixture (bytes overwritten, cut short) are read or refused, never a crash.
TEST_F(HeightmapRead, DamagedFilesAreReadOrRefusedCleanly) {
    // One generator with a fixed seed runs through all fixtures, so a failure comes back in the
    // next run. Adding or moving a fixture changes the damage done to those after it.
    std::mt19937 rng(5);
    for (const ImportCase& c : import_cases()) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.file);
        QFile::remove(path);
        c.make(path);
        const Bytes original = read_file(path);
        for (int trial = 0; trial < 40; ++trial) {
            Bytes damaged = original;
            const int changes = 1 + int(rng() % 6);
            // One to six writes may hit the same byte twice or put back the value it had, so a
            // trial may leave the file whole. That is fine, as reading is allowed too.
            for (int k = 0; k < changes; ++k) damaged[rng() % damaged.size()] = std::uint8_t(rng());
            // Odd trials also lose their end. The 1 + keeps at least one byte, so the empty file
            // is left to the failure test.
            if (trial % 2) damaged.resize(1 + rng() % damaged.size());
            write_file(path, damaged);
            try {
                // A damaged header may claim another size, but a successful read must still
                // deliver the size asked for. Just HeightmapFileError is caught; any other
                // exception fails the test.
                const HeightmapImport result = read(path, 8, 8);
                EXPECT_EQ(result.heightmap.rows(), 8);
            } catch (const HeightmapFileError&) {}
        }
    }
}

Heightmap16 random_map(int rows, int cols) {
    // The seed is fixed, so two maps of the same shape are equal and a test can be repeated
    // exactly.
    std::mt19937 rng(11);
    Heightmap16 map(rows, cols);
    for (auto& v : map) v = std::uint16_t(rng() & 0xffff);
    // Both ends of the range are set by hand, because random samples might miss them. The map
    // needs at least one row and one column.
    map(0, 0) = 0;
    map(rows - 1, cols - 1) = 65535;
    return map;
}

// Adds nothing to the reading fixture; it gives the writing tests a suite name of their own with
// the same folder and read().
class HeightmapWrite : public HeightmapRead {};

TEST_F(HeightmapWrite, EveryFormatReadsBackSampleForSample) {
    // The map is square because the .r16 and .raw files store no size, and the reader can only
    // work it out for n x n samples.
    const Heightmap16 map = random_map(37, 37);
    // Two names have upper-case extensions, so the choice of format must not depend on case.
    for (const char* name : {"m.png", "m.PNG", "m.tif", "m.TIFF", "m.pgm", "m.r16", "m.raw"}) {
        SCOPED_TRACE(name);
        write_heightmap_file(file(name).toStdString(), map, false);
        const HeightmapImport back = read(file(name), 37, 37);
        EXPECT_EQ(back.mode, "I;16");
        // Equal samples would not be enough here: native16 also shows that the file kept 16 bits
        // and took no widening or stretching path.
        EXPECT_EQ(back.kind, ImportKind::native16);
        EXPECT_EQ(back.heightmap, map);
    }
}

TEST_F(HeightmapWrite, PngIsStandardSixteenBitGrey) {
    const Heightmap16 map = random_map(23, 41);
    const QString path = file("map.png");
    write_heightmap_file(path.toStdString(), map, false);

    const Bytes bytes = read_file(path);
    // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes in all, so the
    // offsets read below exist.
    ASSERT_GT(bytes.size(), 33u);
    // The chunk type follows the signature and the 4-byte length. The header data starts at 16
    // with width and height, 4 bytes each, which puts the bit depth at 24, the colour type at 25
    // and the interlace flag at 28.
    EXPECT_EQ(std::memcmp(bytes.data() + 12, "IHDR", 4), 0);
    EXPECT_EQ(bytes[24], 16);  // bit depth
    EXPECT_EQ(bytes[25], 0);   // greyscale
    EXPECT_EQ(bytes[28], 0);   // no interlace

    // An independent decoder sees the same samples.
    const QImage image(path);
    ASSERT_EQ(image.format(), QImage::Format_Grayscale16);
    ASSERT_EQ(image.width(), 41);
    ASSERT_EQ(image.height(), 23);
    // Just the 82 sample bytes are compared, because Qt pads its lines to a multiple of 4 and the
    // padding means nothing.
    for (int y = 0; y < 23; ++y) EXPECT_EQ(std::memcmp(image.constScanLine(y), map.row(y), 41 * 2), 0) << "row " << y;
}

// The zlib data of a PNG file: its IDAT chunks' contents in order.
Bytes png_image_data(const Bytes& png) {
    Bytes data;
    // Starts after the 8-byte signature. The loop needs 12 bytes left, the size of a chunk without
    // data. Lengths are taken as they stand and checksums are not looked at, so the file has to be
    // well formed.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        // The length is big-endian. Widening to size_t before the shift keeps a high top byte from
        // overflowing an int.
        const std::size_t length = (std::size_t(png[at]) << 24) | (std::size_t(png[at + 1]) << 16) |
                                   (std::size_t(png[at + 2]) << 8) | png[at + 3];
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0)
            data.insert(data.end(), png.begin() + std::ptrdiff_t(at + 8),
                        png.begin() + std::ptrdiff_t(at + 8 + length));
        // Steps over the data and the 12 bytes of length, type and checksum around it, for chunks
        // that are not IDAT as well.
        at += 12 + length;
    }
    return data;
}

// Whether zlib data holds an empty stored block (00 00 ff ff), where the writer joins its pieces.
bool holds_a_joint(const Bytes& data) {
    // A stored block gives its length and then the complement of it, so an empty one reads 0000
    // ffff. These blocks start on a byte boundary, which is why a plain byte search finds them.
    static const std::uint8_t joint[] = {0x00, 0x00, 0xff, 0xff};
    return std::search(data.begin(), data.end(), std::begin(joint), std::end(joint)) != data.end();
}

TEST_F(HeightmapWrite, LargeImagesAreWrittenInPiecesThatEveryDecoderReads) {
    // A map and a picture large enough to be compressed in pieces side by side: slopes with noise, a
    // flat band and colour, so the pieces hold stored, literal and long-match blocks.
    std::mt19937 rng(13);
    Heightmap16 map(2100, 2111);
    // The largest slope value is 2110 * 13 + 1500 * 7 + 96 = 38026, so nothing wraps at 16 bits.
    // The noise keeps the slopes from compressing to almost nothing, and the flat band below gives
    // long matches.
    for (int y = 0; y < map.rows(); ++y)
        for (int x = 0; x < map.cols(); ++x)
            map(y, x) = y > 1500 ? 700 : static_cast<std::uint16_t>(x * 13 + y * 7 + int(rng() % 97));
    ColorImage picture(1901, 1650);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            // The slope plus the noise stays below 256. Noise is added in the lower part alone, so
            // some pieces compress far better than others.
            const std::uint8_t grey = static_cast<std::uint8_t>((x + y) / 16 + (y > 900 ? rng() % 4 : 0));
            p[0] = y > 1300 ? 200 : grey;
            p[1] = grey;
            p[2] = x > 1500 ? static_cast<std::uint8_t>(rng()) : grey;
        }

    const QString map_path = file("large.png"), picture_path = file("picture.png");
    // The first thread count fills these, and the files of later counts must equal them byte for
    // byte: how the work is shared out must not show in the file.
    std::optional<Bytes> map_bytes, picture_bytes;
    for (const int threads : test::pinned_thread_counts()) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const test::ThreadCount pinned(threads);
        write_heightmap_file(map_path.toStdString(), map, false);
        write_picture_png(picture_path.toStdString(), picture);
        if (!map_bytes) {
            map_bytes = read_file(map_path);
            picture_bytes = read_file(picture_path);
        }
        EXPECT_TRUE(read_file(map_path) == *map_bytes) << "the map's bytes differ from those on one thread";
        EXPECT_TRUE(read_file(picture_path) == *picture_bytes) << "the picture's bytes differ from those on one thread";
    }
    // Checks the test itself. Were the images too small to be split, the comparisons above would
    // pass without having covered a join.
    EXPECT_TRUE(holds_a_joint(png_image_data(*map_bytes)));
    EXPECT_TRUE(holds_a_joint(png_image_data(*picture_bytes)));

    // Qt's PNG reader (libpng) and ours see every sample.
    const QImage grey(map_path);
    ASSERT_EQ(grey.format(), QImage::Format_Grayscale16);
    ASSERT_EQ(grey.size(), QSize(map.cols(), map.rows()));
    for (int y = 0; y < map.rows(); ++y)
        ASSERT_EQ(std::memcmp(grey.constScanLine(y), map.row(y), std::size_t(map.cols()) * 2), 0) << "row " << y;
    // The file is also read with our own reader, since both decoders have to accept the joined
    // pieces.
    EXPECT_EQ(read(map_path, map.cols(), map.rows()).heightmap, map);

    // RGB888 has three bytes a pixel, the layout of the picture, so whole rows can be compared
    // once Qt's padding is left out.
    const QImage colour = QImage(picture_path).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(colour.size(), QSize(picture.width, picture.height));
    for (int y = 0; y < picture.height; ++y)
        ASSERT_EQ(std::memcmp(colour.constScanLine(y), picture.pixel(0, y), std::size_t(picture.width) * 3), 0)
            << "row " << y;
}

TEST_F(HeightmapWrite, TiffIsBaselineSixteenBitGreyInStrips) {
    // One strip; one row a strip with whole strips; two rows a strip with a shorter last one.
    const struct { int rows, cols; } shapes[] = {{37, 37}, {5, 4100}, {301, 1500}};
    // In the last shape, 301 rows taken two at a time make 150 full strips and one with a single
    // row, which a fixed strip height would get wrong.
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.rows) + " x " + std::to_string(shape.cols));
        const Heightmap16 map = random_map(shape.rows, shape.cols);
        const QString path = file("map.tif");
        write_heightmap_file(path.toStdString(), map, false);
        const Bytes bytes = read_file(path);
        ASSERT_GE(bytes.size(), 8u);
        // "II" marks little-endian data and is followed by the number 42 in two bytes, the low one
        // first: '*' and 0.
        EXPECT_EQ(std::memcmp(bytes.data(), "II*\0", 4), 0);

        // An independent decoder sees the same samples.
        const QImage image(path);
        ASSERT_EQ(image.format(), QImage::Format_Grayscale16);
        ASSERT_EQ(image.width(), shape.cols);
        ASSERT_EQ(image.height(), shape.rows);
        for (int y = 0; y < shape.rows; ++y)
            ASSERT_EQ(std::memcmp(image.constScanLine(y), map.row(y), std::size_t(shape.cols) * 2), 0) << "row " << y;
        EXPECT_EQ(read(path, shape.cols, shape.rows).heightmap, map);
    }
}

TEST_F(HeightmapWrite, ForcedPngIgnoresTheExtension) {
    const Heightmap16 map = random_map(9, 9);
    const QString path = file("forced.tif");
    // With the last argument true the file is a PNG whatever its name says.
    write_heightmap_file(path.toStdString(), map, true);
    const Bytes bytes = read_file(path);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    // The file still ends in .tif, so this read also shows that the reader goes by the content and
    // not by the extension.
    EXPECT_EQ(read(path, 9, 9).heightmap, map);
}

TEST_F(HeightmapWrite, ReplacesAnExistingFile) {
    const QString path = file("old.png");
    // Three bytes that are no image: reading the map back proves that nothing of the old content
    // is left.
    write_file(path, Bytes{'o', 'l', 'd'});
    const Heightmap16 map = random_map(5, 5);
    write_heightmap_file(path.toStdString(), map, false);
    EXPECT_EQ(read(path, 5, 5).heightmap, map);
}

TEST_F(HeightmapWrite, FailedWritesLeaveTheFolderAsItWas) {
    const Bytes original = {'k', 'e', 'e', 'p'};
    const struct {
        const char* name;
        const char* message_part;
    } cases[] = {
        {"out.jpg", "cannot hold 16-bit grey"},
        {"out.BMP", "cannot hold 16-bit grey"},
        {"out.xyz", "names no image format"},
        {"no_extension", "no extension"},
    };
    const Heightmap16 map = random_map(4, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.name);
        // The target exists before the attempt, so a writer that opened it before checking the
        // name would lose its content.
        write_file(path, original);
        try {
            write_heightmap_file(path.toStdString(), map, false);
            ADD_FAILURE() << "no failure";
        } catch (const HeightmapFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_file(path), original);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{c.name});  // no temporary file left
        // Leaves the folder empty for the next case, whose listing must show its own file alone,
        // and for the final check below.
        QFile::remove(path);
    }

    // Folders on the way to the target must not be created, which the empty folder at the end
    // confirms.
    const QString missing = dir.filePath("no/such/folder/out.png");
    try {
        write_heightmap_file(missing.toStdString(), map, false);
        ADD_FAILURE() << "no failure";
    } catch (const HeightmapFileError& e) {
        EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The message of the HeightmapFileError that writing `map` to `path` throws, or "" when it succeeds.
std::string write_error(const QString& path, const Heightmap16& map) {
    try {
        write_heightmap_file(path.toStdString(), map, false);
    } catch (const HeightmapFileError& e) {
        return e.what();
    }
    // Tests search the result for a message, and an empty string contains none, so a write that
    // succeeds by mistake fails them too.
    return "";
}

// Everything in `folder`, hidden files (a left temporary file) included.
QStringList folder_entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST_F(HeightmapWrite, AFolderAtTheTargetSaysSo) {
    // The second name has no extension either, and the message must still speak of the folder:
    // that is the more useful reason, so it has to win over the missing extension.
    for (const char* name : {"folder.png", "folder"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(QDir(dir.path()).mkdir(name));
        EXPECT_NE(write_error(file(name), random_map(16, 16)).find("is a folder"), std::string::npos);
        EXPECT_TRUE(folder_entries(file(name)).isEmpty());
    }
}

TEST_F(HeightmapWrite, AReadOnlyFolderSaysPermissionDenied) {
    // Permission bits do not stop root, so the write would succeed. The full-disk test below needs
    // root instead, so a run skips one or the other.
    if (geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
    ASSERT_TRUE(QDir(dir.path()).mkdir("read_only"));
    write_file(file("read_only/map.png"), Bytes{'k', 'e', 'e', 'p'});
    // Mode 0555 lets files be read but no name be added or replaced. The old file itself stays
    // writable, so the refusal comes from the folder.
    ASSERT_EQ(chmod(file("read_only").toLocal8Bit().constData(), 0555), 0);
    EXPECT_NE(write_error(file("read_only/map.png"), random_map(16, 16)).find("permission denied"), std::string::npos);
    EXPECT_EQ(read_file(file("read_only/map.png")), (Bytes{'k', 'e', 'e', 'p'}));
    // Without write permission the temporary folder could not delete its content at the end of the
    // test.
    chmod(file("read_only").toLocal8Bit().constData(), 0755);
}

// A full disk, made with a 64 KB tmpfs: the message says so, the old file is kept, nothing is left.
TEST_F(HeightmapWrite, AFullDiskSaysSoAndKeepsTheOldFile) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QString small_disk = file("small_disk");
    ASSERT_TRUE(QDir(dir.path()).mkdir("small_disk"));
    // Held in a variable because the guard below keeps a pointer into it. It is declared first and
    // so outlives the guard.
    const QByteArray mount_point = small_disk.toLocal8Bit();
    if (mount("tmpfs", mount_point.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Not a real owner of memory: the deleter is umount, so the disk is released on any way out of
    // the test, and before the fixture deletes the folder it sits in.
    const std::unique_ptr<const char, int (*)(const char*)> unmount(mount_point.constData(), umount);
    const QString target = small_disk + "/map.png";
    write_file(target, Bytes{'k', 'e', 'e', 'p'});

    // 400 x 400 samples are 320000 bytes, and noise does not compress, so the data cannot fit in
    // 65536.
    const std::string error = write_error(target, random_map(400, 400));  // about 320 KB of noise
    EXPECT_NE(error.find("no space left on device"), std::string::npos) << error;
    EXPECT_EQ(read_file(target), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(folder_entries(small_disk), QStringList{"map.png"});
}

// The new file replaces a link at the target's name; the file the link points to is not touched.
TEST_F(HeightmapWrite, ALinkAtTheTargetIsReplacedNotFollowed) {
    write_file(file("elsewhere.png"), Bytes{'k', 'e', 'e', 'p'});
    ASSERT_TRUE(QFile::link(file("elsewhere.png"), file("link.png")));
    const Heightmap16 map = random_map(8, 8);
    write_heightmap_file(file("link.png").toStdString(), map, false);
    EXPECT_FALSE(QFileInfo(file("link.png")).isSymLink());
    EXPECT_EQ(read(file("link.png"), 8, 8).heightmap, map);
    // Unchanged bytes show that the write did not go through the link to the file behind it.
    EXPECT_EQ(read_file(file("elsewhere.png")), (Bytes{'k', 'e', 'e', 'p'}));
}

// A name of `bytes` bytes ending in ".png".
std::string png_name(std::size_t bytes) { return std::string(bytes - 4, 'n') + ".png"; }

// A folder under `base` whose absolute path, with "/" and a name of `name_bytes` bytes, is
// `path_bytes` long: nested folders of at most 200 bytes each.
QString deep_folder(const QString& base, std::size_t path_bytes, std::size_t name_bytes) {
    // Adds folders until the path has the exact length. Sizes are counted in encoded bytes, as the
    // file system's limits are, and not in characters.
    QString folder = base;
    while (std::size_t(folder.toLocal8Bit().size()) + 1 + name_bytes < path_bytes) {
        // The bytes still to fill, after setting aside the file name and the slash before it. A
        // new folder uses its letters and a slash: 500 bytes become folders of 200, 200 and 97
        // letters, which take 201 + 201 + 98.
        const std::size_t room = path_bytes - std::size_t(folder.toLocal8Bit().size()) - 1 - name_bytes;
        // The last folder takes exactly what is left; a folder before it leaves room for another.
        const std::size_t length = room <= 200 ? room - 1 : std::min<std::size_t>(200, room - 2);
        folder += "/" + QString(int(length), 'd');
        // An empty string tells the caller that the folders could not be made, so callers check
        // for it.
        if (!QDir().mkpath(folder)) return {};
    }
    return folder;
}

// Every name the file system accepts is saved, with either kind of temporary file (an unnamed one,
// and the short-named one of file systems without them): the longest file name and the longest path,
// new or replacing a file or a link; nothing else is left in the folder.
TEST_F(HeightmapWrite, EveryLegalNameIsSavedWithEitherKindOfTemporaryFile) {
    // Linux file systems commonly allow 255 bytes in a name, and a path of 4096 bytes including
    // its closing zero, which leaves 4095.
    const QString longest = file("long/" + QString::fromStdString(png_name(255)));
    ASSERT_TRUE(QDir(dir.path()).mkdir("long"));
    const QString deep = deep_folder(file("deep"), 4095, 5);
    ASSERT_FALSE(deep.isEmpty());
    // A path even one byte short would not test the limit, so the length is checked first.
    ASSERT_EQ((deep + "/x.png").toLocal8Bit().size(), 4095);
    write_file(file("elsewhere.png"), Bytes{'k', 'e', 'e', 'p'});
    const struct {
        const char* name;
        QString path;
        std::function<void(const QString&)> before;  // what is at the path before the save
    } targets[] = {
        {"255-byte name, new", longest, [](const QString&) {}},
        {"255-byte name, replacing a file", longest,
         [](const QString& path) {
             write_file(path, Bytes{'o', 'l', 'd'});
         }},
        {"255-byte name, replacing a link", longest,
         [&](const QString& path) { ASSERT_TRUE(QFile::link(file("elsewhere.png"), path)); }},
        {"4095-byte path, new", deep + "/x.png", [](const QString&) {}},
        {"4095-byte path, replacing a file", deep + "/x.png",
         [](const QString& path) {
             write_file(path, Bytes{'o', 'l', 'd'});
         }},
    };
    using internal::TemporaryFileKind;
    for (const TemporaryFileKind kind : {TemporaryFileKind::unnamed_first, TemporaryFileKind::short_name}) {
        for (const auto& t : targets) {
            SCOPED_TRACE(std::string(t.name) + (kind == TemporaryFileKind::short_name ? ", short name" : ""));
            // Targets share paths and each is used with both kinds, so a leftover has to go first.
            // For a link this removes the link and not the file it points to.
            QFile::remove(t.path);
            t.before(t.path);
            const std::string path = t.path.toStdString();
            // The check made before a save must not refuse a name that the save itself can write.
            EXPECT_EQ(output_path_problem(path), "");
            const std::string problem = internal::write_file_atomically(
                path, [](ByteSink& out) { out.write("new", 3); }, kind);
            EXPECT_EQ(problem, "");
            EXPECT_FALSE(QFileInfo(t.path).isSymLink());
            EXPECT_EQ(read_file(t.path), (Bytes{'n', 'e', 'w'}));
            // The listing includes hidden entries, so a temporary file left behind under any name
            // would show.
            EXPECT_EQ(folder_entries(QFileInfo(t.path).path()), QStringList{QFileInfo(t.path).fileName()});
        }
    }
    EXPECT_EQ(read_file(file("elsewhere.png")), (Bytes{'k', 'e', 'e', 'p'}));

    // Through the map writer too, and read back.
    const Heightmap16 map = random_map(6, 5);
    for (const QString& path : {longest, deep + "/x.png"}) {
        write_heightmap_file(path.toStdString(), map, false);
        // The map has 6 rows and 5 columns, and read() takes the width first.
        EXPECT_EQ(read(path, 5, 6).heightmap, map);
    }
}

// A name that no file can have on its file system is refused before anything is written.
TEST_F(HeightmapWrite, ANameTooLongForTheFileSystemIsRefusedAtOnce) {
    // One byte over the limit once "/x.png" is added; the folder itself is 4090 bytes long and can
    // still be made.
    const QString deep = deep_folder(dir.path(), 4096, 5);
    ASSERT_FALSE(deep.isEmpty());
    const struct {
        const char* name;
        QString path;
        const char* message_part;
    } cases[] = {
        {"256-byte name", deep + "/" + QString::fromStdString(png_name(256)), "the file name is too long (256 bytes"},
        {"4096-byte path", deep + "/x.png", "the path is too long (4096 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The check before a save and the save itself must give the same reason, so that a user
        // sees no other message later.
        EXPECT_NE(output_path_problem(c.path.toStdString()).find(c.message_part), std::string::npos)
            << output_path_problem(c.path.toStdString());
        EXPECT_NE(write_error(c.path, random_map(4, 4)).find(c.message_part), std::string::npos);
        EXPECT_EQ(folder_entries(QFileInfo(c.path).path()), QStringList());
    }
}

// A save killed while it writes (kill -9) leaves the old file as it was and nothing beside it.
TEST_F(HeightmapWrite, ASaveKilledMidWriteLeavesNothingBehind) {
    const QString target = file("map.png");
    write_file(target, Bytes{'o', 'l', 'd'});
    // The child uses this pipe to tell the parent that its data is written; ready[0] is the end to
    // read and ready[1] the end to write.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writes a megabyte (past the writer's buffer, so it is in the file), says so, and waits.
        write_file_atomically(target.toStdString(), [&](ByteSink& out) {
            const std::vector<char> block(1 << 20, 'x');
            out.write(block.data(), std::int64_t(block.size()));
            // One byte more than the block, so that the megabyte does not simply wait in the
            // writer's buffer.
            out.write(block.data(), 1);
            (void)!::write(ready[1], "w", 1);
            // Never returns, so the save stays unfinished until the parent kills the process.
            for (;;) pause();
        });
        // _exit skips the destructors and exit handlers of the copied test process, which would
        // otherwise delete the folder the parent still uses.
        _exit(0);
    }
    char signal_byte = 0;
    // Blocks until the child has written, so the listing below sees a save in progress and not one
    // that has yet to begin.
    ASSERT_EQ(::read(ready[0], &signal_byte, 1), 1);
    EXPECT_EQ(folder_entries(dir.path()), QStringList{"map.png"}) << "the file being written has no name";
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the process is really gone before the folder is looked at. SIGKILL cannot be
    // caught, so no clean-up code of the program has run.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(read_file(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folder_entries(dir.path()), QStringList{"map.png"});
}

// A created file is new and private: anything already at the name, a link included, is refused and
// left as it was.
TEST_F(HeightmapWrite, CreatingAFileRefusesAnythingAtItsName) {
    const Heightmap16 map = random_map(8, 8);
    create_heightmap_file(file("new.png").toStdString(), map);
    EXPECT_EQ(read(file("new.png"), 8, 8).heightmap, map);
    // Qt lists the owner's rights a second time as those of the current user, so this is mode
    // 0600: nothing for the group or for others.
    EXPECT_EQ(QFileInfo(file("new.png")).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    write_file(file("elsewhere.png"), Bytes{'k', 'e', 'e', 'p'});
    ASSERT_TRUE(QFile::link(file("elsewhere.png"), file("link.png")));
    // The link points to a file that does not exist. A test for existence that follows links would
    // call this name free and create the file behind it.
    ASSERT_TRUE(QFile::link(file("missing.png"), file("dangling.png")));
    for (const char* name : {"new.png", "link.png", "dangling.png"}) {
        SCOPED_TRACE(name);
        try {
            create_heightmap_file(file(name).toStdString(), random_map(4, 4));
            ADD_FAILURE() << "an existing name was written";
        } catch (const HeightmapFileError& e) {
            EXPECT_NE(std::string(e.what()).find("file exists"), std::string::npos) << e.what();
        }
    }
    // The refused attempts carried a 4 x 4 map, so the 8 x 8 samples show that the first file is
    // whole.
    EXPECT_EQ(read(file("new.png"), 8, 8).heightmap, map);
    EXPECT_EQ(read_file(file("elsewhere.png")), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(QFileInfo::exists(file("missing.png"))) << "nothing was created through the dangling link";
}

using test::cli_path;

TEST_F(HeightmapRead, CliInfoPrintsModeAndKindOrAnError) {
    ASSERT_TRUE(QFile::exists(cli_path())) << cli_path().toStdString();
    write_heightmap_file(file("good.png").toStdString(), random_map(1533, 1533), false);
    write_file(file("bad.png"), Bytes{'n', 'o', 'p', 'e'});
    TiffLayout tiff;
    tiff.bits = 32;
    tiff.format = SAMPLEFORMAT_INT;
    // A constant image passes the header stage and fails at normalising, so its mode line is
    // printed before the error.
    write_tiff(file("flat.tif"), tiff, [](int, int, int) { return 5; });

    // Standard output is compared in full, but errors just by their start, because a read error
    // goes on with the path in the temporary folder.
    const struct {
        const char* file;
        int exit_code;
        const char* out;
        const char* err_start;
    } cases[] = {
        {"good.png", 0, "Original image mode: I;16, size: (1533, 1533)\nkind: native16\n", ""},
        {"bad.png", 1, "", "error: Cannot read '"},
        {"flat.tif", 1, "Original image mode: I, size: (8, 6)\n", "error: Image has no variation.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QProcess cli;
        cli.start(cli_path(), {"info", file(c.file)});
        ASSERT_TRUE(cli.waitForFinished(60000));
        // A crash and a refusal both end the process, and the exit code means something only after
        // a normal exit.
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), c.exit_code);
        EXPECT_EQ(cli.readAllStandardOutput().toStdString(), c.out);
        EXPECT_TRUE(cli.readAllStandardError().toStdString().starts_with(c.err_start));
    }
}

}  // namespace
