#pragma once
// Lanczos resampling (a = 3) and the Gaussian blur of 16-bit images.

#include <memory>
#include <utility>

#include "core/grid.h"

namespace quarlen {

// Resize to width x height with a Lanczos-3 filter whose support widens by the reduction factor when
// shrinking; each axis is resampled separately and an axis that keeps its size is left alone.
// Results are rounded and clamped to the sample type's range. The same size returns the input.
// 8-bit images are filtered in single precision, 16-bit and 32-bit ones in double precision.
// A target with no pixels (a side of 0) gives an empty image; a negative size, or an empty image
// to enlarge, throws std::invalid_argument.
template <class T>
Grid<T> resize_lanczos(const Grid<T>& image, int width, int height);        // uint8_t, uint16_t, int32_t
ColorImage resize_lanczos(const ColorImage& image, int width, int height);  // 1 to 4 channels (RGB, RGBA)

// Gaussian blur of a single-channel 16-bit image with standard deviation `radius` pixels;
// radius 0 returns an unchanged copy.
Heightmap16 blur_image_gaussian(const Heightmap16& image, double radius);

// Repeated resampling of an 8-bit grey raster or an RGB image of one size into an RGB image of another
// size, pixel for pixel what resize_lanczos gives for the RGB image (made from the grey raster with
// R = G = B). The coefficients and buffers are prepared once per pair of sizes; after a change to some
// input rows, update_rows recomputes only the output rows that those rows reach. A plan remembers
// whether it last resampled grey or RGB input: a switch between them recomputes the whole output.
class LanczosPlan {
public:
    // Both sizes at least 1 x 1, else std::invalid_argument.
    LanczosPlan(int in_width, int in_height, int out_width, int out_height);
    ~LanczosPlan();
    LanczosPlan(LanczosPlan&&) noexcept;
    LanczosPlan& operator=(LanczosPlan&&) noexcept;

    int in_width() const;
    int in_height() const;
    int out_width() const;
    int out_height() const;

    // Resamples all of `grey` (in_height x in_width) into `out`, which becomes out_width x out_height RGB.
    void run(const Gray8Grid& grey, ColorImage& out);

    // After rows [row_begin, row_end) of `grey` changed since `out` was last computed by this plan:
    // recomputes the output rows they reach and returns that range [first, last). An `out` of
    // another size is recomputed whole.
    std::pair<int, int> update_rows(const Gray8Grid& grey, int row_begin, int row_end, ColorImage& out);

    // The same for an RGB image of in_width x in_height (else std::invalid_argument).
    void run(const ColorImage& image, ColorImage& out);
    std::pair<int, int> update_rows(const ColorImage& image, int row_begin, int row_end, ColorImage& out);

    // The output rows [first, last) that input rows [row_begin, row_end) contribute to.
    std::pair<int, int> output_rows_reached(int row_begin, int row_end) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarlen
