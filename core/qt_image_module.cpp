// The Qt image module: every format Qt's image plugins read (BMP, GIF, WebP, ...), header first.
// Built as its own library and opened by quarlen_core on first use (core/internal/qt_image_module.h).

#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QPixelFormat>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/internal/qt_image_module.h"

namespace quarlen::codec {
namespace {

// A ByteSource as the random-access device Qt's image reader reads.
class SourceDevice final : public QIODevice {
public:
    explicit SourceDevice(ByteSource& source) : source_(source) {
        source_.seek(0);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return source_.size(); }
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && source_.seek(pos); }

protected:
    qint64 readData(char* data, qint64 max) override {
        const std::int64_t got = source_.read(data, max);
        if (got < 0) setErrorString(QString::fromStdString(source_.error()));
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    ByteSource& source_;
};

std::uint32_t little_endian(const std::string& data, int offset, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[offset + i]);
    return v;
}

// An uncompressed BMP holds (pixel offset + rows x padded row) bytes; Qt fills what is missing with
// black without failing. Compressed (RLE) BMPs are left to Qt.
bool bmp_truncated(ByteSource& file) {
    const std::string head = file.peek(34);
    if (head.size() < 34 || head.compare(0, 2, "BM") != 0) return false;
    const std::uint32_t pixel_offset = little_endian(head, 10, 4);
    const std::uint32_t info_size = little_endian(head, 14, 4);
    long long width = 0, height = 0, bits = 0, compression = 0;
    if (info_size == 12) {  // the old OS/2 header
        width = little_endian(head, 18, 2);
        height = little_endian(head, 20, 2);
        bits = little_endian(head, 24, 2);
    } else if (info_size >= 40) {
        width = std::int32_t(little_endian(head, 18, 4));
        height = std::int32_t(little_endian(head, 22, 4));
        bits = little_endian(head, 28, 2);
        compression = little_endian(head, 30, 4);
    } else {
        return false;
    }
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (!uncompressed || width <= 0 || height == 0 || bits <= 0 || bits > 64) return false;
    const long long row_bytes = (width * bits + 31) / 32 * 4;  // below 2^38: width < 2^31, bits <= 64
    const long long pixel_bytes = file.size() - pixel_offset;
    // rows x row_bytes > pixel_bytes, without forming the product (it can overflow)
    return pixel_bytes < 0 || row_bytes > pixel_bytes / std::llabs(height);
}

// Why the run-length coded pixels of an RLE8 or RLE4 BMP do not hold together, or "" when they do (or
// the file is no such BMP). Qt decodes whatever the bytes say and fills the rest with black, so raw
// pixels with the RLE flag set come out as stripes. A run may not pass the end of its row, rows may
// not pass the image's height, and the codes end with the end-of-bitmap marker (or with the data just
// after the last row).
std::string bmp_rle_problem(ByteSource& file) {
    file.seek(0);
    const std::string head = file.peek(54);
    if (head.size() < 54 || head.compare(0, 2, "BM") != 0 || little_endian(head, 14, 4) < 40) return {};
    const std::uint32_t compression = little_endian(head, 30, 4);
    const std::uint32_t bits = little_endian(head, 28, 2);
    if (!((compression == 1 && bits == 8) || (compression == 2 && bits == 4))) return {};
    const long long width = std::int32_t(little_endian(head, 18, 4));
    const long long height = std::llabs(std::int32_t(little_endian(head, 22, 4)));
    const std::uint32_t pixel_offset = little_endian(head, 10, 4);
    if (width <= 0 || height == 0 || pixel_offset >= file.size()) return {};  // Qt refuses these itself
    std::string codes(static_cast<std::size_t>(file.size() - pixel_offset), '\0');
    if (!file.seek(pixel_offset) || !file.read_exactly(codes.data(), static_cast<std::int64_t>(codes.size())))
        return {};

    const char* name = compression == 1 ? "RLE8" : "RLE4";
    const std::string damaged = std::string("the ") + name + " pixel data does not hold together: ";
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(codes[at]); };
    long long x = 0, y = 0;
    std::size_t at = 0;
    while (at + 2 <= codes.size()) {
        const unsigned count = byte(at), code = byte(at + 1);
        at += 2;
        if (count > 0) {  // `count` pixels of one value (or of two alternating ones, in RLE4)
            if (y >= height || x + count > width) return damaged + "a run passes the end of its row";
            x += count;
        } else if (code == 0) {  // end of the row
            if (++y > height) return damaged + "there are more rows than the image's " + std::to_string(height);
            x = 0;
        } else if (code == 1) {  // end of the bitmap
            return {};
        } else if (code == 2) {  // a move right and down
            if (at + 2 > codes.size()) break;
            x += byte(at);
            y += byte(at + 1);
            at += 2;
            if (x > width || y >= height) return damaged + "a move leaves the image";
        } else {  // `code` pixels given one by one, padded to a whole number of 16-bit words
            const std::size_t bytes = compression == 1 ? code : (code + 1) / 2;
            at += (bytes + 1) / 2 * 2;
            if (y >= height || x + code > width) return damaged + "a run passes the end of its row";
            if (at > codes.size()) break;
            x += code;
        }
    }
    if (y == height || (y == height - 1 && x == width)) return {};
    return damaged + "the data ends before the image does";
}

