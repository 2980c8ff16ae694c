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
