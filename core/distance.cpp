#include "core/distance.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/internal/transpose.h"
#include "core/parallel.h"
#include "core/simd.h"

// The vector helpers below are always inlined, so passing vectors by value has no ABI to keep.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quarlen {
namespace {

// Exact Euclidean distance transform in two passes (Meijster, Roerdink and Hesselink):
//  1. along each column, the distance g to the nearest false cell in that column, by one sweep down
//     and one sweep up (exact in one dimension);
//  2. along each row, the squared distance min over columns i of (x - i)^2 + g(i)^2, by the lower
//     envelope of those parabolas. All arithmetic is in integers, so the squared distances are
//     exact, and the distance is their square root in double precision.

// Column distances for columns [c0, c1) of a rows x cols mask, sweeping each row's stretch in turn so
// that memory is read in row order. A column with no false cell gets `far`, beyond any real distance;
// capping every value there bounds the squares that the row pass computes. G is the narrowest type
// that holds `far` (16 bits for grids up to 32767 rows and columns together): the sweeps and the row
// pass read and write the whole grid of them, so its size sets their memory traffic.
template <class G>
QUARLEN_INLINE void column_distances(const std::uint8_t* mask, int rows, int cols, int c0, int c1, G far, G* g) {
    // Rows of the mask and of g never overlap; saying so lets the compiler vectorise the sweeps.
    {
        const std::uint8_t* __restrict m = mask;
        G* __restrict gr = g;
        for (int c = c0; c < c1; ++c) gr[c] = m[c] ? far : G(0);
    }
    for (int r = 1; r < rows; ++r) {
        const std::uint8_t* __restrict m = mask + static_cast<std::size_t>(r) * cols;
        const G* __restrict above = g + static_cast<std::size_t>(r - 1) * cols;
        G* __restrict gr = g + static_cast<std::size_t>(r) * cols;
        for (int c = c0; c < c1; ++c) {
            const G keep = static_cast<G>(-static_cast<G>(m[c] != 0));  // all ones on true cells
            gr[c] = static_cast<G>(std::min<G>(static_cast<G>(above[c] + 1), far) & keep);
        }
    }
    for (int r = rows - 2; r >= 0; --r) {
        const G* __restrict below = g + static_cast<std::size_t>(r + 1) * cols;
        G* __restrict gr = g + static_cast<std::size_t>(r) * cols;
        for (int c = c0; c < c1; ++c) gr[c] = std::min<G>(gr[c], static_cast<G>(below[c] + 1));
    }
}

// floor(a / b) for b > 0.
template <class Int>
QUARLEN_INLINE Int floor_div(Int a, Int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// floor(a / b) for b > 0 with |a| < 2^31 and b < 2^17, by a division in double precision, which is
// several times quicker than the integer one. It is exact: a and b are exact doubles, and a quotient
// that is not a whole number lies at least 1 / b >= 2^-17 from the nearest whole number, far beyond
// the rounding error of at most 2^-22 on a quotient below 2^31; so rounding never reaches or crosses
// a whole number, and truncation then a step down for negative fractions gives the floor.
QUARLEN_INLINE std::int32_t floor_div_small(std::int32_t a, std::int32_t b) {
    const double q = static_cast<double>(a) / static_cast<double>(b);
    const auto t = static_cast<std::int32_t>(q);
    return t > q ? t - 1 : t;
}

// One row: out[x] = sqrt(min over i of (x - i)^2 + g[i]^2). `site` and `start` are scratch of n
// entries: the envelope's parabolas (by column) and the first x where each one is lowest. Int is
// wide enough for every squared distance (and sum of two) that can occur in this grid.
template <class Int, class G>
QUARLEN_INLINE void row_distances(const G* g, int n, int* site, int* start, double* out) {
    auto f = [g](Int x, int i) {
        const Int dx = x - i;
        return dx * dx + Int(g[i]) * g[i];
    };
    // The last x at which the parabola of column i (i < u) is still no higher than the one of u.
    // Equal heights (runs of water, all 0) need no division: the parabolas cross half-way.
    auto separation = [g](int i, int u) {
        const Int gi = g[i], gu = g[u];
        if (gi == gu) return Int(u + i) >> 1;
        const Int num = Int(u) * u - Int(i) * i + gu * gu - gi * gi, den = 2 * Int(u - i);
        // 32-bit Int is used only where every square and sum of two fits in it, and the row is
        // then below 2^16 cells, within floor_div_small's range.
        if constexpr (sizeof(Int) == 4) return floor_div_small(num, den);
        return floor_div<Int>(num, den);
    };
    int q = 0;
    site[0] = 0;
    start[0] = 0;
    for (int u = 1; u < n; ++u) {
        while (q >= 0 && f(start[q], site[q]) > f(start[q], u)) --q;
        if (q < 0) {
            q = 0;
            site[0] = u;
        } else {
            const Int w = 1 + separation(site[q], u);
            if (w < n) {
                ++q;
                site[q] = u;
                start[q] = static_cast<int>(w);
            }
        }
    }
    for (int x = n - 1; x >= 0; --x) {
        out[x] = static_cast<double>(f(x, site[q]));
        if (x == start[q]) --q;
    }
    for (int x = 0; x < n; ++x) out[x] = std::sqrt(out[x]);
}

// One whole row. Cells with g = 0 (false cells) are at distance 0, and they split the row: for a
// run of true cells [a, b), no column left of a - 1 can beat column a - 1, whose own parabola is
// (x - a + 1)^2 + 0, and likewise right of b; so each run needs only the parabolas of columns
// a - 1 ... b, and the false cells need no work.
// The first x from `x` on with g[x] != 0, or n. Water comes in long runs, so it is skipped a whole
// vector of cells at a time.
template <class G>
QUARLEN_INLINE int first_nonzero(const G* __restrict g, int x, int n) {
    constexpr int kStep = 32;
    for (; x + kStep <= n; x += kStep) {
        G any = 0;
        for (int i = 0; i < kStep; ++i) any |= g[x + i];
        if (any != 0) break;
    }
    while (x < n && g[x] == 0) ++x;
    return x;
}

template <class Int, class G>
QUARLEN_INLINE void row_with_runs(const G* g, int n, int* site, int* start, double* out) {
    int x = 0;
    while (x < n) {
        const int water = x;
        x = first_nonzero(g, x, n);
        std::fill(out + water, out + x, 0.0);
        if (x == n) break;
        const int a = x;
        while (x < n && g[x] != 0) ++x;
        const int lo = std::max(0, a - 1), hi = std::min(n, x + 1);
        row_distances<Int>(g + lo, hi - lo, site, start, out + lo);
    }
}

// The row pass for 16 rows at once, one row in each lane of a vector (AVX-512). The lanes follow the
// lower envelope construction of Felzenszwalb and Huttenlocher, which needs no division: every column
// x of a row is a site with the parabola (t - x)^2 + g(x)^2, and the envelope is a stack of sites,
// each lowest from its breakpoint on. A breakpoint is a fraction num / den (den > 0); fractions are
// compared by cross-multiplication in double precision, exact for every value the grid can give (the
// products stay far below 2^53), so the envelope and every squared distance are exact. Each lane's
// stack is a chain through the sites: at a site's column the scratch keeps what lay below it (site,
// breakpoint, and that site's x^2 + g^2), so popping is one gather of each at the same index. The site
// and its breakpoint's denominator (below 2^16 for rows under 2^15 cells) share one 32-bit value, which
// saves a gather on every pop.
struct EnvelopeScratch {
    std::int32_t* g;          // the band's column distances, g[x * 16 + lane]
    std::int32_t* below;      // the site below x on its lane's stack and its breakpoint's denominator
                              // (site + den * 2^16) ...
    std::int32_t* below_num;  // ... that breakpoint's numerator ...
    std::int32_t* below_h;    // ... and its x^2 + g^2
    double* distance;         // the band's distances, distance[x * 16 + lane]
};

constexpr int kLanes = 16;

#define QUARLEN_AVX512_INLINE QUARLEN_AVX512 QUARLEN_INLINE

using Lanes = VectorOf<std::int32_t, 64>::type;           // 16 lanes of 32-bit integers
using UnsignedLanes = VectorOf<std::uint32_t, 64>::type;  // the same, for shifts that cross the sign bit
using Doubles = VectorOf<double, 64>::type;               // 8 lanes of doubles

// The low and the high 8 lanes of 32-bit integers as doubles.
QUARLEN_AVX512_INLINE Doubles low_half(const Lanes& v) {
    return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7), Doubles);
}
QUARLEN_AVX512_INLINE Doubles high_half(const Lanes& v) {
    return __builtin_convertvector(__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15), Doubles);
}

// Lanes where num_a / den_a <= num_b / den_b, all four 32-bit integers, the denominators positive.
QUARLEN_AVX512_INLINE __mmask16 at_or_before(const Lanes& num_a, const Lanes& den_a, const Lanes& num_b,
                                             const Lanes& den_b) {
    const Doubles lo_a = low_half(num_a) * low_half(den_b), lo_b = low_half(num_b) * low_half(den_a);
    const Doubles hi_a = high_half(num_a) * high_half(den_b), hi_b = high_half(num_b) * high_half(den_a);
    const __mmask8 lo = _mm512_cmp_pd_mask(__m512d(lo_a), __m512d(lo_b), _CMP_LE_OQ);
    const __mmask8 hi = _mm512_cmp_pd_mask(__m512d(hi_a), __m512d(hi_b), _CMP_LE_OQ);
    return static_cast<__mmask16>(lo | (static_cast<unsigned>(hi) << 8));
}

// The top of every lane's stack: its site, breakpoint and x^2 + g^2.
struct StackTop {
    Lanes site, num, den, h;
};

QUARLEN_AVX512_INLINE Lanes gather(const Lanes& keep, __mmask16 lanes, const Lanes& at, const std::int32_t* base) {
    return Lanes(_mm512_mask_i32gather_epi32(__m512i(keep), lanes, __m512i(at), base, 4));
}

