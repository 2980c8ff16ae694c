// Files made to cost the reader or to slip damage past it: headers that claim far more than the
// file holds, tiles larger than any image needs, corrupt JPEG data, and inputs that are not regular
// files. Each is refused before decoding with a message that names the problem; good files of the
// same formats are still read, and read as before.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "core/heightmap_io.h"
#include "core/internal/image_codecs.h"
#include "tests/support/cli_process.h"
#include "tests/support/image_files.h"

using namespace quarlen;

namespace {

using test::Bytes;
using test::read_file;
using test::write_file;

// The message of the HeightmapFileError that reading `path` throws, or "" when it reads.
std::string read_error(const QString& path, std::vector<std::string>* log = nullptr) {
    try {
        read_heightmap_image(path.toStdString(), 32, 32, [log](const std::string& line) {
            if (log) log->push_back(line);
        });
    } catch (const HeightmapFileError& e) {
        return e.what();
    }
    return "";
}

// ---- Headers that claim more than the file holds ----------------------------------------------------

struct HostileCase {
    const char* file;         // in tests/data/hostile (made by make_hostile_files.py there)
    const char* header_line;  // logged before the refusal
    const char* message_part;
};

const HostileCase HOSTILE_CASES[] = {
    {"claims_14142x14142_rgb.png", "Original image mode: RGB, size: (14142, 14142)", "too small to hold"},
    {"claims_14000x14000.jpg", "Original image mode: L, size: (14000, 14000)", "too small to hold"},
    {"tiles_32768_on_16x16.tif", "Original image mode: L, size: (16, 16)", "tiles (32768 x 32768)"},
};

TEST(HostileInput, HeadersClaimingMoreThanTheFileHoldsAreRefusedBeforeDecoding) {
    for (const HostileCase& c : HOSTILE_CASES) {
        SCOPED_TRACE(c.file);
        const QString path = test::data_file(QString("hostile/") + c.file);
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        std::vector<std::string> log;
        const std::string error = read_error(path, &log);
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
        EXPECT_EQ(log, std::vector<std::string>{c.header_line});

        const test::CliRun run = test::run_cli({"info", path});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err.rfind("error: Cannot read '", 0), 0u) << run.err;
    }
}

// A uniform 14000 x 14000 8-bit PNG compresses to about 190 KB, near deflate's limit of 1032 : 1;
// the size check must still let it through.
TEST(HostileInput, AHugeImageThatReallyCompressesThatWellIsRead) {
    QTemporaryDir dir;
    constexpr int SIDE = 14000;
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const Bytes row(SIDE + 1, 0);  // filter byte and samples
    Bytes compressed(64 * 1024);
    Bytes idat;
    for (int y = 0; y <= SIDE; ++y) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = y < SIDE ? uInt(row.size()) : 0;
        const int flush = y < SIDE ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = compressed.data();
            z.avail_out = uInt(compressed.size());
            deflate(&z, flush);
            idat.insert(idat.end(), compressed.begin(), compressed.end() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    Bytes png = test::png_file(SIDE, SIDE, 8, 0, {});
    png.resize(png.size() - 12);  // drop IEND, then add the data and IEND again
    test::put_chunk(png, "IDAT", idat);
    test::put_chunk(png, "IEND", {});
    ASSERT_LT(png.size(), 200'000u);
    write_file(dir.filePath("huge.png"), png);

    const HeightmapImport result = read_heightmap_image(dir.filePath("huge.png").toStdString(), 16, 16, {});
    EXPECT_EQ(result.source_width, SIDE);
    EXPECT_EQ(result.source_height, SIDE);
    EXPECT_EQ(result.heightmap, Heightmap16(16, 16, 0));
}

// ---- JPEG: strict about damage, unchanged for good files --------------------------------------------

Bytes qt_jpeg(const QImage& image, const std::function<void(QImageWriter&)>& setup = {}) {
    QTemporaryDir dir;
    const QString path = dir.filePath("q.jpg");
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    if (setup) setup(writer);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return read_file(path);
}

QImage colour_picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 11) % 256, (y * 17) % 256, (x * y) % 256));
    return image;
}

