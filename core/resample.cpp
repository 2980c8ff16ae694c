#include "core/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/blur.h"
#include "core/parallel.h"
#include "core/simd.h"

// The vector helpers below are always inlined, so passing vectors by value has no ABI to keep.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quarlen {
namespace {

// ---------------------------------------------------------------------------------------------
// Coefficients

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) { return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

// The filter along one axis: output i is the sum over j < count[i] of weight(i, j) times input
// first[i] + j. Weights are normalised to sum 1 and stored `taps` per output, zero beyond count[i].
template <class W>
struct AxisFilter {
    int in_size = 0;
    int out_size = 0;
    int taps = 0;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<W> weights;

    const W* weights_of(int i) const { return weights.data() + static_cast<std::size_t>(i) * taps; }

    // The outputs [first, last) that inputs [begin, end) contribute to (a contiguous range, as the
    // windows move forward with the output index).
    std::pair<int, int> outputs_reached(int begin, int end) const {
        int lo = 0;
        while (lo < out_size && first[lo] + count[lo] <= begin) ++lo;
        int hi = lo;
        while (hi < out_size && first[hi] < end) ++hi;
        return {lo, std::max(lo, hi)};
    }
};

// Lanczos-3 windows: output i is centred on input position (i + 0.5) * in / out; when shrinking the
// kernel is stretched by the reduction factor, so every input sample contributes.
template <class W>
AxisFilter<W> make_axis_filter(int in_size, int out_size) {
    const double scale = double(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = 3.0 * filter_scale;
    AxisFilter<W> f;
    f.in_size = in_size;
    f.out_size = out_size;
    f.taps = static_cast<int>(std::ceil(support)) * 2 + 1;
    f.first.resize(out_size);
    f.count.resize(out_size);
    f.weights.assign(static_cast<std::size_t>(out_size) * f.taps, W(0));
    std::vector<double> w(f.taps);
    for (int i = 0; i < out_size; ++i) {
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(0, static_cast<int>(centre - support + 0.5));
        const int hi = std::min(in_size, static_cast<int>(centre + support + 0.5));
        const int n = std::min(hi - lo, f.taps);
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += w[j] = lanczos3((lo + j - centre + 0.5) / filter_scale);
        W* out = f.weights.data() + static_cast<std::size_t>(i) * f.taps;
        for (int j = 0; j < n; ++j) out[j] = static_cast<W>(sum != 0.0 ? w[j] / sum : 0.0);
        f.first[i] = lo;
        f.count[i] = n;
    }
    return f;
}

// ---------------------------------------------------------------------------------------------
// Sample conversion

// 8-bit images are filtered in single precision (far more than their 8 bits need), 16-bit and
// 32-bit integer images in double precision.
template <class T>
using AccOf = std::conditional_t<std::is_same_v<T, std::uint8_t>, float, double>;

// A filtered value into the output type: unchanged for an intermediate, else rounded to the nearest
// integer (halves up) and clamped to the type's range.
template <class Dst, class Acc>
QUARLEN_INLINE Dst store_cast(Acc v) {
    if constexpr (std::is_floating_point_v<Dst>) {
        return static_cast<Dst>(v);
    } else if constexpr (std::is_same_v<Dst, std::int32_t>) {
        const double r = std::floor(static_cast<double>(v) + 0.5);
        return static_cast<Dst>(std::clamp(r, -2147483648.0, 2147483647.0));
    } else {
        constexpr Acc hi = static_cast<Acc>(std::numeric_limits<Dst>::max());
        v = v < Acc(0) ? Acc(0) : (v > hi ? hi : v);
        return static_cast<Dst>(static_cast<int>(v + Acc(0.5)));
    }
}

// ---------------------------------------------------------------------------------------------
// Pass down the columns: whole output rows at once, row-contiguous and vectorised by the compiler.

// Output rows [y0, y1): row y is the sum over j of weight(y, j) times input row first[y] + j, rows
// of `len` samples starting at `src` and `dst` with the same length. A kernel for simd_dispatch.
template <class Acc, class Src, class Dst>
QUARLEN_INLINE void column_rows(const Src* src, std::size_t len, const AxisFilter<Acc>* filter, int y0, int y1,
                                Dst* dst) {
    const AxisFilter<Acc>& f = *filter;
    constexpr std::size_t kChunk = 1024;  // accumulators stay in the L1 cache
    Acc acc[kChunk];
    for (int y = y0; y < y1; ++y) {
        const Acc* w = f.weights_of(y);
        const Src* top = src + static_cast<std::size_t>(f.first[y]) * len;
        Dst* out = dst + static_cast<std::size_t>(y - y0) * len;
        const int count = f.count[y];
        for (std::size_t i0 = 0; i0 < len; i0 += kChunk) {
            const std::size_t n = std::min(kChunk, len - i0);
            for (std::size_t i = 0; i < n; ++i) acc[i] = Acc(0);
            // Four taps per sweep over the accumulators, added one after the other as in the
            // one-tap loop below (the same sums, fewer loads and stores of the accumulators).
            int j = 0;
            for (; j + 4 <= count; j += 4) {
                const Acc w0 = w[j], w1 = w[j + 1], w2 = w[j + 2], w3 = w[j + 3];
                const Src* s0 = top + static_cast<std::size_t>(j) * len + i0;
                const Src* s1 = s0 + len;
                const Src* s2 = s1 + len;
                const Src* s3 = s2 + len;
                for (std::size_t i = 0; i < n; ++i)
                    acc[i] = (((acc[i] + w0 * static_cast<Acc>(s0[i])) + w1 * static_cast<Acc>(s1[i])) +
                              w2 * static_cast<Acc>(s2[i])) +
                             w3 * static_cast<Acc>(s3[i]);
            }
            for (; j < count; ++j) {
                const Acc wj = w[j];
                const Src* s = top + static_cast<std::size_t>(j) * len + i0;
                for (std::size_t i = 0; i < n; ++i) acc[i] += wj * static_cast<Acc>(s[i]);
            }
            for (std::size_t i = 0; i < n; ++i) out[i0 + i] = store_cast<Dst>(acc[i]);
        }
    }
}

template <class Acc, class Src, class Dst>
void filter_column_rows(const Src* src, std::size_t len, const AxisFilter<Acc>& f, int y0, int y1, Dst* dst) {
    simd_dispatch<column_rows<Acc, Src, Dst>>(src, len, &f, y0, y1, dst);
}

// ---------------------------------------------------------------------------------------------
// Pass along the rows: a block of rows at once, one row per vector lane.
//
// The block's rows are interleaved into `scratch` so that sample e of row l sits at e * L + l; then
// every tap is one vector operation that advances all rows of the block together, and the inner loop
// reads contiguous memory. Several outputs are accumulated at once to keep the adders busy.

// Lanes (rows per block) at a level.
template <class Acc>
int rows_per_block(SimdLevel level) {
    return simd_bytes(level) / static_cast<int>(sizeof(Acc));
}

// Scratch samples needed by a block for an input row of in_w pixels of Ch channels: the interleaved
// rows plus a zero tail that the padded taps of the last outputs may read.
template <class Acc>
std::size_t row_block_scratch(const AxisFilter<Acc>& f, int ch) {
    return static_cast<std::size_t>(f.in_size + f.taps) * ch * (64 / sizeof(Acc));
}

// Transposes an N x N block held as N vectors of N lanes, in log2(N) rounds of pairwise shuffles:
// the round with half-width H swaps the off-diagonal H x H blocks of every 2H x 2H block.
template <int N, int H, bool Second>
constexpr int butterfly_lane(int m) {
    const int block = m / H, offset = m % H, pair = block / 2;
    return (block % 2 ? N : 0) + (Second ? 2 * pair + 1 : 2 * pair) * H + offset;
}

template <class V, int N, int H, std::size_t... M>
QUARLEN_INLINE void butterfly(V* r, std::index_sequence<M...>) {
    for (int i = 0; i < N; ++i) {
        if (i & H) continue;
        const V a = r[i], b = r[i + H];
        r[i] = __builtin_shufflevector(a, b, butterfly_lane<N, H, false>(M)...);
        r[i + H] = __builtin_shufflevector(a, b, butterfly_lane<N, H, true>(M)...);
    }
}

template <class V, int N, int H = N / 2>
QUARLEN_INLINE void transpose(V* r) {
    butterfly<V, N, H>(r, std::make_index_sequence<N>{});
    if constexpr (H > 1) transpose<V, N, H / 2>(r);
}

// Interleaves L rows of row_len samples into scratch (sample e of row l at e * L + l), converting
// them to the working type: L x L blocks are loaded as vectors, transposed and stored as vectors.
template <int VecBytes, class Acc, class Src>
QUARLEN_INLINE void interleave_rows(const Src* const* rows, int nrows, std::size_t row_len, Acc* scratch) {
    using V = typename VectorOf<Acc, VecBytes>::type;
    constexpr int L = VecBytes / static_cast<int>(sizeof(Acc));
    using SrcVector = typename VectorOf<Src, L* static_cast<int>(sizeof(Src))>::type;
    const Src* r[L];
    for (int l = 0; l < L; ++l) r[l] = rows[std::min(l, nrows - 1)];  // spare lanes repeat the last row
    std::size_t e = 0;
    for (; e + L <= row_len; e += L) {
        V block[L];
        for (int l = 0; l < L; ++l) {
            SrcVector v;
            std::memcpy(&v, r[l] + e, sizeof v);
            block[l] = __builtin_convertvector(v, V);
        }
        transpose<V, L>(block);
        std::memcpy(scratch + e * L, block, sizeof block);
    }
    for (; e < row_len; ++e)
        for (int l = 0; l < L; ++l) scratch[e * L + l] = static_cast<Acc>(r[l][e]);
}

// Filters up to rows_per_block(level) rows of Ch samples per pixel along their length, a kernel for
// simd_dispatch_at (see simd.h) built for each instruction set with its vector width: one row per lane.
template <int Ch>
struct FilterRowBlock {
    template <int VecBytes, class Acc, class Src, class Dst>
    QUARLEN_INLINE void operator()(SimdWidth<VecBytes>, const Src* const* rows, int nrows,
                                   const AxisFilter<Acc>* filter, Acc* scratch, Dst* const* out) const {
        using V = typename VectorOf<Acc, VecBytes>::type;
        constexpr int L = VecBytes / static_cast<int>(sizeof(Acc));
        const AxisFilter<Acc>& f = *filter;
        const std::size_t row_len = static_cast<std::size_t>(f.in_size) * Ch;
        interleave_rows<VecBytes>(rows, nrows, row_len, scratch);
        std::fill(scratch + row_len * L, scratch + (row_len + static_cast<std::size_t>(f.taps) * Ch) * L, Acc(0));

        // Outputs per group: enough independent sums to hide the adder latency. A group runs to the
        // longest window in it; the extra taps have weight 0 and add exactly nothing.
        constexpr int X = Ch == 1 ? 4 : (Ch == 2 ? 2 : 1);
        const int out_w = f.out_size;
        for (int x0 = 0; x0 < out_w; x0 += X) {
            int xs[X];
            int taps = 0;
            for (int g = 0; g < X; ++g) {
                xs[g] = std::min(x0 + g, out_w - 1);
                taps = std::max(taps, f.count[xs[g]]);
            }
            V acc[X][Ch];
            for (int g = 0; g < X; ++g)
                for (int k = 0; k < Ch; ++k) acc[g][k] = V{};
            for (int j = 0; j < taps; ++j) {
#pragma GCC unroll 4
                for (int g = 0; g < X; ++g) {
                    const Acc w = f.weights_of(xs[g])[j];
                    const Acc* s = scratch + static_cast<std::size_t>(f.first[xs[g]] + j) * Ch * L;
#pragma GCC unroll 4
                    for (int k = 0; k < Ch; ++k) {
                        V v;
                        std::memcpy(&v, s + k * L, sizeof v);
                        acc[g][k] += w * v;
                    }
                }
            }
            const int groups = std::min(X, out_w - x0);
            for (int g = 0; g < groups; ++g)
                for (int k = 0; k < Ch; ++k) {
                    Acc lanes[L];
                    std::memcpy(lanes, &acc[g][k], sizeof lanes);
                    for (int l = 0; l < nrows; ++l)
                        out[l][static_cast<std::size_t>(x0 + g) * Ch + k] = store_cast<Dst>(lanes[l]);
                }
        }
    }
};
template <int Ch>
constexpr FilterRowBlock<Ch> filter_row_block{};

// ---------------------------------------------------------------------------------------------
// Whole resizes

// Which axis goes first when both change: the order with less work, counting the pass along the
// rows a little dearer for the interleaving of its input. Both orders give nearly the same image;
// the choice depends only on the sizes, so every caller with the same sizes gets the same pixels.
template <class Acc>
bool columns_first(const AxisFilter<Acc>& fx, const AxisFilter<Acc>& fy) {
    auto rows_cost = [&](double rows) { return rows * (double(fx.out_size) * fx.taps + 2.0 * fx.in_size); };
    auto columns_cost = [&](double width) { return double(fy.out_size) * width * fy.taps; };
    const double rows_then_columns = rows_cost(fy.in_size) + columns_cost(fx.out_size);
    const double columns_then_rows = columns_cost(fx.in_size) + rows_cost(fy.out_size);
    return columns_then_rows < rows_then_columns;
}

// Each pass below is a parallel step; small jobs (a brush stamp's rows) run on the calling thread alone,
// since their work pays for no second thread.

// The work of filtering one sample with `f`: a tap is a multiply-add on whole vectors.
template <class Acc>
double sample_work(const AxisFilter<Acc>& f) {
    return WORK_PER_CELL * (1.0 + f.taps / 8.0);
}

// Per-thread buffers of a block of rows: the filter's scratch, the block's input and output rows, and
// (for columns then rows) the block's rows after the pass down the columns.
template <class Acc, class Src, class Dst>
struct RowBlockScratch {
    RowBlockScratch(std::size_t scratch_samples, int block, std::size_t column_samples)
        : scratch(scratch_samples),
          in_rows(static_cast<std::size_t>(block)),
          out_rows(static_cast<std::size_t>(block)),
          columns(column_samples) {}
    std::vector<Acc> scratch;
    std::vector<const Src*> in_rows;
    std::vector<Dst*> out_rows;
    std::vector<Acc> columns;
};

// Pass along the rows for rows [r0, r1) of `src` (rows of src_len samples) into `dst`.
template <int Ch, class Acc, class Src, class Dst>
void rows_pass(SimdLevel level, const Src* src, std::size_t src_len, const AxisFilter<Acc>& fx, int r0, int r1,
               Dst* dst, std::size_t dst_len) {
    const int block = rows_per_block<Acc>(level);
    const int blocks = (r1 - r0 + block - 1) / block;
    PerThread<RowBlockScratch<Acc, Src, Dst>> per_thread(row_block_scratch(fx, Ch), block, std::size_t(0));
    const double block_work = double(block) * double(dst_len) * sample_work(fx);
    parallel_for(blocks, block_work, [&](std::ptrdiff_t b0, std::ptrdiff_t b1) {
        RowBlockScratch<Acc, Src, Dst>& s = per_thread.local();
        for (int b = static_cast<int>(b0); b < b1; ++b) {
            const int first = r0 + b * block;
            const int n = std::min(block, r1 - first);
            for (int l = 0; l < n; ++l) {
                s.in_rows[l] = src + static_cast<std::size_t>(first + l) * src_len;
                s.out_rows[l] = dst + static_cast<std::size_t>(first + l) * dst_len;
            }
            simd_dispatch_at<filter_row_block<Ch>>(level, s.in_rows.data(), n, &fx, s.scratch.data(),
                                                   s.out_rows.data());
        }
    });
}

// Pass down the columns for output rows [y0, y1) of `dst` (rows of len samples, dst pointing at
// row 0), from `src`.
template <class Acc, class Src, class Dst>
void columns_pass(const Src* src, std::size_t len, const AxisFilter<Acc>& fy, int y0, int y1, Dst* dst) {
    constexpr int kRows = 8;
    const int chunks = (y1 - y0 + kRows - 1) / kRows;
    parallel_for(chunks, double(kRows) * double(len) * sample_work(fy), [&](std::ptrdiff_t c0, std::ptrdiff_t c1) {
        for (int c = static_cast<int>(c0); c < c1; ++c) {
            const int a = y0 + c * kRows, b = std::min(y1, a + kRows);
            filter_column_rows(src, len, fy, a, b, dst + static_cast<std::size_t>(a) * len);
        }
    });
}

// Columns then rows for output rows [y0, y1), one block of rows at a time: the block's rows are
// filtered down the columns into a small buffer and then along their length into `dst`.
template <int Ch, class Acc, class Src, class Dst>
void columns_then_rows(SimdLevel level, const Src* src, const AxisFilter<Acc>& fx, const AxisFilter<Acc>& fy, int y0,
                       int y1, Dst* dst) {
    const int block = rows_per_block<Acc>(level);
    const std::size_t in_len = static_cast<std::size_t>(fx.in_size) * Ch;
    const std::size_t out_len = static_cast<std::size_t>(fx.out_size) * Ch;
    const int blocks = (y1 - y0 + block - 1) / block;
    PerThread<RowBlockScratch<Acc, Acc, Dst>> per_thread(row_block_scratch(fx, Ch), block,
                                                         static_cast<std::size_t>(block) * in_len);
    const double block_work = double(block) * (double(in_len) * sample_work(fy) + double(out_len) * sample_work(fx));
    parallel_for(blocks, block_work, [&](std::ptrdiff_t b0, std::ptrdiff_t b1) {
        RowBlockScratch<Acc, Acc, Dst>& s = per_thread.local();
        for (int b = static_cast<int>(b0); b < b1; ++b) {
            const int first = y0 + b * block;
            const int n = std::min(block, y1 - first);
            filter_column_rows(src, in_len, fy, first, first + n, s.columns.data());
            for (int l = 0; l < n; ++l) {
                s.in_rows[l] = s.columns.data() + static_cast<std::size_t>(l) * in_len;
                s.out_rows[l] = dst + static_cast<std::size_t>(first + l) * out_len;
            }
            simd_dispatch_at<filter_row_block<Ch>>(level, s.in_rows.data(), n, &fx, s.scratch.data(),
                                                   s.out_rows.data());
        }
    });
}

// Resamples output rows [y0, y1) from `in` (in_w x in_h pixels of Ch samples) into `out` (rows of
// out_w pixels, pointing at row 0), after input rows [r0, r1) changed; `along_rows` holds the pass
// along the rows of every input row when that pass comes first, and is brought up to date for
// rows [r0, r1). With both ranges whole this is a whole resize.
template <int Ch, class Acc, class T, class Out>
void resample_rows(const T* in, const AxisFilter<Acc>& fx, const AxisFilter<Acc>& fy, bool columns_go_first, int r0,
                   int r1, int y0, int y1, Acc* along_rows, Out* out) {
    const int in_w = fx.in_size, in_h = fy.in_size, out_w = fx.out_size, out_h = fy.out_size;
    const std::size_t in_len = static_cast<std::size_t>(in_w) * Ch;
    const std::size_t out_len = static_cast<std::size_t>(out_w) * Ch;
    const SimdLevel level = simd_level();
    if (in_w == out_w && in_h == out_h) {
        std::copy(in + y0 * in_len, in + y1 * in_len, out + y0 * out_len);
    } else if (in_h == out_h) {
        rows_pass<Ch>(level, in, in_len, fx, y0, y1, out, out_len);
    } else if (in_w == out_w) {
        columns_pass(in, in_len, fy, y0, y1, out);
    } else if (columns_go_first) {
        columns_then_rows<Ch>(level, in, fx, fy, y0, y1, out);
    } else {
        rows_pass<Ch>(level, in, in_len, fx, r0, r1, along_rows, out_len);
        columns_pass(along_rows, out_len, fy, y0, y1, out);
    }
}

// Resizes interleaved samples (Ch per pixel) from in_w x in_h to out_w x out_h.
template <int Ch, class T>
void resize_samples(const T* in, int in_w, int in_h, T* out, int out_w, int out_h) {
    using Acc = AccOf<T>;
    const auto fx = make_axis_filter<Acc>(in_w, out_w);
    const auto fy = make_axis_filter<Acc>(in_h, out_h);
    const bool both = in_w != out_w && in_h != out_h;
    const bool columns_go_first = both && columns_first(fx, fy);
    std::vector<Acc> along_rows(both && !columns_go_first ? static_cast<std::size_t>(out_w) * Ch * in_h : 0);
    resample_rows<Ch>(in, fx, fy, columns_go_first, 0, in_h, 0, out_h, along_rows.data(), out);
}

void check_resize(int in_w, int in_h, int width, int height) {
    if (width < 0 || height < 0) throw std::invalid_argument("Lanczos resize: the target size is negative");
    if ((in_w <= 0 || in_h <= 0) && width > 0 && height > 0)
        throw std::invalid_argument("Lanczos resize: an empty image has no pixels to enlarge");
}

}  // namespace

template <class T>
Grid<T> resize_lanczos(const Grid<T>& image, int width, int height) {
    if (image.cols() == width && image.rows() == height) return image;
    check_resize(image.cols(), image.rows(), width, height);
    Grid<T> out = Grid<T>::uninitialized(height, width);
    if (out.empty()) return out;  // a target with no pixels
    resize_samples<1>(image.data(), image.cols(), image.rows(), out.data(), width, height);
    return out;
}

template Grid<std::uint8_t> resize_lanczos(const Grid<std::uint8_t>&, int, int);
template Grid<std::uint16_t> resize_lanczos(const Grid<std::uint16_t>&, int, int);
template Grid<std::int32_t> resize_lanczos(const Grid<std::int32_t>&, int, int);

ColorImage resize_lanczos(const ColorImage& image, int width, int height) {
    if (image.width == width && image.height == height) return image;
    check_resize(image.width, image.height, width, height);
    ColorImage out(width, height, image.channels);
    if (out.empty()) return out;  // a target with no pixels
    const std::uint8_t* in = image.pixels.data();
    switch (image.channels) {
        case 1:
            resize_samples<1>(in, image.width, image.height, out.pixels.data(), width, height);
            break;
        case 2:
            resize_samples<2>(in, image.width, image.height, out.pixels.data(), width, height);
            break;
        case 3:
            resize_samples<3>(in, image.width, image.height, out.pixels.data(), width, height);
            break;
        case 4:
            resize_samples<4>(in, image.width, image.height, out.pixels.data(), width, height);
            break;
        default:
            throw std::invalid_argument("Lanczos resize: an image has 1 to 4 channels");
    }
    return out;
}

Heightmap16 blur_image_gaussian(const Heightmap16& image, double radius) { return blur_gaussian(image, radius); }

// ---------------------------------------------------------------------------------------------
// LanczosPlan

struct LanczosPlan::Impl {
    enum class Input { none, grey, rgb };

    int in_w, in_h, out_w, out_h;
    AxisFilter<float> fx, fy;
    bool columns_first = false;
    bool rows_first = false;         // both axes change and the pass along the rows comes first
    std::vector<float> along_rows;   // rows first: the rows pass of every input row (in_h x out_w x channels)
    Gray8Grid grey_out;              // the grey result, spread into RGB at the end
    Input last_input = Input::none;  // what along_rows and the last output were computed from

    // Output rows [y0, y1) into grey_out, after input rows [r0, r1) changed.
    void compute(const Gray8Grid& grey, int r0, int r1, int y0, int y1) {
        resample_rows<1>(grey.data(), fx, fy, columns_first, r0, r1, y0, y1, along_rows.data(), grey_out.data());
    }

    // Output rows [y0, y1) into `out`, after input rows [r0, r1) of the RGB image changed.
    void compute(const ColorImage& image, int r0, int r1, int y0, int y1, ColorImage& out) {
        resample_rows<3>(image.pixels.data(), fx, fy, columns_first, r0, r1, y0, y1, along_rows.data(),
                         out.pixels.data());
    }

    // Prepares `out` and the row range for input of kind `input`: a new output image, or a switch
    // between grey and RGB input, leaves nothing to keep, so every row is redone.
    void prepare(Input input, int& row_begin, int& row_end, ColorImage& out) {
        if (out.width != out_w || out.height != out_h || out.channels != 3)
            out = ColorImage(out_w, out_h, 3);
        else if (input == last_input) {
            row_begin = std::clamp(row_begin, 0, in_h);
            row_end = std::clamp(row_end, row_begin, in_h);
            return;
        }
        if (rows_first) along_rows.resize(static_cast<std::size_t>(in_h) * out_w * (input == Input::rgb ? 3 : 1));
        last_input = input;
        row_begin = 0;
        row_end = in_h;
    }
};

LanczosPlan::LanczosPlan(int in_width, int in_height, int out_width, int out_height) : impl_(std::make_unique<Impl>()) {
    if (in_width <= 0 || in_height <= 0 || out_width <= 0 || out_height <= 0)
        throw std::invalid_argument("LanczosPlan: both sizes must be at least 1 x 1");
    Impl& p = *impl_;
    p.in_w = in_width;
    p.in_h = in_height;
    p.out_w = out_width;
    p.out_h = out_height;
    p.fx = make_axis_filter<float>(in_width, out_width);
    p.fy = make_axis_filter<float>(in_height, out_height);
    const bool both = in_width != out_width && in_height != out_height;
    p.columns_first = both && quarlen::columns_first(p.fx, p.fy);
    p.rows_first = both && !p.columns_first;
    p.grey_out = Gray8Grid(out_height, out_width);
}

LanczosPlan::~LanczosPlan() = default;
LanczosPlan::LanczosPlan(LanczosPlan&&) noexcept = default;
LanczosPlan& LanczosPlan::operator=(LanczosPlan&&) noexcept = default;

int LanczosPlan::in_width() const { return impl_->in_w; }
int LanczosPlan::in_height() const { return impl_->in_h; }
int LanczosPlan::out_width() const { return impl_->out_w; }
int LanczosPlan::out_height() const { return impl_->out_h; }

std::pair<int, int> LanczosPlan::output_rows_reached(int row_begin, int row_end) const {
    const Impl& p = *impl_;
    row_begin = std::clamp(row_begin, 0, p.in_h);
    row_end = std::clamp(row_end, row_begin, p.in_h);
    if (row_begin == row_end) return {0, 0};
    if (p.in_h == p.out_h) return {row_begin, row_end};
    return p.fy.outputs_reached(row_begin, row_end);
}

void LanczosPlan::run(const Gray8Grid& grey, ColorImage& out) { update_rows(grey, 0, impl_->in_h, out); }

std::pair<int, int> LanczosPlan::update_rows(const Gray8Grid& grey, int row_begin, int row_end, ColorImage& out) {
    Impl& p = *impl_;
    if (!grey.same_shape(p.in_h, p.in_w))
        throw std::invalid_argument("LanczosPlan: the grey raster does not have the plan's input size");
    p.prepare(Impl::Input::grey, row_begin, row_end, out);
    const auto [y0, y1] = output_rows_reached(row_begin, row_end);
    if (y0 == y1) return {y0, y1};
    p.compute(grey, row_begin, row_end, y0, y1);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* g = p.grey_out.row(y);
        std::uint8_t* rgb = out.pixel(0, y);
        for (int x = 0; x < p.out_w; ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = g[x];
    }
    return {y0, y1};
}

void LanczosPlan::run(const ColorImage& image, ColorImage& out) { update_rows(image, 0, impl_->in_h, out); }

std::pair<int, int> LanczosPlan::update_rows(const ColorImage& image, int row_begin, int row_end, ColorImage& out) {
    Impl& p = *impl_;
    if (image.width != p.in_w || image.height != p.in_h || image.channels != 3)
        throw std::invalid_argument("LanczosPlan: the RGB image does not have the plan's input size");
    p.prepare(Impl::Input::rgb, row_begin, row_end, out);
    const auto [y0, y1] = output_rows_reached(row_begin, row_end);
    if (y0 != y1) p.compute(image, row_begin, row_end, y0, y1, out);
    return {y0, y1};
}

}  // namespace quarlen