// A site and its breakpoint's denominator in one value: site + den * 2^16.
QUARLEN_AVX512_INLINE Lanes pack_site_and_den(const StackTop& top) {
    return top.site | Lanes(UnsignedLanes(top.den) << 16);
}

// In the selected lanes, replaces the top by what lay below it.
QUARLEN_AVX512_INLINE void pop_lanes(StackTop& top, __mmask16 lanes, const EnvelopeScratch& s) {
    const Lanes lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Lanes at = top.site * kLanes + lane;
    const Lanes site_and_den = gather(pack_site_and_den(top), lanes, at, s.below);
    top.site = site_and_den & 0xFFFF;
    top.den = Lanes(UnsignedLanes(site_and_den) >> 16);
    top.num = gather(top.num, lanes, at, s.below_num);
    top.h = gather(top.h, lanes, at, s.below_h);
}

QUARLEN_AVX512_INLINE Lanes site_height(const EnvelopeScratch& s, int x) {
    Lanes g;
    std::memcpy(&g, s.g + x * kLanes, sizeof g);
    return g * g + x * x;
}

// Columns c ... c + 7 of a band of `band` rows from the lanes of s.distance into rows `cols` apart at
// `dst`, as tiles of 8 x 8.
QUARLEN_AVX512_INLINE void scatter_columns(const EnvelopeScratch& s, int cols, int band, int c, double* dst) {
    constexpr int D = tiles::kLineSize<double>;
    for (int half = 0; half < kLanes / D; ++half) {
        const int rows_here = std::min(D, band - half * D);
        if (rows_here <= 0) break;
        double* dst_rows = dst + half * D * cols + c;
        const double* src_lanes = s.distance + half * D + c * kLanes;
        if (rows_here == D)
            tiles::transpose_whole_tile<64>(src_lanes, kLanes, dst_rows, cols);
        else
            tiles::transpose_tile<64>(src_lanes, kLanes, D, dst_rows, cols, rows_here);
    }
}

// The columns from `first` on that do not fill a tile, one value at a time.
QUARLEN_AVX512_INLINE void scatter_tail(const EnvelopeScratch& s, int cols, int band, int first, double* dst) {
    for (int c = first; c < cols; ++c)
        for (int l = 0; l < band; ++l) dst[l * cols + c] = s.distance[c * kLanes + l];
}

