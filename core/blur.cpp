#include "core/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/internal/transpose.h"
#include "core/parallel.h"
#include "core/rng.h"
#include "core/simd.h"

// The vector helpers below are always inlined, so passing vectors by value has no ABI to keep.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quarlen {
namespace {

// Both passes filter "lines": 64 bytes (one cache line) holding 16 floats or 8 doubles, the samples
// of 16 (or 8) neighbouring rows or columns at one position along the filtered direction. A pass
// first gathers its input into a buffer of such lines, one per position with the mirrored border
// added at both ends: the column pass copies a strip of columns, the row pass transposes a band of
// rows. Every tap is then one aligned read of whole lines, and the taps of one output reach no
// further than the buffer's few kilobytes around it, which stay in the first-level cache.
constexpr int kLineBytes = 64;

using tiles::kLineSize;
using tiles::load;
using tiles::transpose_tile;
using tiles::transpose_whole_tile;

// A single-precision partial sum covers at most this many taps before it joins the double-precision
// total. Each partial sum then carries a rounding error of at most about kChunk units in the last
// place of its own share of the weights, so on values in [0, 1] one pass stays within
// (kChunk + 4) * 2^-24 of the exact sum whatever sigma is, and the two passes within 2.4e-6.
constexpr int kChunk = 16;

// Lines of T in one block of memory aligned to a line.
template <class T>
class LineBuffer {
public:
    explicit LineBuffer(std::size_t lines)
        : data_(static_cast<T*>(::operator new[](lines* kLineBytes, std::align_val_t(kLineBytes)))) {}
    ~LineBuffer() { ::operator delete[](data_, std::align_val_t(kLineBytes)); }
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    T* line(std::ptrdiff_t p) { return data_ + p * kLineSize<T>; }

private:
    T* data_;
};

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

// Writes the U lines of results (in double precision or the working type) to out: line j's first
// `width` samples to out + j * out_stride, converted to Out.
template <int U, int S, class R, class Out>
QUARLEN_INLINE void store_lines(const R (&results)[U][S], Out* out, std::ptrdiff_t out_stride, int width) {
    for (int j = 0; j < U; ++j) {
        Out* dst = out + j * out_stride;
        if (width == S) {
            for (int i = 0; i < S; ++i) dst[i] = store_cast<Out>(results[j][i]);
        } else {
            for (int i = 0; i < width; ++i) dst[i] = store_cast<Out>(results[j][i]);
        }
    }
}

// Adds a vector's lanes, widened to double precision, to two vectors of totals (its low and its high
// half). Converting the whole vector at once lets the compiler use the widest conversions.
template <class VD, class V>
QUARLEN_INLINE void add_widened(const V& v, VD& low, VD& high) {
    using Wide = typename VectorOf<double, 2 * static_cast<int>(sizeof(V))>::type;
    const Wide wide = __builtin_convertvector(v, Wide);
    VD halves[2];
    std::memcpy(halves, &wide, sizeof halves);
    low += halves[0];
    high += halves[1];
}

// Filters U consecutive lines: output line j is the weighted sum of the lines j - radius ... j + radius
// around centre + j (in lines). Lanes are independent; each holds the running sums of one output
// sample, four vectors or more in flight so that the adders stay busy. The kernel is symmetric, so
// each pair of lines k apart on either side is added before it is weighted. Every lane does the same
// operations in the same order whatever the vector width, so all instruction sets give the same
// results. Line j's first `width` results go to out + j * out_stride.
template <class T, int VecBytes, int U, class Out>
QUARLEN_INLINE void filter_lines(const T* centre, const T* w, int radius, Out* out, std::ptrdiff_t out_stride,
                                 int width) {
    using V = typename VectorOf<T, VecBytes>::type;
    constexpr int S = kLineSize<T>;
    constexpr int L = VecBytes / static_cast<int>(sizeof(T));
    constexpr int N = S / L;  // vectors per line
    V part[U][N];
    for (int j = 0; j < U; ++j)
        for (int n = 0; n < N; ++n) part[j][n] = load<V>(centre + j * S + n * L) * w[0];
    // Adds the taps first ... last into the partial sums.
    auto add_taps = [&](int first, int last) {
        for (int k = first; k <= last; ++k) {
            const T* before = centre - static_cast<std::ptrdiff_t>(k) * S;
            const T* after = centre + static_cast<std::ptrdiff_t>(k) * S;
            const T wk = w[k];
            for (int j = 0; j < U; ++j)
                for (int n = 0; n < N; ++n)
                    part[j][n] += (load<V>(before + j * S + n * L) + load<V>(after + j * S + n * L)) * wk;
        }
    };
    if constexpr (std::is_same_v<T, double>) {
        add_taps(1, radius);
        double results[U][S];
        std::memcpy(results, part, sizeof results);
        store_lines(results, out, out_stride, width);
    } else {
        // Each vector of partial sums joins two double-precision vectors of totals, its low and high
        // half, after every kChunk taps.
        using VD = typename VectorOf<double, VecBytes>::type;
        VD total[U][2 * N];
        for (int j = 0; j < U; ++j)
            for (int n = 0; n < 2 * N; ++n) total[j][n] = VD{};
        for (int first = 1, last = std::min(radius, kChunk - 1);;
             first = last + 1, last = std::min(radius, last + kChunk)) {
            add_taps(first, last);
            for (int j = 0; j < U; ++j)
                for (int n = 0; n < N; ++n) add_widened(part[j][n], total[j][2 * n], total[j][2 * n + 1]);
            if (last >= radius) break;
            for (int j = 0; j < U; ++j)
                for (int n = 0; n < N; ++n) part[j][n] = V{};
        }
        double results[U][S];
        std::memcpy(results, total, sizeof results);
        store_lines(results, out, out_stride, width);
    }
}

// Lines filtered together at each instruction set: enough independent sums to hide the adders'
// latency, few enough to stay in registers.
constexpr int lines_per_block(int vec_bytes) { return vec_bytes == 64 ? 4 : vec_bytes == 32 ? 2 : 1; }

// Filters the lines radius ... radius + count - 1 of a padded line buffer (the mirrored border fills
// the radius lines on either side): output line i goes to out + i * out_stride, `width` samples.
template <int VecBytes, class T, class Out>
QUARLEN_INLINE void filter_padded(T* lines, const T* w, int radius, int count, Out* out, std::ptrdiff_t out_stride,
                                  int width) {
    constexpr int U = lines_per_block(VecBytes);
    constexpr int S = kLineSize<T>;
    const T* centre = lines + static_cast<std::ptrdiff_t>(radius) * S;
    int i = 0;
    for (; i + U <= count; i += U)
        filter_lines<T, VecBytes, U>(centre + static_cast<std::ptrdiff_t>(i) * S, w, radius, out + i * out_stride,
                                     out_stride, width);
    for (; i < count; ++i)
        filter_lines<T, VecBytes, 1>(centre + static_cast<std::ptrdiff_t>(i) * S, w, radius, out + i * out_stride,
                                     out_stride, width);
}

// Fills the border lines of a buffer of n lines padded by radius on both sides: padded line p is a
// copy of line radius + mirrored[p].
template <class T>
QUARLEN_INLINE void fill_mirrored_border(T* lines, int n, int radius, const int* mirrored) {
    constexpr int S = kLineSize<T>;
    auto copy_line = [&](int p) { std::memcpy(lines + p * S, lines + (radius + mirrored[p]) * S, kLineBytes); };
    for (int p = 0; p < radius; ++p) copy_line(p);
    for (int p = radius + n; p < n + 2 * radius; ++p) copy_line(p);
}

// The row pass of one band of up to S rows, a kernel for simd_dispatch_at (see simd.h), built for
// each instruction set with its vector width: from the band's rows at `src` into those at `dst` (rows
// `cols` samples apart), the band is transposed into lines (line radius + c holds column c of every
// row of the band, converted to the working type), filtered into `results` (one line per column), and
// transposed back.
struct FilterRowBand {
    template <int VecBytes, class In, class T>
    QUARLEN_INLINE void operator()(SimdWidth<VecBytes>, const In* src, int cols, int band, const int* mirrored,
                                   T* lines, T* results, const T* w, int radius, T* dst) const {
        constexpr int S = kLineSize<T>;
        T* body = lines + static_cast<std::ptrdiff_t>(radius) * S;
        const int whole = cols / S * S;  // columns in whole tiles
        if (band == S) {
            for (int c = 0; c < whole; c += S) transpose_whole_tile<VecBytes>(src + c, cols, body + c * S, S);
        } else {
            for (int c = 0; c < whole; c += S) transpose_tile<VecBytes>(src + c, cols, band, body + c * S, S, S);
        }
        for (int c = whole; c < cols; ++c)
            for (int l = 0; l < S; ++l) body[c * S + l] = l < band ? static_cast<T>(src[l * cols + c]) : T(0);
        fill_mirrored_border(lines, cols, radius, mirrored);
        filter_padded<VecBytes>(lines, w, radius, cols, results, S, S);
        if (band == S) {
            for (int c = 0; c < whole; c += S) transpose_whole_tile<VecBytes>(results + c * S, S, dst + c, cols);
        } else {
            for (int c = 0; c < whole; c += S) transpose_tile<VecBytes>(results + c * S, S, S, dst + c, cols, band);
        }
        for (int c = whole; c < cols; ++c)
            for (int l = 0; l < band; ++l) dst[l * cols + c] = results[c * S + l];
    }
};
constexpr FilterRowBand filter_row_band{};

// A column strip is this many lines wide, so that each of its rows is read and written as 256
// contiguous bytes.
constexpr int kStripLines = 4;

// The column pass of one strip of up to kStripLines * S columns (c0 ... c0 + width - 1) down all rows,
// a kernel for simd_dispatch_at built for each instruction set with its vector width. Each S columns
// of the strip are copied into lines of their own (line radius + r holds row r; the result may then be
// written over the source), filtered, and written to their columns of `out`.
struct FilterColumnStrip {
    template <int VecBytes, class T, class Out>
    QUARLEN_INLINE void operator()(SimdWidth<VecBytes>, const T* in, int rows, int cols, int c0, int width,
                                   const int* mirrored, T* lines, const T* w, int radius, Out* out) const {
        constexpr int S = kLineSize<T>;
        const std::ptrdiff_t part_lines = rows + 2 * static_cast<std::ptrdiff_t>(radius);
        const int parts = (width + S - 1) / S;
        auto part_of = [&](int p) { return lines + p * part_lines * S; };
        if (width == kStripLines * S) {
            // Whole strips in a loop with nothing else in it: the rows lie far apart in memory, and a
            // short loop keeps many of their reads in flight.
            for (int r = 0; r < rows; ++r) {
                const T* src = in + static_cast<std::ptrdiff_t>(r) * cols + c0;
                for (int p = 0; p < kStripLines; ++p)
                    std::memcpy(part_of(p) + static_cast<std::ptrdiff_t>(radius + r) * S, src + p * S, kLineBytes);
            }
        } else {
            for (int r = 0; r < rows; ++r) {
                const T* src = in + static_cast<std::ptrdiff_t>(r) * cols + c0;
                for (int p = 0; p < parts; ++p) {
                    T* dst = part_of(p) + static_cast<std::ptrdiff_t>(radius + r) * S;
                    const int n = std::min(S, width - p * S);
                    for (int c = 0; c < n; ++c) dst[c] = src[p * S + c];
                    for (int c = n; c < S; ++c) dst[c] = T(0);
                }
            }
        }
        for (int p = 0; p < parts; ++p) {
            fill_mirrored_border(part_of(p), rows, radius, mirrored);
            filter_padded<VecBytes>(part_of(p), w, radius, rows, out + c0 + p * S, cols, std::min(S, width - p * S));
        }
    }
};
constexpr FilterColumnStrip filter_column_strip{};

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

// Each pass is a parallel step of its own. Work is handed out in small pieces as threads come free,
// so that a thread the system delays holds the others up as little as possible.

// The work of one pass over `cells` cells with a kernel of `radius`: a tap costs a fraction of a plain
// per-cell pass, since it is one multiply-add on whole lines held in the first-level cache.
double pass_work(double cells, int radius) { return cells * WORK_PER_CELL * (1.0 + radius / 24.0); }

// Per-thread buffers of the row pass: the lines of one band and their results.
template <class T>
struct RowBandBuffers {
    explicit RowBandBuffers(int cols, int radius)
        : lines(static_cast<std::size_t>(cols) + 2 * static_cast<std::size_t>(radius)),
          results(static_cast<std::size_t>(cols)) {}
    LineBuffer<T> lines;
    LineBuffer<T> results;
};

// Along rows, from `in` into `out`, a band of kLineSize<T> rows at a time.
template <class In, class T>
void blur_rows(SimdLevel level, const In* in, T* out, int rows, int cols, const T* w, int radius,
               const std::vector<int>& mirrored) {
    constexpr int S = kLineSize<T>;
    PerThread<RowBandBuffers<T>> per_thread(cols, radius);
    const int bands = (rows + S - 1) / S;
    parallel_for(bands, pass_work(double(S) * cols, radius), [&](std::ptrdiff_t b0, std::ptrdiff_t b1) {
        RowBandBuffers<T>& buffers = per_thread.local();
        for (std::ptrdiff_t b = b0; b < b1; ++b) {
            const std::ptrdiff_t first = b * S * cols;
            simd_dispatch_at<filter_row_band>(level, in + first, cols, std::min<int>(S, rows - static_cast<int>(b) * S),
                                              mirrored.data(), buffers.lines.line(0), buffers.results.line(0), w,
                                              radius, out + first);
        }
    });
}

// Along columns by strips kStripLines lines wide, each strip down all rows, from `in` into `out` (which
// may be the same grid).
template <class T, class Out>
void blur_columns(SimdLevel level, const T* in, Out* out, int rows, int cols, const T* w, int radius,
                  const std::vector<int>& mirrored) {
    constexpr int strip_width = kStripLines * kLineSize<T>;
    PerThread<LineBuffer<T>> per_thread(kStripLines *
                                        (static_cast<std::size_t>(rows) + 2 * static_cast<std::size_t>(radius)));
    const int strips = (cols + strip_width - 1) / strip_width;
    // Consecutive strips come from the two halves of the grid in turn, so that threads working at the
    // same time do not write to neighbouring strips (which share cache lines).
    const int half = (strips + 1) / 2;
    parallel_for(strips, pass_work(double(strip_width) * rows, radius), [&](std::ptrdiff_t i0, std::ptrdiff_t i1) {
        LineBuffer<T>& lines = per_thread.local();
        for (int i = static_cast<int>(i0); i < i1; ++i) {
            const int c0 = (i % 2 == 0 ? i / 2 : half + i / 2) * strip_width;
            simd_dispatch_at<filter_column_strip>(level, in, rows, cols, c0, std::min(strip_width, cols - c0),
                                                  mirrored.data(), lines.line(0), w, radius, out);
        }
    });
}

// What one blur needs beside its grids: the kernel's radius, its weights in the working precision T,
// and the source of every padded position along a row and along a column.
template <class T>
struct Filter {
    int radius;
    std::vector<T> w;
    std::vector<int> along_rows, along_columns;
};

template <class T>
Filter<T> make_filter(double sigma, int rows, int cols) {
    if (!std::isfinite(sigma) || 4.0 * sigma + 0.5 > double(std::numeric_limits<int>::max() / 4))
        throw std::invalid_argument("Gaussian blur: sigma must be a finite number of reasonable size");
    const int radius = gaussian_radius(sigma);
    const std::vector<double> half = half_kernel(sigma, radius);
    return {radius, std::vector<T>(half.begin(), half.end()), mirrored_positions(cols, radius),
            mirrored_positions(rows, radius)};
}

// Along rows into `work` by row_pass(), then along columns into `out`. `work` may be `out`: the
// column pass copies each strip before it writes it.
template <class T, class Out, class RowPass>
void blur_two_passes(SimdLevel level, const Filter<T>& f, int rows, int cols, const RowPass& row_pass, T* work,
                     Out* out) {
    row_pass();
    blur_columns(level, work, out, rows, cols, f.w.data(), f.radius, f.along_columns);
}

// Along rows, then along columns into the result of type Out; the working precision is T.
template <class T, class Out, class In>
Grid<Out> blur_separable(const Grid<In>& grid, double sigma) {
    const int rows = grid.rows(), cols = grid.cols();
    const Filter<T> f = make_filter<T>(sigma, rows, cols);
    const SimdLevel level = simd_level();
    Grid<Out> out = Grid<Out>::uninitialized(rows, cols);  // both passes write every cell
    // The working grid is filled completely by the row pass, so it is left uninitialised.
    std::unique_ptr<T[]> separate_work;
    T* work = nullptr;
    if constexpr (std::is_same_v<Out, T>) {
        work = out.data();
    } else {
        separate_work.reset(new T[grid.size()]);
        work = separate_work.get();
    }
    const auto rows_pass = [&] { blur_rows(level, grid.data(), work, rows, cols, f.w.data(), f.radius, f.along_rows); };
    blur_two_passes(level, f, rows, cols, rows_pass, work, out.data());
    return out;
}

// Blurs `grid` where it lies: the row pass copies each band before it writes it back, and the column
// pass each strip.
template <class T>
Grid<T> blur_where_it_lies(Grid<T> grid, double sigma) {
    if (!(sigma > 0.0) || grid.empty()) return grid;
    const int rows = grid.rows(), cols = grid.cols();
    const Filter<T> f = make_filter<T>(sigma, rows, cols);
    const SimdLevel level = simd_level();
    T* field = grid.data();
    const auto rows_pass = [&] { blur_rows(level, field, field, rows, cols, f.w.data(), f.radius, f.along_rows); };
    blur_two_passes(level, f, rows, cols, rows_pass, field, field);
    return grid;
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

FloatGrid blur_gaussian(FloatGrid&& grid, double sigma) { return blur_where_it_lies(std::move(grid), sigma); }

DoubleGrid blur_gaussian(DoubleGrid&& grid, double sigma) { return blur_where_it_lies(std::move(grid), sigma); }

Heightmap16 blur_gaussian(const Heightmap16& image, double sigma) {
    if (!(sigma > 0.0) || image.empty()) return image;
    return blur_separable<float, std::uint16_t>(image, sigma);
}

DoubleGrid blur_gaussian_uniform_noise(Rng& rng, int rows, int cols, double scale, double sigma) {
    return blur_gaussian(uniform_noise(rng, rows, cols, scale), sigma);
}

}  // namespace quarlen
