/*
 * Copies an RGB preview into a Qt image, then encodes it as PNG inside an atomic write. Problems
 * found before, during or after encoding go through one helper that throws with the path.
 */
#include "external_terrain_fix/preview_file.h"

#include <QImage>
#include <QImageWriter>
#include <cstring>
#include <stdexcept>

#include "core/atomic_file.h"

namespace quarlen::fix {

void save_preview_png(const std::string& path, const PreviewImage& image) {
    const auto fail = [&](const std::string& problem) {
        throw std::runtime_error("Cannot save '" + path + "': " + problem);
    };
    if (image.channels != 3) fail("a preview must be an RGB image");
    QImage picture(image.width, image.height, QImage::Format_RGB888);
    if (picture.isNull()) fail("there is not enough memory to hold the picture");
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
    // Copied row by row because QImage pads each line to a multiple of 4 bytes: a width of 5 has
    // 15 pixel bytes in a 16-byte line.
    for (int y = 0; y < image.height; ++y) std::memcpy(picture.scanLine(y), image.pixel(0, y), row_bytes);

    if (const std::string problem = output_path_problem(path); !problem.empty()) fail(problem);
    const std::string problem = write_file_atomically(path, [&](QIODevice& out) {
        QImageWriter writer(&out, "png");
        if (!writer.write(picture)) fail(writer.errorString().toStdString());
    });
    if (!problem.empty()) fail(problem);
}

}  // namespace quarlen::fix
