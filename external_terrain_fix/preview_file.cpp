#include "external_terrain_fix/preview_file.h"

#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <cstring>
#include <stdexcept>

namespace quarlen::fix {

void save_preview_png(const std::string& path, const PreviewImage& image) {
    if (image.channels != 3) throw std::runtime_error("a preview must be an RGB image");
    QImage picture(image.width, image.height, QImage::Format_RGB888);
    if (picture.isNull()) throw std::runtime_error("cannot hold a preview of this size in memory");
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) std::memcpy(picture.scanLine(y), image.pixel(0, y), row_bytes);

    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
    QImageWriter writer(&file, "png");
    if (!writer.write(picture)) {
        file.cancelWriting();
        throw std::runtime_error("cannot write " + path + ": " + writer.errorString().toStdString());
    }
    if (!file.commit()) throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
}

}  // namespace quarlen::fix