// Distances of 16 rows of n columns from s.g, through s.distance into the first `band` rows `n` apart at
// `out`: each tile of 8 columns goes out as soon as the sweep from the right has finished it, while it is
// still in the first-level cache.
QUARLEN_AVX512 void envelope_band(int n, const EnvelopeScratch& s, int band, double* out) {
    constexpr int D = tiles::kLineSize<double>;
    const int whole = n / D * D;
    // The first site is lowest from minus infinity on: a breakpoint below any the grid can give.
    StackTop top{Lanes{}, Lanes{} - (1 << 30), Lanes{} + 1, site_height(s, 0)};
    for (int q = 1; q < n; ++q) {
        const Lanes hq = site_height(s, q), qv = Lanes{} + q;
        Lanes num, den;  // where q's parabola meets the top's
        for (;;) {
            num = hq - top.h;
            den = (qv - top.site) * 2;
            // A top whose own breakpoint is not before that meeting point is hidden by q.
            const __mmask16 hidden = at_or_before(num, den, top.num, top.den);
            if (!hidden) break;
            pop_lanes(top, hidden, s);
        }
        const Lanes site_and_den = pack_site_and_den(top);
        std::memcpy(s.below + q * kLanes, &site_and_den, sizeof(Lanes));
        std::memcpy(s.below_num + q * kLanes, &top.num, sizeof(Lanes));
        std::memcpy(s.below_h + q * kLanes, &top.h, sizeof(Lanes));
        top = {qv, num, den, hq};
    }
    // From the right, each column takes the site whose stretch holds it: (x - site)^2 + g(site)^2.
    // x lies left of a breakpoint num / den where x * den < num, a product that 32 bits hold here.
    for (int x = n - 1; x >= 0; --x) {
        const Lanes xv = Lanes{} + x;
        for (;;) {
            const __mmask16 left_of_top = _mm512_cmplt_epi32_mask(__m512i(xv * top.den), __m512i(top.num));
            if (!left_of_top) break;
            pop_lanes(top, left_of_top, s);
        }
        const Lanes squared = (xv - top.site) * (xv - top.site) + (top.h - top.site * top.site);
        double* dst = s.distance + x * kLanes;
        if (_mm512_test_epi32_mask(__m512i(squared), __m512i(squared)) == 0)
            std::memset(dst, 0, kLanes * sizeof(double));  // open water: no square roots to take
        else
            for (int l = 0; l < kLanes; ++l) dst[l] = std::sqrt(static_cast<double>(squared[l]));
        if (x % D == 0 && x < whole) scatter_columns(s, n, band, x, out);
    }
    scatter_tail(s, n, band, whole, out);
}

// The column distances of rows r0 ... r0 + band - 1 (band <= 16) transposed into the lanes of s.g;
// missing rows count as water.
template <class G>
QUARLEN_AVX512 void gather_band(const G* g, int cols, int r0, int band, const EnvelopeScratch& s) {
    const G* src = g + static_cast<std::ptrdiff_t>(r0) * cols;
    const int whole = cols / kLanes * kLanes;
    if (band == kLanes) {
        for (int c = 0; c < whole; c += kLanes)
            tiles::transpose_whole_tile<64>(src + c, cols, s.g + c * kLanes, kLanes);
    } else {
        for (int c = 0; c < whole; c += kLanes)
            tiles::transpose_tile<64>(src + c, cols, band, s.g + c * kLanes, kLanes, kLanes);
    }
    for (int c = whole; c < cols; ++c)
        for (int l = 0; l < kLanes; ++l) s.g[c * kLanes + l] = l < band ? src[l * cols + c] : 0;
}

// Rows r0 ... r0 + band - 1 (band <= 16) of the distance field, into rows `cols` apart at `dst`.
template <class G>
QUARLEN_AVX512 void rows_by_lanes(const G* g, int cols, int r0, int band, const EnvelopeScratch& s, double* dst) {
    gather_band(g, cols, r0, band, s);
    envelope_band(cols, s, band, dst);
}

// The number of nonzero values in `rows` rows of `cols` column distances. Each row is counted in G
// itself, which holds any count up to `cols` (G holds rows + cols), so the loop stays in G's lanes.
template <class G>
QUARLEN_INLINE std::ptrdiff_t count_nonzero(const G* __restrict values, int rows, int cols) {
    std::ptrdiff_t count = 0;
    for (int r = 0; r < rows; ++r) {
        const G* row = values + static_cast<std::ptrdiff_t>(r) * cols;
        G in_row = 0;
        for (int c = 0; c < cols; ++c) in_row = static_cast<G>(in_row + (row[c] != 0));
        count += in_row;
    }
    return count;
}

