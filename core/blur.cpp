#include "blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

// The vector helpers below are always inlined, so passing vectors by value has no ABI to keep.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quarlen {
namespace {

// Everything the inner loops call is forced inline, so that it is compiled for the instruction set
// of the loop that calls it (see the dispatch below).
#define QUARLEN_INLINE __attribute__((always_inline)) inline

// A vector of Bytes / sizeof(T) lanes of T; one lane is plain T.
template <class T, int Bytes>
struct VectorOf {
    typedef T type __attribute__((vector_size(Bytes)));
};
template <>
struct VectorOf<float, sizeof(float)> {
    using type = float;
};
template <>
struct VectorOf<double, sizeof(double)> {
    using type = double;
};

// The filter computes a block of neighbouring output samples at once: U vectors of L lanes, kept in
// registers while the taps are added, so the inner loop is a few wide loads and arithmetic operations
// on contiguous memory. 128 bytes of lanes per block (64 with 16-byte vectors, which have fewer
// registers); one lane when the vector is a single sample.
template <class T, int VecBytes>
struct Block {
    static constexpr int lanes = VecBytes / static_cast<int>(sizeof(T));
    static constexpr int vectors = VecBytes == sizeof(T) ? 1 : 4;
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
        v = std::clamp(v, 0.0, 65535.0);
        return static_cast<Out>(v + 0.5);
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
        for (int first = 1, last = std::min(radius, kChunk - 1);; first = last + 1, last = std::min(radius, last + kChunk)) {
            add_taps(first, last);
            std::memcpy(lanes, part, sizeof lanes);
            for (int i = 0; i < Shape::size; ++i) total[i] += lanes[i];
            if (last >= radius) break;
            for (int u = 0; u < U; ++u) part[u] = V{};
        }
        for (int i = 0; i < Shape::size; ++i) out[i] = store_cast<Out>(total[i]);
    }
}

// Filters `count` samples: out[i] for i < count from taps[p] + base + i, taps[radius] being the
// centre line. Whole blocks first; the last block overlaps the one before it when count is not a
// multiple of the block (recomputing a sample gives the same value), and lines shorter than a block
// go one sample at a time.
template <int VecBytes, class T, class Out>
QUARLEN_INLINE void filter_lines(const T* const* taps, std::ptrdiff_t base, const T* w, int radius, int count,
                                 Out* out) {
    constexpr int size = Block<T, VecBytes>::size;
    const T* const* centre = taps + radius;
    if (count < size) {
        for (int i = 0; i < count; ++i) filter_block<T, sizeof(T)>(centre, w, radius, base + i, out + i);
        return;
    }
    for (int start = 0; start < count; start += size) {
        const int at = std::min(start, count - size);
        filter_block<T, VecBytes>(centre, w, radius, base + at, out + at);
    }
}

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

// One row along its length: the row is copied with its mirrored borders into a padded buffer
// (converting to the working type), so the tap loop reads plain contiguous memory with no index
// arithmetic. taps[p] points at padded[p].
template <int VecBytes, class In, class T>
QUARLEN_INLINE void filter_row(const In* src, const int* padded_source, int padded_len, T* padded,
                               const T* const* taps, const T* w, int radius, int cols, T* out) {
    for (int p = 0; p < padded_len; ++p) padded[p] = static_cast<T>(src[padded_source[p]]);
    filter_lines<VecBytes>(taps, 0, w, radius, cols, out);
}

// One strip of columns [begin, begin + count) down all rows. row_of holds the row pointers with the
// mirrored rows at both ends, so output row r reads row_of[r ... r + 2 radius].
// The strip's next rows are fetched ahead of use: one row is a whole row length away from the
// next, which the hardware prefetcher does not follow.
template <int VecBytes, class T, class Out>
QUARLEN_INLINE void filter_strip(const T* const* row_of, int rows, int cols, int begin, int count, const T* w,
                                 int radius, Out* out) {
    constexpr int kAhead = 8;
    const int last_row = rows + 2 * radius - 1;
    const std::size_t strip_bytes = static_cast<std::size_t>(count) * sizeof(T);
    for (int r = 0; r < rows; ++r) {
        const char* ahead = reinterpret_cast<const char*>(row_of[std::min(r + 2 * radius + kAhead, last_row)] + begin);
        for (std::size_t b = 0; b < strip_bytes; b += 64) __builtin_prefetch(ahead + b);
        filter_lines<VecBytes>(row_of + r, begin, w, radius, count, out + static_cast<std::size_t>(r) * cols + begin);
    }
}

// The inner loops are compiled three times, for AVX-512, AVX2 and plain x86-64 (SSE2), and the
// best one the processor has is chosen at run time. All three give the same results (the build
// turns off fused multiply-add for this file, and the lanes are independent).
enum class Isa { sse2, avx2, avx512 };

Isa best_isa() {
    static const Isa isa = __builtin_cpu_supports("avx512f") ? Isa::avx512
                           : __builtin_cpu_supports("avx2") ? Isa::avx2
                                                            : Isa::sse2;
    return isa;
}

