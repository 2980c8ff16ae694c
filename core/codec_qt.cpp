// Every other format Qt's image plugins read (JPEG, BMP, GIF, WebP, ...), header first.

#include <QImage>
#include <QImageReader>
#include <QPixelFormat>

#include <cstdlib>
#include <cstring>

#include "core/heightmap_io.h"
#include "core/internal/image_codecs.h"

namespace quarlen::codec {
namespace {

// What the JPEG markers say: the colour components and size of the frame (components 1 grey, 3 YCbCr,
// 4 CMYK or YCCK; 0 when no frame header is found; Qt converts 4-component JPEGs to RGB without
// saying so) and whether the file is complete. It is not when it ends before the first scan or when
// no end-of-image marker follows the scan: inside scan data 0xFF is always followed by 0x00 or a
// restart marker, so an 0xFF 0xD9 pair there is the real end. A marker structure this scan does not
// follow is left to Qt to judge.
struct JpegMarkers {
    int components = 0;
    QSize size;
    bool complete = true;
};

// Reads the rest of the file in pieces, looking for 0xFF 0xD9.
bool contains_end_marker(QIODevice& file) {
    char previous = 0;
    QByteArray piece;
    while (!(piece = file.read(1 << 20)).isEmpty()) {
        if ((previous == '\xFF' && piece[0] == '\xD9') || piece.contains("\xFF\xD9")) return true;
        previous = piece.back();
    }
    return false;
}

JpegMarkers scan_jpeg(QIODevice& file) {
    JpegMarkers found;
    const qint64 start = file.pos();
    unsigned char marker[4];
    if (file.read(reinterpret_cast<char*>(marker), 2) == 2 && marker[0] == 0xFF && marker[1] == 0xD8) {
        while (true) {
            if (!read_exactly(file, marker, 4)) {
                found.complete = false;  // ends before the first scan
                break;
            }
            if (marker[0] != 0xFF) break;
            if (marker[1] == 0xFF) {  // a fill byte before the marker
                file.seek(file.pos() - 3);
                continue;
            }
            const int type = marker[1];
            const int length = (marker[2] << 8) | marker[3];
            const bool frame = type >= 0xC0 && type <= 0xCF && type != 0xC4 && type != 0xC8 && type != 0xCC;
            unsigned char frame_header[6];
            if (frame && read_exactly(file, frame_header, 6)) {
                found.components = frame_header[5];
                found.size = QSize((frame_header[3] << 8) | frame_header[4], (frame_header[1] << 8) | frame_header[2]);
                file.seek(file.pos() - 6);
            }
            if (type == 0xDA) {
                found.complete = contains_end_marker(file);
                break;
            }
            if (length < 2 || !file.seek(file.pos() + length - 2)) break;
        }
    }
    file.seek(start);
    return found;
}

std::uint32_t little_endian(const QByteArray& data, int offset, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[offset + i]);
    return v;
}

// An uncompressed BMP holds (pixel offset + rows x padded row) bytes; Qt fills what is missing with
// black without failing. Compressed (RLE) BMPs are left to Qt.
bool bmp_truncated(QIODevice& file) {
    const QByteArray head = file.peek(34);
    if (head.size() < 34 || !head.startsWith("BM")) return false;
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
    if (!uncompressed || width <= 0 || height == 0 || bits <= 0) return false;
    const long long row_bytes = (width * bits + 31) / 32 * 4;
    return file.size() < pixel_offset + row_bytes * std::llabs(height);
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

GreySamples grey_of(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    if (image.format() == QImage::Format_Grayscale16) {
        Heightmap16 map(h, w);
        for (int y = 0; y < h; ++y) std::memcpy(map.row(y), image.constScanLine(y), std::size_t(w) * 2);
        return map;
    }
    if (image.format() == QImage::Format_Grayscale8) {
        Gray8Grid grey(h, w);
        for (int y = 0; y < h; ++y) std::memcpy(grey.row(y), image.constScanLine(y), std::size_t(w));
        return grey;
    }
    // Colour, palette and bilevel images: BT.601 luma of the (straight, not premultiplied) colour.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    Gray8Grid grey(h, w);
    for (int y = 0; y < h; ++y) luma_of_pixels(rgba.constScanLine(y), std::size_t(w), 4, grey.row(y));
    return grey;
}

}  // namespace

GreySamples decode_with_qt(QIODevice& file, const std::string& path, const HeaderFn& on_header) {
    const JpegMarkers jpeg = scan_jpeg(file);
    // Qt decodes a cut-off JPEG or BMP without an error, filling the missing part with grey or black.
    const bool truncated = !jpeg.complete || bmp_truncated(file);
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) fail_read(path, "not an image file, or a format that cannot be read");
    // Qt's JPEG plugin reads up to the first scan for the header; the frame header is enough.
    const QSize size = jpeg.size.isValid() && !jpeg.size.isEmpty() ? jpeg.size : reader.size();
    const QImage::Format format = reader.imageFormat();

    const std::string mode = jpeg.components == 1   ? std::string("L")
                             : jpeg.components == 3 ? std::string("RGB")
                             : jpeg.components == 4 ? std::string("CMYK")
                                                    : mode_of_format(format);
    const bool header_known = size.isValid() && (known_format(format) || jpeg.components != 0);
    if (header_known) {
        on_header({mode, size.width(), size.height()});
        allow_allocation_for(size);
    }

    if (truncated) fail_read(path, "the image data is truncated");

    QImage image;
    if (!reader.read(&image)) fail_read(path, reader_problem(reader));
    // A plugin that cannot tell the layout from the header alone is named after decoding.
    if (!header_known) on_header({mode_of_format(image.format()), image.width(), image.height()});
    return grey_of(image);
}

}  // namespace quarlen::codec