// Whether the lane row pass beats the scalar one on a band of `cells` cells of which `true_cells` are
// true: the scalar pass costs about in proportion to the true cells, the lanes to all cells. Measured
// on the benchmark masks and maps, they cost about the same where a quarter of the cells are true.
bool lanes_pay_off(std::ptrdiff_t true_cells, std::ptrdiff_t cells) { return 4 * true_cells > cells; }

// Per-thread scratch of the lane row pass, one line of 16 lanes per column.
class LaneBuffers {
public:
    explicit LaneBuffers(int cols)
        : ints_(static_cast<std::int32_t*>(::operator new[](4 * line_bytes(cols), std::align_val_t(64)))),
          doubles_(static_cast<double*>(::operator new[](2 * line_bytes(cols), std::align_val_t(64)))) {}
    ~LaneBuffers() {
        ::operator delete[](ints_, std::align_val_t(64));
        ::operator delete[](doubles_, std::align_val_t(64));
    }
    LaneBuffers(const LaneBuffers&) = delete;
    LaneBuffers& operator=(const LaneBuffers&) = delete;

    EnvelopeScratch scratch(int cols) const {
        const std::size_t line = static_cast<std::size_t>(cols) * kLanes;
        return {ints_, ints_ + line, ints_ + 2 * line, ints_ + 3 * line, doubles_};
    }

private:
    static std::size_t line_bytes(int cols) { return static_cast<std::size_t>(cols) * kLanes * 4; }
    std::int32_t* ints_;
    double* doubles_;
};

// The work of the row pass for one cell: the envelope's pushes and pops and a square root, about three
// plain per-cell passes.
constexpr double kRowWork = 3 * WORK_PER_CELL;

// Per-thread buffers of the row pass: the envelope of the scalar rows, a band's rows when they are
// handed over one by one, and the lanes' buffers when the lanes run.
struct RowScratch {
    RowScratch(int cols, bool lanes, bool into_grid)
        : site(static_cast<std::size_t>(cols)),
          start(static_cast<std::size_t>(cols)),
          band_rows(into_grid ? 0 : static_cast<std::size_t>(kLanes) * static_cast<std::size_t>(cols)),
          lanes(lanes ? std::make_unique<LaneBuffers>(cols) : nullptr) {}
    std::vector<int> site, start;
    std::vector<double> band_rows;
    std::unique_ptr<LaneBuffers> lanes;
};

}  // namespace

bool has_false_cell(const BoolMask& mask) {
    return std::any_of(mask.begin(), mask.end(), [](std::uint8_t v) { return v == 0; });
}

namespace {

// Where the row pass puts the distances: into a grid, or, a band of rows at a time, into a buffer of
// the calling thread's whose rows are handed over while they are still in its cache.
struct DistanceSink {
    DoubleGrid* grid;          // when set, the rows go here
    const DistanceRowFn* row;  // otherwise each row is passed to this
};

// Both passes of the transform into `sink`, with column distances of type G. `far` lies beyond any real
// distance in the grid, also once squared and summed with a real one.
template <class G>
void transform(const BoolMask& mask, G far, const DistanceSink& sink) {
    const int rows = mask.rows(), cols = mask.cols();
    // Every cell is written by the column pass; grid storage is already faulted in when reused.
    Grid<G> g = Grid<G>::uninitialized(rows, cols);
    // Squared distances reach at most far^2 + cols^2 (and the scalar row pass adds two of them);
    // 32-bit arithmetic holds them in grids up to a few ten thousand cells across, 64-bit beyond.
    const std::int64_t largest = std::int64_t(far) * 2 * far + std::int64_t(cols) * cols;
    const bool narrow = largest < std::numeric_limits<std::int32_t>::max();
    const SimdLevel level = simd_level();
    // The lanes hold x^2 + g^2 of a site, and a column times a breakpoint's denominator, in 32 bits.
    const std::int64_t widest_lane_value =
        std::max(std::int64_t(cols) * cols + std::int64_t(far) * far, 2 * std::int64_t(cols) * cols);
    const bool by_lanes = level == SimdLevel::avx512 && widest_lane_value < std::numeric_limits<std::int32_t>::max();
    // Work is handed out in pieces as threads come free, so a thread the system delays holds up little.
    // Column blocks of 512 bytes of 16-bit distances per row: long enough runs for the memory
    // prefetcher, and a block of a map's height still fits in the second-level cache for its sweep up.
    constexpr int kColumnBlock = 256;
    const int blocks = (cols + kColumnBlock - 1) / kColumnBlock;
    parallel_for(blocks, double(kColumnBlock) * rows * WORK_PER_CELL, [&](std::ptrdiff_t b0, std::ptrdiff_t b1) {
        for (int b = static_cast<int>(b0); b < b1; ++b)
            simd_dispatch<column_distances<G>>(mask.data(), rows, cols, b * kColumnBlock,
                                               std::min(cols, (b + 1) * kColumnBlock), far, g.data());
    });
    // The rows, once every column is done.
    PerThread<RowScratch> per_thread(cols, by_lanes, sink.grid != nullptr);
    // Where rows r0 ... of a band go, and handing them over once they are there.
    const auto destination = [&](RowScratch& s, int r0) { return sink.grid ? sink.grid->row(r0) : s.band_rows.data(); };
    const auto hand_over = [&](RowScratch& s, int r0, int band) {
        if (sink.grid) return;
        for (int r = r0; r < r0 + band; ++r)
            (*sink.row)(r, s.band_rows.data() + static_cast<std::size_t>(r - r0) * cols);
    };
    const auto scalar_row = [&](RowScratch& s, int r) {
        const G* gr = g.data() + static_cast<std::size_t>(r) * cols;
        // In each instruction set's build, so that the square roots run on its widest vectors.
        if (narrow)
            simd_dispatch_at<row_with_runs<std::int32_t, G>>(level, gr, cols, s.site.data(), s.start.data(),
                                                             destination(s, r));
        else
            simd_dispatch_at<row_with_runs<std::int64_t, G>>(level, gr, cols, s.site.data(), s.start.data(),
                                                             destination(s, r));
        hand_over(s, r, 1);
    };
    if (by_lanes) {
        const int bands = (rows + kLanes - 1) / kLanes;
        parallel_for(bands, kRowWork * kLanes * cols, [&](std::ptrdiff_t b0, std::ptrdiff_t b1) {
            RowScratch& s = per_thread.local();
            const EnvelopeScratch scratch = s.lanes->scratch(cols);
            for (int b = static_cast<int>(b0); b < b1; ++b) {
                const int r0 = b * kLanes, band = std::min(kLanes, rows - r0);
                const G* first = g.data() + static_cast<std::size_t>(r0) * cols;
                // The lanes run the envelope over every column; the scalar pass skips false cells, so
                // it is cheaper where they are most of the band.
                if (lanes_pay_off(simd_dispatch<count_nonzero<G>>(first, band, cols), band * cols)) {
                    rows_by_lanes(g.data(), cols, r0, band, scratch, destination(s, r0));
                    hand_over(s, r0, band);
                } else
                    for (int r = r0; r < r0 + band; ++r) scalar_row(s, r);
            }
        });
    } else {
        parallel_for(rows, kRowWork * cols, [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
            RowScratch& s = per_thread.local();
            for (int r = static_cast<int>(r0); r < r1; ++r) scalar_row(s, r);
        });
    }
}

// The transform of a mask with a false cell into `sink`, with the narrowest column distances that hold
// the grid's.
void transform_into(const BoolMask& mask, const DistanceSink& sink) {
    const std::int64_t far = std::int64_t(mask.rows()) + mask.cols();
    if (far <= std::numeric_limits<std::int16_t>::max())
        transform<std::int16_t>(mask, static_cast<std::int16_t>(far), sink);
    else
        transform<std::int32_t>(mask, static_cast<std::int32_t>(far), sink);
}

}  // namespace

DoubleGrid distance_to_zero(const BoolMask& mask) {
    const int rows = mask.rows(), cols = mask.cols();
    if (mask.empty()) return DoubleGrid(rows, cols);
    if (!has_false_cell(mask)) return DoubleGrid(rows, cols, std::numeric_limits<double>::infinity());

    DoubleGrid out = DoubleGrid::uninitialized(rows, cols);  // the row pass writes every cell
    transform_into(mask, {&out, nullptr});
    return out;
}

}  // namespace quarlen