template <class In, class T>
__attribute__((target("avx512f"))) void row_pass_avx512(const In* src, const int* ps, int n, T* padded,
                                                        const T* const* taps, const T* w, int radius, int cols,
                                                        T* out) {
    filter_row<64>(src, ps, n, padded, taps, w, radius, cols, out);
}
template <class In, class T>
__attribute__((target("avx2"))) void row_pass_avx2(const In* src, const int* ps, int n, T* padded,
                                                   const T* const* taps, const T* w, int radius, int cols, T* out) {
    filter_row<32>(src, ps, n, padded, taps, w, radius, cols, out);
}
template <class In, class T>
void row_pass(const In* src, const int* ps, int n, T* padded, const T* const* taps, const T* w, int radius,
              int cols, T* out) {
    switch (best_isa()) {
        case Isa::avx512: return row_pass_avx512(src, ps, n, padded, taps, w, radius, cols, out);
        case Isa::avx2: return row_pass_avx2(src, ps, n, padded, taps, w, radius, cols, out);
        case Isa::sse2: return filter_row<16>(src, ps, n, padded, taps, w, radius, cols, out);
    }
}

template <class T, class Out>
__attribute__((target("avx512f"))) void strip_pass_avx512(const T* const* row_of, int rows, int cols, int begin,
                                                          int count, const T* w, int radius, Out* out) {
    filter_strip<64>(row_of, rows, cols, begin, count, w, radius, out);
}
template <class T, class Out>
__attribute__((target("avx2"))) void strip_pass_avx2(const T* const* row_of, int rows, int cols, int begin,
                                                     int count, const T* w, int radius, Out* out) {
    filter_strip<32>(row_of, rows, cols, begin, count, w, radius, out);
}
template <class T, class Out>
void strip_pass(const T* const* row_of, int rows, int cols, int begin, int count, const T* w, int radius, Out* out) {
    switch (best_isa()) {
        case Isa::avx512: return strip_pass_avx512(row_of, rows, cols, begin, count, w, radius, out);
        case Isa::avx2: return strip_pass_avx2(row_of, rows, cols, begin, count, w, radius, out);
        case Isa::sse2: return filter_strip<16>(row_of, rows, cols, begin, count, w, radius, out);
    }
}

// Block width of the column pass on this processor (strips are one block wide).
template <class T>
int strip_width() {
    switch (best_isa()) {
        case Isa::avx512: return Block<T, 64>::size;
        case Isa::avx2: return Block<T, 32>::size;
        case Isa::sse2: break;
    }
    return Block<T, 16>::size;
}

// Along rows, the rows shared out between threads.
template <class In, class T>
void blur_rows(const In* in, T* out, int rows, int cols, const T* w, int radius) {
    const std::vector<int> padded_source = mirrored_positions(cols, radius);
    const int padded_len = static_cast<int>(padded_source.size());
#pragma omp parallel
    {
        std::vector<T> padded(padded_len);
        std::vector<const T*> taps(2 * static_cast<std::size_t>(radius) + 1);
        for (std::size_t p = 0; p < taps.size(); ++p) taps[p] = padded.data() + p;
#pragma omp for schedule(static)
        for (int r = 0; r < rows; ++r)
            row_pass(in + static_cast<std::size_t>(r) * cols, padded_source.data(), padded_len, padded.data(),
                     taps.data(), w, radius, cols, out + static_cast<std::size_t>(r) * cols);
    }
}

// Along columns by strips one block wide, each strip down all rows so that the rows under the kernel
// (2 radius + 1 of them) stay in the L1 cache; the strips shared out between threads.
template <class T, class Out>
void blur_columns(const T* in, Out* out, int rows, int cols, const T* w, int radius) {
    const std::vector<int> idx = mirrored_positions(rows, radius);
    std::vector<const T*> row_of(idx.size());
    for (std::size_t p = 0; p < idx.size(); ++p) row_of[p] = in + static_cast<std::size_t>(idx[p]) * cols;
    const int strip = strip_width<T>();
    const int strips = (cols + strip - 1) / strip;
#pragma omp parallel for schedule(static)
    for (int s = 0; s < strips; ++s) {
        const int c0 = s * strip;
        const int width = std::min(strip, cols - c0);
        // A narrow last strip borrows columns from its neighbour so that it still fills a block.
        const bool borrow = width < strip && cols >= strip;
        const int begin = borrow ? cols - strip : c0;
        const int count = borrow ? strip : width;
        strip_pass(row_of.data(), rows, cols, begin, count, w, radius, out);
    }
}

// Along rows into a working grid of type T, then along columns into the result of type Out.
template <class T, class Out, class In>
Grid<Out> blur_separable(const Grid<In>& grid, double sigma) {
    if (!std::isfinite(sigma) || 4.0 * sigma + 0.5 > double(std::numeric_limits<int>::max() / 4))
        throw std::invalid_argument("Gaussian blur: sigma must be a finite number of reasonable size");
    const int radius = gaussian_radius(sigma);
    const std::vector<double> half = half_kernel(sigma, radius);
    const std::vector<T> w(half.begin(), half.end());  // weights in the working precision
    const int rows = grid.rows(), cols = grid.cols();
    // The working grid is filled completely by the first pass, so it is left uninitialised.
    const std::unique_ptr<T[]> along_rows(new T[grid.size()]);
    blur_rows(grid.data(), along_rows.get(), rows, cols, w.data(), radius);
    Grid<Out> out(rows, cols);
    blur_columns(along_rows.get(), out.data(), rows, cols, w.data(), radius);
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
