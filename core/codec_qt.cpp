// Every other format Qt's image plugins read (JPEG, BMP, GIF, WebP, ...), header first.

#include <QImage>
#include <QImageReader>
#include <QPixelFormat>

#include <cstring>

#include "heightmap_io.h"
#include "image_codecs.h"

namespace quarlen::codec {
namespace {

// The number of colour components in a JPEG's frame header (1 grey, 3 YCbCr, 4 CMYK or YCCK), or 0
// when no frame header is found. Qt converts 4-component JPEGs to RGB without saying so.
int jpeg_components(QIODevice& file) {
    const qint64 start = file.pos();
    int components = 0;
    unsigned char marker[4];
    if (file.read(reinterpret_cast<char*>(marker), 2) == 2 && marker[0] == 0xFF && marker[1] == 0xD8) {
        while (read_exactly(file, marker, 4) && marker[0] == 0xFF) {
            const int type = marker[1];
            const int length = (marker[2] << 8) | marker[3];
            const bool frame = type >= 0xC0 && type <= 0xCF && type != 0xC4 && type != 0xC8 && type != 0xCC;
            if (frame) {
                unsigned char frame_header[6];
                if (read_exactly(file, frame_header, 6)) components = frame_header[5];
                break;
            }
            if (length < 2 || type == 0xDA || !file.seek(file.pos() + length - 2)) break;
        }
    }
    file.seek(start);
    return components;
}

std::string mode_of_format(QImage::Format format) {
    switch (format) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB: return "1";
        case QImage::Format_Indexed8: return "P";
        case QImage::Format_Grayscale8:
        case QImage::Format_Alpha8: return "L";
        case QImage::Format_Grayscale16: return "I;16";
        default: break;
    }
    return QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha ? "RGBA" : "RGB";
}

std::string reader_problem(const QImageReader& reader) {
    std::string problem;
    switch (reader.error()) {
        case QImageReader::UnsupportedFormatError: problem = "not an image file, or a format that cannot be read"; break;
        case QImageReader::InvalidDataError: problem = "the image data is truncated or corrupt"; break;
        case QImageReader::DeviceError: problem = "the file could not be read"; break;
        default: problem = "the image could not be decoded"; break;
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
    const int components = jpeg_components(file);
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) fail_read(path, "not an image file, or a format that cannot be read");
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();

    const std::string mode = components == 1   ? std::string("L")
                             : components == 3 ? std::string("RGB")
                             : components == 4 ? std::string("CMYK")
                                               : mode_of_format(format);
    const bool header_known = size.isValid() && (format != QImage::Format_Invalid || components != 0);
    if (header_known) {
        on_header({mode, size.width(), size.height()});
        allow_allocation_for(size);
    }

    QImage image;
    if (!reader.read(&image)) fail_read(path, reader_problem(reader));
    // A plugin that cannot tell the layout from the header alone is named after decoding.
    if (!header_known) on_header({mode_of_format(image.format()), image.width(), image.height()});
    return grey_of(image);
}

}  // namespace quarlen::codec