namespace quarlen {
namespace {

// Above this limit the neighbourhood grows past ~50 offsets and the whole transform is cheaper.
constexpr double kNeighbourhoodLimit = 4.0;

struct Offset {
    int dy, dx;
};

// The offsets at one distance from a cell.
struct OffsetRing {
    double distance;
    std::vector<Offset> offsets;
};

// The rings of offsets closer than `limit` to a cell (the cell itself excluded), farthest first.
std::vector<OffsetRing> rings_below(double limit) {
    std::vector<OffsetRing> rings;
    const int reach = static_cast<int>(std::ceil(limit));
    for (int squared = 1; squared <= 2 * reach * reach; ++squared) {
        const double d = std::sqrt(double(squared));
        if (!(d < limit)) break;
        OffsetRing ring{d, {}};
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (dy * dy + dx * dx == squared) ring.offsets.push_back({dy, dx});
        if (!ring.offsets.empty()) rings.push_back(ring);
    }
    std::reverse(rings.begin(), rings.end());
    return rings;
}

// hit[i] |= (shifted[i] == 0) for n cells.
QUARLEN_INLINE void mark_false_cells(const std::uint8_t* __restrict shifted, std::uint8_t* __restrict hit, int n) {
    for (int i = 0; i < n; ++i) hit[i] |= static_cast<std::uint8_t>(shifted[i] == 0);
}

// near[i] = distance where hit[i] is set, for n cells.
QUARLEN_INLINE void take_ring_distance(const std::uint8_t* __restrict hit, double* __restrict near, int n,
                                       double distance) {
    for (int i = 0; i < n; ++i) near[i] = hit[i] ? distance : near[i];
}

// The distances of one row's cells to the nearest false cell within the rings (farthest first, so
// that nearer ones overwrite them), +infinity where none is false; cells beyond the grid do not count.
// `hit` is scratch of one row.
void nearest_false_in_rings(const BoolMask& mask, int r, const std::vector<OffsetRing>& rings, std::uint8_t* hit,
                            double* near) {
    const int rows = mask.rows(), cols = mask.cols();
    std::fill(near, near + cols, std::numeric_limits<double>::infinity());
    for (const OffsetRing& ring : rings) {
        std::fill(hit, hit + cols, std::uint8_t{0});
        for (const Offset& o : ring.offsets) {
            const int y = r + o.dy;
            if (y < 0 || y >= rows) continue;
            const int first = std::max(0, -o.dx), last = std::min(cols, cols - o.dx);  // columns with x + dx inside
            if (first < last) simd_dispatch<mark_false_cells>(mask.row(y) + first + o.dx, hit + first, last - first);
        }
        simd_dispatch<take_ring_distance>(hit, near, cols, ring.distance);
    }
}

}  // namespace

void distances_below_by_rows(const BoolMask& mask, double limit, const DistanceRowFn& row) {
    const int rows = mask.rows(), cols = mask.cols();
    if (!(limit <= kNeighbourhoodLimit)) {
        if (has_false_cell(mask)) {
            transform_into(mask, {nullptr, &row});
            return;
        }
        // No false cell: every distance is +infinity.
        const std::vector<double> far(static_cast<std::size_t>(cols), std::numeric_limits<double>::infinity());
        for (int r = 0; r < rows; ++r) row(r, far.data());
        return;
    }
    const std::vector<OffsetRing> rings = rings_below(limit);
    struct RingScratch {
        explicit RingScratch(int cols) : near(static_cast<std::size_t>(cols)), hit(static_cast<std::size_t>(cols)) {}
        std::vector<double> near;
        std::vector<std::uint8_t> hit;
    };
    PerThread<RingScratch> per_thread(cols);
    // Each ring is a pass over the row's cells.
    const double row_work = double(cols) * WORK_PER_CELL * (1.0 + double(rings.size()));
    parallel_for(rows, row_work, [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        RingScratch& s = per_thread.local();
        for (int r = static_cast<int>(r0); r < r1; ++r) {
            nearest_false_in_rings(mask, r, rings, s.hit.data(), s.near.data());
            const std::uint8_t* m = mask.row(r);
            for (int c = 0; c < cols; ++c) s.near[c] = m[c] ? s.near[c] : 0.0;
            row(r, s.near.data());
        }
    });
}

}  // namespace quarlen
