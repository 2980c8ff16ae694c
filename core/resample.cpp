#include "resample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "blur.h"
#include "conversions.h"

namespace quarlen {
namespace {

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) { return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

// For each output position: the first input index and the normalised weights.
struct Coefficients {
    int taps = 0;
    std::vector<int> first;
    std::vector<double> weights;  // out_size x taps
};

Coefficients make_coefficients(int in_size, int out_size) {
    const double scale = double(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = 3.0 * filter_scale;
    Coefficients co;
    co.taps = static_cast<int>(std::ceil(support)) * 2 + 1;
    co.first.resize(out_size);
    co.weights.assign(static_cast<std::size_t>(out_size) * co.taps, 0.0);
    for (int i = 0; i < out_size; ++i) {
        const double centre = (i + 0.5) * scale;
        int lo = static_cast<int>(centre - support + 0.5);
        int hi = static_cast<int>(centre + support + 0.5);
        lo = std::max(lo, 0);
        hi = std::min(hi, in_size);
        double* w = &co.weights[static_cast<std::size_t>(i) * co.taps];
        double sum = 0.0;
        for (int j = lo; j < hi; ++j) {
            w[j - lo] = lanczos3((j - centre + 0.5) / filter_scale);
            sum += w[j - lo];
        }
        if (sum != 0.0)
            for (int j = 0; j < hi - lo; ++j) w[j] /= sum;
        co.first[i] = lo;
    }
    return co;
}

template <class T>
T clamp_round(double v) {
    const double lo = double(std::numeric_limits<T>::min());
    const double hi = double(std::numeric_limits<T>::max());
    v = std::nearbyint(v);
    return static_cast<T>(std::clamp(v, lo, hi));
}

// Resample interleaved samples (channels per pixel) along x, then along y.
template <class T>
std::vector<T> resize_interleaved(const std::vector<T>& in, int in_w, int in_h, int ch, int out_w, int out_h) {
    std::vector<T> cur = in;
    int w = in_w;
    if (out_w != in_w) {
        const Coefficients co = make_coefficients(in_w, out_w);
        std::vector<T> next(static_cast<std::size_t>(out_w) * in_h * ch);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < in_h; ++y) {
            const T* src = cur.data() + static_cast<std::size_t>(y) * w * ch;
            T* dst = next.data() + static_cast<std::size_t>(y) * out_w * ch;
            for (int x = 0; x < out_w; ++x) {
                const double* wt = &co.weights[static_cast<std::size_t>(x) * co.taps];
                const int lo = co.first[x];
                const int n = std::min(co.taps, w - lo);
                for (int c = 0; c < ch; ++c) {
                    double acc = 0.0;
                    for (int j = 0; j < n; ++j) acc += wt[j] * src[(lo + j) * ch + c];
                    dst[x * ch + c] = clamp_round<T>(acc);
                }
            }
        }
        cur.swap(next);
        w = out_w;
    }
    if (out_h != in_h) {
        const Coefficients co = make_coefficients(in_h, out_h);
        std::vector<T> next(static_cast<std::size_t>(w) * out_h * ch);
        const std::size_t row = static_cast<std::size_t>(w) * ch;
#pragma omp parallel for schedule(static)
        for (int y = 0; y < out_h; ++y) {
            const double* wt = &co.weights[static_cast<std::size_t>(y) * co.taps];
            const int lo = co.first[y];
            const int n = std::min(co.taps, in_h - lo);
            T* dst = next.data() + y * row;
            for (std::size_t i = 0; i < row; ++i) {
                double acc = 0.0;
                for (int j = 0; j < n; ++j) acc += wt[j] * cur[(lo + j) * row + i];
                dst[i] = clamp_round<T>(acc);
            }
        }
        cur.swap(next);
    }
    return cur;
}

}  // namespace

template <class T>
Grid<T> resize_lanczos(const Grid<T>& image, int width, int height) {
    if (image.cols() == width && image.rows() == height) return image;
    Grid<T> out(height, width);
    out.values() = resize_interleaved(image.values(), image.cols(), image.rows(), 1, width, height);
    return out;
}

template Grid<std::uint8_t> resize_lanczos(const Grid<std::uint8_t>&, int, int);
template Grid<std::uint16_t> resize_lanczos(const Grid<std::uint16_t>&, int, int);
template Grid<std::int32_t> resize_lanczos(const Grid<std::int32_t>&, int, int);

ColorImage resize_lanczos(const ColorImage& image, int width, int height) {
    if (image.width == width && image.height == height) return image;
    ColorImage out;
    out.width = width;
    out.height = height;
    out.channels = image.channels;
    out.pixels = resize_interleaved(image.pixels, image.width, image.height, image.channels, width, height);
    return out;
}

Heightmap16 blur_image_gaussian(const Heightmap16& image, double radius) { return blur_gaussian(image, radius); }

}  // namespace quarlen