// A CMYK JPEG as Adobe software writes it (inverted inks, Adobe marker), which Qt cannot write.
Bytes cmyk_jpeg(int width, int height) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                row[std::size_t(x) * 4 + c] = JSAMPLE((x * 13 + int(cinfo.next_scanline) * 7 + c * 60) % 256);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes bytes(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

// What the reader made of a JPEG before it read JPEG itself: Qt's decoding, reduced to grey.
std::uint8_t qt_grey(const QImage& image, int x, int y) {
    if (image.format() == QImage::Format_Grayscale8) return image.constScanLine(y)[x];
    const QRgb p = image.pixel(x, y);
    return codec::luma8(qRed(p), qGreen(p), qBlue(p));
}

TEST(StrictJpeg, GoodFilesReadExactlyAsQtDecodesThem) {
    constexpr int W = 37, H = 21;  // not a multiple of the 16 x 16 chroma blocks
    const QImage colour = colour_picture(W, H);
    const struct {
        const char* name;
        Bytes file;
        const char* mode;
    } cases[] = {
        {"rgb", qt_jpeg(colour), "RGB"},
        {"grey", qt_jpeg(colour.convertToFormat(QImage::Format_Grayscale8)), "L"},
        {"progressive", qt_jpeg(colour, [](QImageWriter& w) { w.setProgressiveScanWrite(true); }), "RGB"},
        {"optimised", qt_jpeg(colour, [](QImageWriter& w) { w.setOptimizedWrite(true); }), "RGB"},
        {"cmyk", cmyk_jpeg(W, H), "CMYK"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString(c.name) + ".jpg");
        write_file(path, c.file);
        const QImage qt(path);
        ASSERT_EQ(qt.size(), QSize(W, H));
        const HeightmapImport result = read_heightmap_image(path.toStdString(), W, H, {});
        EXPECT_EQ(result.mode, c.mode);
        EXPECT_EQ(result.kind, ImportKind::widened8);
        int differences = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) differences += result.heightmap(y, x) != qt_grey(qt, x, y) * 256;
        EXPECT_EQ(differences, 0);
    }
}

