#include "core/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core/simd.h"

// The vector helpers below are always inlined, so passing vectors by value has no ABI to keep.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quarlen {
namespace {

// The filter computes a block of neighbouring output samples at once: four vectors of L lanes, kept
// in registers while the taps are added (four independent sums keep the adders busy), so the inner
// loop is a few wide loads and arithmetic operations on contiguous memory.
template <class T, int VecBytes>
struct Block {
    static constexpr int lanes = VecBytes / static_cast<int>(sizeof(T));
    static constexpr int vectors = 4;
    static constexpr int size = lanes * vectors;
};

// A single-precision partial sum covers at most this many taps before it joins the double-precision
// total. Each partial sum then carries a rounding error of at most about kChunk units in the last
// place of its own share of the weights, so on values in [0, 1] one pass stays within
// (kChunk + 4) * 2^-24 of the exact sum whatever sigma is, and the two passes within 2.4e-6.
constexpr int kChunk = 16;

template <class V, class T>
QUARLEN_INLINE V load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class Out>
QUARLEN_INLINE Out store_cast(double v) {
    if constexpr (std::is_same_v<Out, std::uint16_t>) {
        v += 0.5;
        v = v > 0.0 ? v : 0.0;  // written so that the store loop vectorises (max, min, truncate)
        v = v < 65535.0 ? v : 65535.0;
        return static_cast<Out>(static_cast<std::int32_t>(v));
    } else {
        return static_cast<Out>(v);
    }
}

// Weighted sums for one block of output samples, out[0 ... size). centre[0] + at is the centre line
// and centre[-k] + at, centre[k] + at the lines k samples away on either side; the kernel is
// symmetric, so each pair is added before it is weighted. Every lane does the same operations in
// the same order whatever the vector width, so all instruction sets give the same results.
template <class T, int VecBytes, class Out>
QUARLEN_INLINE void filter_block(const T* const* centre, const T* w, int radius, std::ptrdiff_t at, Out* out) {
    using V = typename VectorOf<T, VecBytes>::type;
    using Shape = Block<T, VecBytes>;
    constexpr int L = Shape::lanes, U = Shape::vectors;
    V part[U];
    for (int u = 0; u < U; ++u) part[u] = load<V>(centre[0] + at + u * L) * w[0];
    // Adds the taps first ... last into the partial sums.
    auto add_taps = [&](int first, int last) {
        for (int k = first; k <= last; ++k) {
            const T* before = centre[-k] + at;
            const T* after = centre[k] + at;
#pragma GCC unroll 4
            for (int u = 0; u < U; ++u) part[u] += (load<V>(before + u * L) + load<V>(after + u * L)) * w[k];
        }
    };
    T lanes[Shape::size];
    if constexpr (std::is_same_v<T, double>) {
        add_taps(1, radius);
        std::memcpy(lanes, part, sizeof lanes);
        for (int i = 0; i < Shape::size; ++i) out[i] = store_cast<Out>(lanes[i]);
    } else {
        double total[Shape::size] = {};
        for (int first = 1, last = std::min(radius, kChunk - 1);;
             first = last + 1, last = std::min(radius, last + kChunk)) {
            add_taps(first, last);
            std::memcpy(lanes, part, sizeof lanes);
            for (int i = 0; i < Shape::size; ++i) total[i] += static_cast<double>(lanes[i]);
            if (last >= radius) break;
            for (int u = 0; u < U; ++u) part[u] = V{};
        }
        for (int i = 0; i < Shape::size; ++i) out[i] = store_cast<Out>(total[i]);
    }
}

// Filters `count` samples: out[i] for i < count from taps[p] + i, taps[radius] being the centre
// line, a block at a time. Callers make every tap line readable up to a whole number of blocks; the
// outputs of the last block beyond `count` are computed into a scratch block and dropped.
template <int VecBytes, class T, class Out>
QUARLEN_INLINE void filter_lines(const T* const* taps, const T* w, int radius, int count, Out* out) {
    constexpr int size = Block<T, VecBytes>::size;
    const T* const* centre = taps + radius;
    int at = 0;
    for (; at + size <= count; at += size) filter_block<T, VecBytes>(centre, w, radius, at, out + at);
    if (at < count) {
        Out tail[size];
        filter_block<T, VecBytes>(centre, w, radius, at, tail);
        std::copy(tail, tail + (count - at), out + at);
    }
}

// The widest block of any instruction set, in samples: line buffers are padded to a multiple of it.
constexpr int kMaxBlock = 64;

int round_up(int n, int multiple) { return (n + multiple - 1) / multiple * multiple; }

// Index into a line of length n with the mirror rule (edge sample repeated), as often as needed.
int mirror_index(int i, int n) {
    const int period = 2 * n;
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - 1 - i;
}

// For a padded line of n + 2 * radius samples: the source index of each padded position.
std::vector<int> mirrored_positions(int n, int radius) {
    std::vector<int> idx(static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(radius));
    for (std::size_t p = 0; p < idx.size(); ++p) idx[p] = mirror_index(static_cast<int>(p) - radius, n);
    return idx;
}

// Half of the normalised kernel: w[0] for the centre, w[k] for the taps at -k and +k.
std::vector<double> half_kernel(double sigma, int radius) {
    std::vector<double> full(2 * static_cast<std::size_t>(radius) + 1);
    double sum = 0.0;
    for (int k = -radius; k <= radius; ++k) {
        full[k + radius] = std::exp(-0.5 * (double(k) * k) / (sigma * sigma));
        sum += full[k + radius];
    }
    std::vector<double> half(radius + 1);
    for (int k = 0; k <= radius; ++k) half[k] = full[k + radius] / sum;
    return half;
}

// One row along its length. The row is copied, converted to the working type, into a buffer with
// its mirrored borders (`mirrored` gives the source of every padded position), so the tap loop reads
// plain contiguous memory; taps[p] points at padded[p].
template <int VecBytes, class In, class T>
QUARLEN_INLINE void filter_row(const In* src, const int* mirrored, int cols, T* padded, const T* const* taps,
                               const T* w, int radius, T* out) {
    for (int p = 0; p < radius; ++p) padded[p] = static_cast<T>(src[mirrored[p]]);
    for (int c = 0; c < cols; ++c) padded[radius + c] = static_cast<T>(src[c]);
    for (int p = radius + cols; p < cols + 2 * radius; ++p) padded[p] = static_cast<T>(src[mirrored[p]]);
    filter_lines<VecBytes>(taps, w, radius, cols, out);
}

// One strip of columns down all rows. The strip is first copied into `strip` (rows of `stride`
// samples, contiguous, so the filter reads memory in order and may write its result over the
// source); row_of[p] points at the strip row that padded row p mirrors, so output row r reads
// row_of[r ... r + 2 radius].
template <int VecBytes, class T, class Out>
QUARLEN_INLINE void filter_strip(const T* in, int rows, int cols, int c0, int width, T* strip, int stride,
                                 const T* const* row_of, const T* w, int radius, Out* out) {
    for (int r = 0; r < rows; ++r) {
        const T* src = in + static_cast<std::size_t>(r) * cols + c0;
        T* dst = strip + static_cast<std::size_t>(r) * stride;
        for (int c = 0; c < width; ++c) dst[c] = src[c];
        for (int c = width; c < stride; ++c) dst[c] = T(0);
    }
    for (int r = 0; r < rows; ++r)
        filter_lines<VecBytes>(row_of + r, w, radius, width, out + static_cast<std::size_t>(r) * cols + c0);
}

// The inner loops for each instruction set (see simd.h), and the choice between them.
template <class In, class T>
QUARLEN_AVX512 void row_pass_avx512(const In* src, const int* mirrored, int cols, T* padded, const T* const* taps,
                                    const T* w, int radius, T* out) {
    filter_row<64>(src, mirrored, cols, padded, taps, w, radius, out);
}
template <class In, class T>
QUARLEN_AVX2 void row_pass_avx2(const In* src, const int* mirrored, int cols, T* padded, const T* const* taps,
                                const T* w, int radius, T* out) {
    filter_row<32>(src, mirrored, cols, padded, taps, w, radius, out);
}
template <class In, class T>
void row_pass(SimdLevel level, const In* src, const int* mirrored, int cols, T* padded, const T* const* taps,
              const T* w, int radius, T* out) {
    switch (level) {
        case SimdLevel::avx512:
            return row_pass_avx512(src, mirrored, cols, padded, taps, w, radius, out);
        case SimdLevel::avx2:
            return row_pass_avx2(src, mirrored, cols, padded, taps, w, radius, out);
        case SimdLevel::sse2:
            return filter_row<16>(src, mirrored, cols, padded, taps, w, radius, out);
    }
}

template <class T, class Out>
QUARLEN_AVX512 void strip_pass_avx512(const T* in, int rows, int cols, int c0, int width, T* strip, int stride,
                                      const T* const* row_of, const T* w, int radius, Out* out) {
    filter_strip<64>(in, rows, cols, c0, width, strip, stride, row_of, w, radius, out);
}
template <class T, class Out>
QUARLEN_AVX2 void strip_pass_avx2(const T* in, int rows, int cols, int c0, int width, T* strip, int stride,
                                  const T* const* row_of, const T* w, int radius, Out* out) {
    filter_strip<32>(in, rows, cols, c0, width, strip, stride, row_of, w, radius, out);
}
template <class T, class Out>
void strip_pass(SimdLevel level, const T* in, int rows, int cols, int c0, int width, T* strip, int stride,
                const T* const* row_of, const T* w, int radius, Out* out) {
    switch (level) {
        case SimdLevel::avx512:
            return strip_pass_avx512(in, rows, cols, c0, width, strip, stride, row_of, w, radius, out);
        case SimdLevel::avx2:
            return strip_pass_avx2(in, rows, cols, c0, width, strip, stride, row_of, w, radius, out);
        case SimdLevel::sse2:
            return filter_strip<16>(in, rows, cols, c0, width, strip, stride, row_of, w, radius, out);
    }
}

// Block width at a level: the width of the column pass's strips.
template <class T>
int block_size(SimdLevel level) {
    switch (level) {
        case SimdLevel::avx512:
            return Block<T, 64>::size;
        case SimdLevel::avx2:
            return Block<T, 32>::size;
        case SimdLevel::sse2:
            break;
    }
    return Block<T, 16>::size;
}

// Both passes run in one parallel region, each pass shared out between its threads (called from
// inside the region): waking the threads once instead of twice matters when the machine is busy.
// Work is handed out in small pieces as threads come free, so that a thread the system delays holds
// the others up as little as possible.

constexpr double kMinWorkForThreads = 1 << 18;  // samples times taps

// Along rows, from `in` into `out`.
template <class In, class T>
void blur_rows(SimdLevel level, const In* in, T* out, int rows, int cols, const T* w, int radius,
               const std::vector<int>& mirrored) {
    // Readable for whole blocks past the end of the line; the extra samples are never used.
    std::vector<T> padded(static_cast<std::size_t>(round_up(cols, kMaxBlock)) + 2 * radius, T(0));
    std::vector<const T*> taps(2 * static_cast<std::size_t>(radius) + 1);
    for (std::size_t p = 0; p < taps.size(); ++p) taps[p] = padded.data() + p;
#pragma omp for schedule(dynamic, 16)
    for (int r = 0; r < rows; ++r)
        row_pass(level, in + static_cast<std::size_t>(r) * cols, mirrored.data(), cols, padded.data(), taps.data(), w,
                 radius, out + static_cast<std::size_t>(r) * cols);
}

// Along columns by strips one block wide, each strip down all rows, from `in` into `out` (which may
// be the same grid).
template <class T, class Out>
void blur_columns(SimdLevel level, const T* in, Out* out, int rows, int cols, const T* w, int radius,
                  const std::vector<int>& mirrored) {
    const int stride = block_size<T>(level);
    const int strips = (cols + stride - 1) / stride;
    std::vector<T> strip(static_cast<std::size_t>(rows) * stride);
    std::vector<const T*> row_of(mirrored.size());
    for (std::size_t p = 0; p < mirrored.size(); ++p)
        row_of[p] = strip.data() + static_cast<std::size_t>(mirrored[p]) * stride;
    // Consecutive pieces of work take strips from the two halves of the grid in turn, so that threads
    // working at the same time do not write to neighbouring strips (which share cache lines).
    const int half = (strips + 1) / 2;
#pragma omp for schedule(dynamic, 1)
    for (int i = 0; i < strips; ++i) {
        const int c0 = (i % 2 == 0 ? i / 2 : half + i / 2) * stride;
        strip_pass(level, in, rows, cols, c0, std::min(stride, cols - c0), strip.data(), stride, row_of.data(), w,
                   radius, out);
    }
}

// Along rows into `work`, then along columns into `out` (`work` may be `out`: the column pass copies
// each strip before it writes it).
template <class T, class Out, class In>
void blur_two_passes(SimdLevel level, const In* in, T* work, Out* out, int rows, int cols, const T* w, int radius) {
    const std::vector<int> along_rows = mirrored_positions(cols, radius);
    const std::vector<int> along_columns = mirrored_positions(rows, radius);
    // Small grids (a brush's window) are quicker on the calling thread alone.
    const double amount = double(rows) * cols * (radius + 1);
#pragma omp parallel if (amount >= kMinWorkForThreads)
    {
        blur_rows(level, in, work, rows, cols, w, radius, along_rows);
        blur_columns(level, work, out, rows, cols, w, radius, along_columns);  // after the barrier of the rows
    }
}

// Along rows, then along columns into the result of type Out; the working precision is T.
template <class T, class Out, class In>
Grid<Out> blur_separable(const Grid<In>& grid, double sigma) {
    if (!std::isfinite(sigma) || 4.0 * sigma + 0.5 > double(std::numeric_limits<int>::max() / 4))
        throw std::invalid_argument("Gaussian blur: sigma must be a finite number of reasonable size");
    const int radius = gaussian_radius(sigma);
    const std::vector<double> half = half_kernel(sigma, radius);
    const std::vector<T> w(half.begin(), half.end());  // weights in the working precision
    const int rows = grid.rows(), cols = grid.cols();
    const SimdLevel level = simd_level();                  // one level for the whole blur: it sets the strip width
    Grid<Out> out = Grid<Out>::uninitialized(rows, cols);  // both passes write every cell
    if constexpr (std::is_same_v<Out, T>) {
        blur_two_passes(level, grid.data(), out.data(), out.data(), rows, cols, w.data(), radius);
    } else {
        // The working grid is filled completely by the first pass, so it is left uninitialised.
        const std::unique_ptr<T[]> along_rows(new T[grid.size()]);
        blur_two_passes(level, grid.data(), along_rows.get(), out.data(), rows, cols, w.data(), radius);
    }
    return out;
}

}  // namespace

int gaussian_radius(double sigma) { return static_cast<int>(4.0 * sigma + 0.5); }

FloatGrid blur_gaussian(const FloatGrid& grid, double sigma) {
    if (!(sigma > 0.0) || grid.empty()) return grid;
    return blur_separable<float, float>(grid, sigma);
}

DoubleGrid blur_gaussian(const DoubleGrid& grid, double sigma) {
    if (!(sigma > 0.0) || grid.empty()) return grid;
    return blur_separable<double, double>(grid, sigma);
}

Heightmap16 blur_gaussian(const Heightmap16& image, double sigma) {
    if (!(sigma > 0.0) || image.empty()) return image;
    return blur_separable<float, std::uint16_t>(image, sigma);
}

}  // namespace quarlen
