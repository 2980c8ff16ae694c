#pragma once
// Separable Gaussian blur of whole grids.

#include "core/grid.h"
#include "core/rng.h"

namespace quarlen {

// Kernel radius used for a standard deviation: int(4 * sigma + 0.5).
int gaussian_radius(double sigma);

// Gaussian filter along rows then columns, weights exp(-k^2 / 2 sigma^2) for k = -r ... r normalised
// to sum 1. Borders mirror with the edge sample repeated (... c b a | a b c ... | ... c b a),
// repeatedly when the kernel is longer than the line. The result keeps the input's element type.
// sigma <= 0 returns a copy; an infinite or absurdly large sigma throws std::invalid_argument.
// Single-precision grids are filtered in single precision with partial sums joined in double
// precision, which keeps them within 4e-6 of the double-precision filter for values in [0, 1].
FloatGrid blur_gaussian(const FloatGrid& grid, double sigma);
DoubleGrid blur_gaussian(const DoubleGrid& grid, double sigma);

// The same filter on a grid given up by its caller: the result, the same values, lies in the grid's
// own storage, so no second grid is made (a fresh grid costs its page faults on top of the filter,
// and they do not spread over threads as the filter does).
FloatGrid blur_gaussian(FloatGrid&& grid, double sigma);
DoubleGrid blur_gaussian(DoubleGrid&& grid, double sigma);

// blur_gaussian(uniform_noise(rng, rows, cols, scale), sigma): the same samples drawn in the same order
// and the same result, blurred where they were drawn, so that no second grid is made. (The draw is one
// sequence on one thread; handing it from thread to thread band by band stalls whenever the system
// parks one of them.)
DoubleGrid blur_gaussian_uniform_noise(Rng& rng, int rows, int cols, double scale, double sigma);

// The same filter on 16-bit samples (computed as for single-precision grids), each result rounded
// to the nearest integer and clamped to 0 ... 65535.
Heightmap16 blur_gaussian(const Heightmap16& grid, double sigma);

}  // namespace quarlen