bool known_format(QImage::Format format) { return format > QImage::Format_Invalid && format < QImage::NImageFormats; }

// The mode name of a Qt pixel format; Qt's table has no entry for Format_Invalid.
std::string mode_of_format(QImage::Format format) {
    if (!known_format(format)) return "RGB";
    switch (format) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
            return "1";
        case QImage::Format_Indexed8:
            return "P";
        case QImage::Format_Grayscale8:
        case QImage::Format_Alpha8:
            return "L";
        case QImage::Format_Grayscale16:
            return "I;16";
        default:
            break;
    }
    return QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha ? "RGBA" : "RGB";
}

std::string reader_problem(const QImageReader& reader) {
    std::string problem;
    switch (reader.error()) {
        case QImageReader::UnsupportedFormatError:
            problem = "not an image file, or a format that cannot be read";
            break;
        case QImageReader::InvalidDataError:
            problem = "the image data is truncated or corrupt";
            break;
        case QImageReader::DeviceError:
            problem = "the file could not be read";
            break;
        default:
            problem = "the image could not be decoded";
            break;
    }
    const QString detail = reader.errorString();
    if (!detail.isEmpty() && detail != QLatin1String("Unknown error")) problem += " (" + detail.toStdString() + ")";
    return problem;
}

// Qt refuses images above its allocation limit (256 MB by default); raise it so that every image
// within our own pixel limit can be decoded, at up to 8 bytes a pixel.
void allow_allocation_for(const QSize& size) {
    const long long megabytes = static_cast<long long>(size.width()) * size.height() * 8 / (1024 * 1024) + 1;
    if (megabytes > QImageReader::allocationLimit()) QImageReader::setAllocationLimit(static_cast<int>(megabytes));
}

// When Qt learns the size only while decoding, its allocation limit is what stops a small file from
// claiming a large image: at most the pixels the file can hold, at up to 8 bytes each.
void limit_allocation_to_what_fits_in(qint64 file_bytes) {
    const long long megabytes = file_bytes * PIXELS_PER_BYTE_AT_BEST * 8 / (1024 * 1024) + 1;
    if (megabytes < QImageReader::allocationLimit()) QImageReader::setAllocationLimit(static_cast<int>(megabytes));
}

// Qt's allocation limit is global: raised for one image, it is set back once that image is read, so
// that a later image whose size Qt learns only while decoding meets Qt's own limit again.
struct RestoreAllocationLimit {
    const int previous = QImageReader::allocationLimit();
    ~RestoreAllocationLimit() { QImageReader::setAllocationLimit(previous); }
};

void copy_grey(const QImage& image, SampleSink& samples) {
    const int w = image.width();
    const int h = image.height();
    if (image.format() == QImage::Format_Grayscale16) {
        std::uint16_t* out = samples.grey16(w, h);
        for (int y = 0; y < h; ++y) std::memcpy(out + std::size_t(y) * w, image.constScanLine(y), std::size_t(w) * 2);
        return;
    }
    std::uint8_t* out = samples.grey8(w, h);
    if (image.format() == QImage::Format_Grayscale8) {
        for (int y = 0; y < h; ++y) std::memcpy(out + std::size_t(y) * w, image.constScanLine(y), std::size_t(w));
        return;
    }
    // Colour, palette and bilevel images: BT.601 luma of the (straight, not premultiplied) colour,
    // converted a band of rows at a time so that no RGBA copy of the whole image is made.
    constexpr int BAND_ROWS = 256;
    for (int top = 0; top < h; top += BAND_ROWS) {
        const int rows = std::min(BAND_ROWS, h - top);
        const QImage band = image.copy(0, top, w, rows).convertToFormat(QImage::Format_RGBA8888);
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* p = band.constScanLine(y);
            std::uint8_t* row = out + std::size_t(top + y) * w;
            for (int x = 0; x < w; ++x, p += 4) row[x] = luma8(p[0], p[1], p[2]);
        }
    }
}

}  // namespace
}  // namespace quarlen::codec

extern "C" std::string quarlen_decode_with_qt(quarlen::ByteSource& file, const quarlen::codec::HeaderFn& on_header,
                                              quarlen::codec::SampleSink& samples) {
    using namespace quarlen::codec;
    file.seek(0);
    // Qt decodes a cut-off BMP without an error, filling the missing part with black.
    const bool truncated = bmp_truncated(file);
    const std::string rle_problem = bmp_rle_problem(file);
    file.seek(0);
    SourceDevice device(file);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return "not an image file, or a format that cannot be read";
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    const bool header_known = size.isValid() && known_format(format);
    const RestoreAllocationLimit restore_limit;
    if (header_known) {
        on_header({mode_of_format(format), size.width(), size.height()});
        allow_allocation_for(size);
    } else {
        limit_allocation_to_what_fits_in(file.size());
    }

    if (truncated) return "the image data is truncated";
    if (!rle_problem.empty()) return rle_problem;

    QImage image;
    if (!reader.read(&image)) return reader_problem(reader);
    // A plugin that cannot tell the layout from the header alone is named after decoding.
    if (!header_known) on_header({mode_of_format(image.format()), image.width(), image.height()});
    copy_grey(image, samples);
    return {};
}

// The exported function has the type the program looks it up as.
static_assert(std::is_same_v<decltype(&quarlen_decode_with_qt), quarlen::codec::QtDecodeFn>);
