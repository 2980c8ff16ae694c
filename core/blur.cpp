#include "blur.h"

#include <cmath>
#include <vector>

namespace quarlen {
namespace {

std::vector<double> gaussian_weights(double sigma, int radius) {
    std::vector<double> w(2 * radius + 1);
    double sum = 0.0;
    for (int k = -radius; k <= radius; ++k) {
        w[k + radius] = std::exp(-0.5 * (double(k) * k) / (sigma * sigma));
        sum += w[k + radius];
    }
    for (double& v : w) v /= sum;
    return w;
}

// Index into a line of length n with the mirror rule, repeated as often as needed.
int mirror_index(int i, int n) {
    const int period = 2 * n;
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - 1 - i;
}

template <class T>
void blur_line(const T* in, std::ptrdiff_t stride, int n, const std::vector<double>& w, int radius, T* out,
               std::ptrdiff_t out_stride) {
    for (int i = 0; i < n; ++i) {
        double acc = 0.0;
        for (int k = -radius; k <= radius; ++k) acc += w[k + radius] * in[mirror_index(i + k, n) * stride];
        out[i * out_stride] = static_cast<T>(acc);
    }
}

template <class T>
Grid<T> blur_impl(const Grid<T>& grid, double sigma) {
    if (!(sigma > 0.0) || grid.empty()) return grid;
    const int radius = gaussian_radius(sigma);
    const auto w = gaussian_weights(sigma, radius);
    const int rows = grid.rows(), cols = grid.cols();
    Grid<T> tmp(rows, cols);
#pragma omp parallel for schedule(static)
    for (int r = 0; r < rows; ++r) blur_line(grid.row(r), 1, cols, w, radius, tmp.row(r), 1);
    Grid<T> out(rows, cols);
#pragma omp parallel for schedule(static)
    for (int c = 0; c < cols; ++c) blur_line(tmp.data() + c, cols, rows, w, radius, out.data() + c, cols);
    return out;
}

}  // namespace

int gaussian_radius(double sigma) { return static_cast<int>(4.0 * sigma + 0.5); }

FloatGrid blur_gaussian(const FloatGrid& grid, double sigma) { return blur_impl(grid, sigma); }
DoubleGrid blur_gaussian(const DoubleGrid& grid, double sigma) { return blur_impl(grid, sigma); }

}  // namespace quarlen
