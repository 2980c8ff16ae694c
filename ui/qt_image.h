#pragma once
// Moving pictures between our image types and Qt's.

#include <QImage>
#include <QString>
#include <optional>

#include "core/grid.h"

namespace quarlen {

// A deep copy of an RGB or RGBA image as a QImage (Format_RGB888 or Format_RGBA8888).
QImage to_qimage(const ColorImage& image);

// A QImage as RGB (or RGBA when keep_alpha and the image has an alpha channel).
ColorImage from_qimage(const QImage& image, bool keep_alpha = false);

// The image at `path` (relative to the working directory) resized to exactly width x height with
// resize_lanczos, or nothing when it cannot be opened, decoded or scaled, or is not a regular file of
// at most 64 MB (a pipe or a device is not opened).
std::optional<QImage> load_scaled_image(const QString& path, int width, int height);

}  // namespace quarlen
