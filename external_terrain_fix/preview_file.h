#pragma once
// Writing a preview image to a file.

#include <string>

#include "core/grid.h"

namespace quarlen::fix {

// Writes an RGB preview as an 8-bit RGB PNG, whatever the name's extension. Atomic
// (core/atomic_file.h): a failed write leaves any old file intact. Throws std::runtime_error
// "Cannot save '<path>': <problem>" naming the cause ("no space left on device", ...).
void save_preview_png(const std::string& path, const PreviewImage& image);

}  // namespace quarlen::fix
