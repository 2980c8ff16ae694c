/*
 * Copies pixels between tightly packed ColorImage rows and QImage, and loads picture files at a
 * given size. A loaded file passes through Qt's decoder, from_qimage, resize_lanczos and to_qimage
 * in turn.
 */
#include "ui/qt_image.h"

#include <QBuffer>
#include <QImageReader>
#include <cstdint>
#include <cstring>

#include "core/heightmap_io.h"
#include "core/regular_file.h"
#include "core/resample.h"

namespace quarlen {

QImage to_qimage(const ColorImage& image) {
    const QImage::Format format = image.channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    QImage out(image.width, image.height, format);
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * image.channels;
    // QImage lines are padded to 4 bytes and ours are not: an RGB row of 5 pixels is 15 bytes here
    // and 16 there, so a single copy of the whole block would shift the rows.
    for (int y = 0; y < image.height; ++y) std::memcpy(out.scanLine(y), image.pixels.data() + y * row_bytes, row_bytes);
    return out;
}

ColorImage from_qimage(const QImage& image, bool keep_alpha) {
    const bool alpha = keep_alpha && image.hasAlphaChannel();
    // The source may be in any QImage format; after this conversion its bytes lie in the order the
    // copy below expects.
    const QImage converted = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    ColorImage out(converted.width(), converted.height(), alpha ? 4 : 3);
    const std::size_t row_bytes = static_cast<std::size_t>(out.width) * out.channels;
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.pixels.data() + y * row_bytes, converted.constScanLine(y), row_bytes);
    return out;
}

std::optional<QImage> load_scaled_image(const QString& path, int width, int height) {
    // Read while a window is built: a pipe or a device in the image's place must not hold it up.
    constexpr std::int64_t MAX_IMAGE_FILE_BYTES = 64LL << 20;
    const SmallFile file = read_small_regular_file(path.toStdString(), MAX_IMAGE_FILE_BYTES);
    if (!file.problem.empty()) return std::nullopt;
    QByteArray bytes = QByteArray::fromStdString(file.bytes);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is checked before any pixels are decoded, and multiplied as long long so that it
    // cannot overflow int. An image whose size the reader cannot tell is refused too.
    if (!size.isValid() || static_cast<long long>(size.width()) * size.height() > MAX_IMAGE_PIXELS) return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return to_qimage(resize_lanczos(from_qimage(image, true), width, height));
}

}  // namespace quarlen
