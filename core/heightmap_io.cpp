#include "heightmap_io.h"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <cstring>

#include "conversions.h"
#include "resample.h"

namespace quarlen {

const char* import_kind_name(ImportKind kind) {
    switch (kind) {
        case ImportKind::native16: return "native16";
        case ImportKind::widened8: return "widened8";
        case ImportKind::normalized32: return "normalized32";
    }
    return "unknown";
}

// Provisional reader: 16-bit grey and everything Qt reduces to 8-bit grey.
HeightmapImport read_heightmap_image(const std::string& path, int width, int height, const LogFn& progress) {
    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    if (!size.isValid()) throw HeightmapFileError(reader.errorString().toStdString());
    const bool grey16 = reader.imageFormat() == QImage::Format_Grayscale16;
    HeightmapImport result;
    result.mode = grey16 ? "I;16" : "L";
    result.source_width = size.width();
    result.source_height = size.height();
    if (progress)
        progress("Original image mode: " + result.mode + ", size: (" + std::to_string(size.width()) + ", " +
                 std::to_string(size.height()) + ")");
    QImage image;
    if (!reader.read(&image)) throw HeightmapFileError(reader.errorString().toStdString());
    if (grey16) {
        image = image.convertToFormat(QImage::Format_Grayscale16);
        Heightmap16 map(image.height(), image.width());
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(map.row(y), image.constScanLine(y), sizeof(std::uint16_t) * image.width());
        result.kind = ImportKind::native16;
        result.heightmap = resize_lanczos(map, width, height);
    } else {
        image = image.convertToFormat(QImage::Format_Grayscale8);
        Gray8Grid grey(image.height(), image.width());
        for (int y = 0; y < image.height(); ++y) std::memcpy(grey.row(y), image.constScanLine(y), image.width());
        result.kind = ImportKind::widened8;
        result.heightmap = widen8to16(resize_lanczos(grey, width, height));
    }
    result.normalized = normalize16(result.heightmap);
    return result;
}

// Provisional writer: 16-bit grey PNG only.
void write_heightmap_file(const std::string& path, const Heightmap16& map, bool /*force_png*/) {
    QImage image(map.cols(), map.rows(), QImage::Format_Grayscale16);
    for (int y = 0; y < map.rows(); ++y)
        std::memcpy(image.scanLine(y), map.row(y), sizeof(std::uint16_t) * map.cols());
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) throw HeightmapFileError(file.errorString().toStdString());
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) throw HeightmapFileError(writer.errorString().toStdString());
    if (!file.commit()) throw HeightmapFileError(file.errorString().toStdString());
}

}  // namespace quarlen