// Offset of the first byte of entropy-coded data: just after the first start-of-scan segment.
std::size_t scan_data_start(const Bytes& jpeg) {
    for (std::size_t i = 0; i + 3 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
    return 0;
}

TEST(StrictJpeg, DamagedFilesAreRefusedNamingTheDamage) {
    const Bytes good = qt_jpeg(colour_picture(64, 48));
    const std::size_t scan = scan_data_start(good);
    ASSERT_GT(scan, 0u);
    const std::size_t middle = scan + (good.size() - 2 - scan) / 2;
    const std::vector<std::uint8_t> end_marker = {0xFF, 0xD9};

    const struct {
        const char* name;
        std::function<Bytes()> make;
        const char* message_part;
    } cases[] = {
        {"extraneous bytes before the end marker",
         [&] {
             Bytes b = good;
             b.insert(b.end() - 2, {0x12, 0x34, 0x56});
             return b;
         },
         "extraneous bytes before marker 0xd9"},
        {"bad Huffman code",
         [&] {
             Bytes b = good;
             for (std::size_t i = middle; i < middle + 32; i += 2) b[i] = 0xFF, b[i + 1] = 0x00;
             return b;
         },
         "bad Huffman code"},
        {"scan cut short, end marker present",
         [&] {
             Bytes b(good.begin(), good.begin() + std::ptrdiff_t(middle));
             b.insert(b.end(), end_marker.begin(), end_marker.end());
             return b;
         },
         "premature end of data segment"},
        {"file cut short", [&] { return Bytes(good.begin(), good.begin() + std::ptrdiff_t(middle)); },
         "Premature end of JPEG file"},
        {"garbage before the first marker segment",
         [&] {
             Bytes b = good;
             b.insert(b.begin() + 2, {0xB9, 0xB9, 0xB9});
             return b;
         },
         "extraneous bytes"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("damaged.jpg");
        write_file(path, c.make());
        const std::string error = read_error(path);
        EXPECT_NE(error.find("the JPEG data is truncated or corrupt"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

// ---- Layouts that do not hold together ---------------------------------------------------------------

void put_le(Bytes& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

constexpr int STRIPED_W = 40, STRIPED_H = 30;
std::uint16_t striped_sample(int x, int y) { return static_cast<std::uint16_t>(x * 1500 + y * 2011 + 7); }

// How a 40 x 30 16-bit grey TIFF in strips of 4 rows is written, and what is changed in it.
struct StripedTiff {
    int rows_per_strip_tag = 4;     // the RowsPerStrip written (the strips always hold 4 rows)
    int offsets_listed = -1;        // how many strip offsets the directory lists (-1: all 8)
    int byte_counts_listed = -1;    // how many strip byte counts (-1: all 8)
    double byte_count_scale = 1.0;  // written byte counts times this
    std::uint64_t last_offset = 0;  // when set, the last strip's offset
    int compression = 1;            // the Compression written
    bool packbits = false;          // the strips really are PackBits data
};

// The TIFF, little-endian: header, strips, directory, then the strip lists.
Bytes striped_tiff(const StripedTiff& t) {
    constexpr int STRIP_ROWS = 4;
    const int strips = (STRIPED_H + STRIP_ROWS - 1) / STRIP_ROWS;
    Bytes data;
    std::vector<std::uint64_t> offsets, counts;
    for (int s = 0; s < strips; ++s) {
        Bytes strip;
        for (int y = s * STRIP_ROWS; y < std::min(STRIPED_H, (s + 1) * STRIP_ROWS); ++y) {
            Bytes row;
            for (int x = 0; x < STRIPED_W; ++x) put_le(row, striped_sample(x, y), 2);
            if (t.packbits) strip.push_back(std::uint8_t(row.size() / 2 - 1));  // two literal runs per row
            strip.insert(strip.end(), row.begin(), row.begin() + std::ptrdiff_t(row.size() / 2));
            if (t.packbits) strip.push_back(std::uint8_t(row.size() / 2 - 1));
            strip.insert(strip.end(), row.begin() + std::ptrdiff_t(row.size() / 2), row.end());
        }
        offsets.push_back(8 + data.size());
        counts.push_back(std::uint64_t(double(strip.size()) * t.byte_count_scale));
        data.insert(data.end(), strip.begin(), strip.end());
    }
    if (t.last_offset) offsets.back() = t.last_offset;
    offsets.resize(t.offsets_listed < 0 ? strips : t.offsets_listed);
    counts.resize(t.byte_counts_listed < 0 ? strips : t.byte_counts_listed);

    Bytes file = {'I', 'I', 42, 0};
    const std::uint64_t directory = 8 + data.size();
    put_le(file, directory, 4);
    file.insert(file.end(), data.begin(), data.end());
    const int entries = 9;
    std::uint64_t lists = directory + 2 + entries * 12 + 4;
    Bytes list_bytes;
    const auto entry = [&](int tag, int type, std::uint64_t count, std::uint64_t value) {
        put_le(file, tag, 2), put_le(file, type, 2), put_le(file, count, 4), put_le(file, value, 4);
    };
    const auto list_entry = [&](int tag, const std::vector<std::uint64_t>& values) {
        if (values.size() == 1) return entry(tag, 4, 1, values[0]);
        entry(tag, 4, values.size(), values.empty() ? 0 : lists + list_bytes.size());
        for (const std::uint64_t v : values) put_le(list_bytes, v, 4);
    };
    put_le(file, entries, 2);
    entry(256, 4, 1, STRIPED_W);  // ImageWidth
    entry(257, 4, 1, STRIPED_H);  // ImageLength
    entry(258, 3, 1, 16);         // BitsPerSample
    entry(259, 3, 1, t.compression);
    entry(262, 3, 1, 1);  // MinIsBlack
    list_entry(273, offsets);
    entry(277, 3, 1, 1);  // SamplesPerPixel
    entry(278, 4, 1, t.rows_per_strip_tag);
    list_entry(279, counts);
    put_le(file, 0, 4);  // no next directory
    file.insert(file.end(), list_bytes.begin(), list_bytes.end());
    return file;
}

// A TIFF whose strip lists, RowsPerStrip or compression flag disagree with its image is refused naming
// the disagreement, instead of showing the bytes it points at as samples; the same file intact, in
// plain or PackBits strips, reads sample for sample.
TEST(StrictTiff, StripsThatDoNotHoldTogetherAreRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath("striped.tif");
    for (const bool packbits : {false, true}) {
        SCOPED_TRACE(packbits ? "PackBits" : "uncompressed");
        write_file(path, striped_tiff({.compression = packbits ? 32773 : 1, .packbits = packbits}));
        const HeightmapImport good = read_heightmap_image(path.toStdString(), STRIPED_W, STRIPED_H, {});
        for (int y = 0; y < STRIPED_H; ++y)
            for (int x = 0; x < STRIPED_W; ++x) ASSERT_EQ(good.heightmap(y, x), striped_sample(x, y));
    }
    const struct {
        const char* name;
        StripedTiff layout;
        const char* message_part;
    } cases[] = {
        {"no strip offsets",
         {.offsets_listed = 0},
         "it lists 0 strip offsets, but its 40 x 30 image in strips of 4 rows needs 8"},
        {"too few strip offsets", {.offsets_listed = 3}, "it lists 3 strip offsets"},
        {"one strip offset", {.offsets_listed = 1}, "it lists 1 strip offsets"},
        {"no strip byte counts", {.byte_counts_listed = 0}, "it lists 0 strip byte counts"},
        {"RowsPerStrip raised", {.rows_per_strip_tag = 8}, "in strips of 8 rows needs 4"},
        {"RowsPerStrip lowered", {.rows_per_strip_tag = 2}, "in strips of 2 rows needs 15"},
        {"RowsPerStrip past the height", {.rows_per_strip_tag = 1000}, "in strips of 30 rows needs 1"},
        {"byte counts halved", {.byte_count_scale = 0.5}, "strip 1 holds 160 bytes, but its 320 bytes of samples"},
        {"strip past the end", {.last_offset = 1 << 20}, "strip 8 runs past the end of the file"},
        {"PackBits flag on raw samples", {.compression = 32773}, "strip 1 is marked as PackBits-compressed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, striped_tiff(c.layout));
        const std::string error = read_error(path);
        EXPECT_NE(error.find("the TIFF file does not hold together"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

// A 37 x 20 8-bit grey BMP (a grey palette); `pixels` are its rows bottom up, `compression` its flag.
Bytes grey_bmp(const Bytes& pixels, int compression) {
    Bytes palette;
    for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    const std::uint64_t offset = 14 + 40 + palette.size();
    Bytes file = {'B', 'M'};
    put_le(file, offset + pixels.size(), 4), put_le(file, 0, 4), put_le(file, offset, 4);
    put_le(file, 40, 4), put_le(file, 37, 4), put_le(file, 20, 4), put_le(file, 1, 2), put_le(file, 8, 2);
    put_le(file, compression, 4), put_le(file, pixels.size(), 4), put_le(file, 2835, 4), put_le(file, 2835, 4);
    put_le(file, 256, 4), put_le(file, 0, 4);
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

std::uint8_t bmp_grey(int x, int y) { return std::uint8_t(40 + (x * 5 + y * 3) % 200); }

// RLE8 codes that the image's pixels really are: each row as runs of one pixel, then the end.
Bytes rle8_pixels() {
    Bytes codes;
    for (int y = 19; y >= 0; --y) {
        for (int x = 0; x < 37; ++x) codes.insert(codes.end(), {1, bmp_grey(x, y)});
        codes.insert(codes.end(), {0, 0});
    }
    codes.insert(codes.end(), {0, 1});
    return codes;
}

// Uncompressed rows, padded to 4 bytes.
Bytes raw8_pixels() {
    Bytes rows;
    for (int y = 19; y >= 0; --y) {
        for (int x = 0; x < 40; ++x) rows.push_back(x < 37 ? bmp_grey(x, y) : 0);
    }
    return rows;
}

// The RLE8 flag on pixels that are not run-length coded is refused; real RLE8 and uncompressed pixels
// read as what they hold.
TEST(StrictBmp, RunLengthFlagsMustMatchThePixels) {
    QTemporaryDir dir;
    const QString path = dir.filePath("grey.bmp");
    for (const auto& [pixels, compression] : {std::pair{raw8_pixels(), 0}, std::pair{rle8_pixels(), 1}}) {
        SCOPED_TRACE(compression);
        write_file(path, grey_bmp(pixels, compression));
        const HeightmapImport good = read_heightmap_image(path.toStdString(), 37, 20, {});
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 37; ++x) ASSERT_EQ(good.heightmap(y, x), bmp_grey(x, y) * 256);
    }
    Bytes cut = rle8_pixels();
    cut.resize(cut.size() / 2);
    const struct {
        const char* name;
        Bytes pixels;
        const char* message_part;
    } cases[] = {
        {"RLE8 flag on uncompressed pixels", raw8_pixels(), "a run passes the end of its row"},
        {"RLE8 codes cut short", cut, "the data ends before the image does"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, grey_bmp(c.pixels, 1));
        const std::string error = read_error(path);
        EXPECT_NE(error.find("the RLE8 pixel data does not hold together"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

// ---- Inputs that are not regular files ---------------------------------------------------------------

TEST(NotARegularFile, FoldersAndDevicesAreRefusedUnopened) {
    QTemporaryDir dir;
    const struct {
        QString path;
        const char* kind;
    } cases[] = {{dir.path(), "folder"}, {"/dev/null", "device"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::string error = read_error(c.path);
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        EXPECT_NE(error.find(c.kind), std::string::npos) << error;
    }
}

// A named pipe without a writer would block open() for ever; run in quarlen-cli so that a regression
// shows as a process that does not finish instead of a hung test.
TEST(NotARegularFile, ANamedPipeIsRefusedWithoutBlocking) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.png");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QProcess cli;
    cli.start(test::cli_path(), {"info", fifo});
    const bool finished = cli.waitForFinished(20000);
    if (!finished) cli.kill();
    ASSERT_TRUE(finished) << "quarlen-cli blocked on a named pipe";
    EXPECT_EQ(cli.exitCode(), 1);
    const std::string err = cli.readAllStandardError().toStdString();
    EXPECT_NE(err.find("not a regular file (it is a named pipe)"), std::string::npos) << err;
}

}  // namespace
