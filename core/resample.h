#pragma once
// Lanczos resampling (a = 3) and the Gaussian blur of 16-bit images.

#include "grid.h"

namespace quarlen {

// Resize to width x height with a Lanczos-3 filter whose support widens by the reduction factor when
// shrinking; each axis is resampled separately and an axis that keeps its size is left alone.
// Results are rounded and clamped to the sample type's range. The same size returns the input.
template <class T>
Grid<T> resize_lanczos(const Grid<T>& image, int width, int height);  // uint8_t, uint16_t, int32_t
ColorImage resize_lanczos(const ColorImage& image, int width, int height);  // RGB or RGBA

// Gaussian blur of a single-channel 16-bit image with standard deviation `radius` pixels;
// radius 0 returns an unchanged copy.
Heightmap16 blur_image_gaussian(const Heightmap16& image, double radius);

}  // namespace quarlen
