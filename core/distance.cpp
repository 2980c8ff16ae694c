#include "core/distance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quarlen {
namespace {

// Exact Euclidean distance transform in two passes (Meijster, Roerdink and Hesselink):
//  1. along each column, the distance g to the nearest false cell in that column, by one sweep down
//     and one sweep up (exact in one dimension);
//  2. along each row, the squared distance min over columns i of (x - i)^2 + g(i)^2, by the lower
//     envelope of those parabolas. All arithmetic is in integers, so the squared distances are
//     exact, and the distance is their square root in double precision.

// Column distances for columns [c0, c1), sweeping each row's stretch in turn so that memory is read
// in row order. A column with no false cell gets `far`, beyond any real distance; capping every value
// there bounds the squares that the row pass computes.
void column_distances(const BoolMask& mask, int c0, int c1, std::int32_t far, std::int32_t* g) {
    const int rows = mask.rows(), cols = mask.cols();
    // Rows of the mask and of g never overlap; saying so lets the compiler vectorise the sweeps.
    {
        const std::uint8_t* __restrict m = mask.row(0);
        std::int32_t* __restrict gr = g;
        for (int c = c0; c < c1; ++c) gr[c] = m[c] ? far : 0;
    }
    for (int r = 1; r < rows; ++r) {
        const std::uint8_t* __restrict m = mask.row(r);
        const std::int32_t* __restrict above = g + static_cast<std::size_t>(r - 1) * cols;
        std::int32_t* __restrict gr = g + static_cast<std::size_t>(r) * cols;
        for (int c = c0; c < c1; ++c) {
            const std::int32_t keep = -static_cast<std::int32_t>(m[c] != 0);  // all ones on true cells
            gr[c] = std::min(above[c] + 1, far) & keep;
        }
    }
    for (int r = rows - 2; r >= 0; --r) {
        const std::int32_t* __restrict below = g + static_cast<std::size_t>(r + 1) * cols;
        std::int32_t* __restrict gr = g + static_cast<std::size_t>(r) * cols;
        for (int c = c0; c < c1; ++c) gr[c] = std::min(gr[c], below[c] + 1);
    }
}

// floor(a / b) for b > 0.
template <class Int>
Int floor_div(Int a, Int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// One row: out[x] = sqrt(min over i of (x - i)^2 + g[i]^2). `site` and `start` are scratch of n
// entries: the envelope's parabolas (by column) and the first x where each one is lowest. Int is
// wide enough for every squared distance (and sum of two) that can occur in this grid.
template <class Int>
void row_distances(const std::int32_t* g, int n, int* site, int* start, double* out) {
    auto f = [g](Int x, int i) {
        const Int dx = x - i;
        return dx * dx + Int(g[i]) * g[i];
    };
    // The last x at which the parabola of column i (i < u) is still no higher than the one of u.
    // Equal heights (runs of water, all 0) need no division: the parabolas cross half-way.
    auto separation = [g](int i, int u) {
        const Int gi = g[i], gu = g[u];
        if (gi == gu) return Int(u + i) >> 1;
        return floor_div<Int>(Int(u) * u - Int(i) * i + gu * gu - gi * gi, 2 * Int(u - i));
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
template <class Int>
void row_with_runs(const std::int32_t* g, int n, int* site, int* start, double* out) {
    int x = 0;
    while (x < n) {
        if (g[x] == 0) {
            out[x++] = 0.0;
            continue;
        }
        const int a = x;
        while (x < n && g[x] != 0) ++x;
        const int lo = std::max(0, a - 1), hi = std::min(n, x + 1);
        row_distances<Int>(g + lo, hi - lo, site, start, out + lo);
    }
}

}  // namespace

bool has_false_cell(const BoolMask& mask) {
    return std::any_of(mask.begin(), mask.end(), [](std::uint8_t v) { return v == 0; });
}

DoubleGrid distance_to_zero(const BoolMask& mask) {
    const int rows = mask.rows(), cols = mask.cols();
    if (mask.empty()) return DoubleGrid(rows, cols);
    if (!has_false_cell(mask)) return DoubleGrid(rows, cols, std::numeric_limits<double>::infinity());

    // Beyond the largest real distance in the grid, also once squared and summed with a real one.
    const std::int32_t far = rows + cols;
    // Every cell is written by the column pass; grid storage is already faulted in when reused.
    Int32Grid g = Int32Grid::uninitialized(rows, cols);
    // Squared distances reach at most (rows + cols)^2 + cols^2; 32-bit arithmetic holds them in
    // grids up to a few ten thousand cells across, 64-bit beyond.
    const std::int64_t largest = std::int64_t(far) * 2 * far + std::int64_t(cols) * cols;
    const bool narrow = largest < std::numeric_limits<std::int32_t>::max();
    DoubleGrid out = DoubleGrid::uninitialized(rows, cols);  // the row pass writes every cell
    // One parallel region for both passes (waking the threads once matters on a busy machine); work
    // is handed out in pieces as threads come free, so a thread the system delays holds up little.
    constexpr int kColumnBlock = 128;
    const int blocks = (cols + kColumnBlock - 1) / kColumnBlock;
    const bool threads = mask.size() >= (std::size_t(1) << 16);  // small masks: the calling thread alone
#pragma omp parallel if (threads)
    {
#pragma omp for schedule(dynamic, 1)
        for (int b = 0; b < blocks; ++b)
            column_distances(mask, b * kColumnBlock, std::min(cols, (b + 1) * kColumnBlock), far, g.data());
        // The rows start after the barrier that ends the column sweeps.
        std::vector<int> site(cols), start(cols);
#pragma omp for schedule(dynamic, 16)
        for (int r = 0; r < rows; ++r) {
            const std::int32_t* gr = g.data() + static_cast<std::size_t>(r) * cols;
            if (narrow)
                row_with_runs<std::int32_t>(gr, cols, site.data(), start.data(), out.row(r));
            else
                row_with_runs<std::int64_t>(gr, cols, site.data(), start.data(), out.row(r));
        }
    }
    return out;
}

}  // namespace quarlen

namespace quarlen {
namespace {

// Above this limit the neighbourhood grows past ~50 offsets and the whole transform is cheaper.
constexpr double kNeighbourhoodLimit = 4.0;

struct Offset {
    int dy, dx;
    double distance;
};

// The offsets closer than `limit` to a cell (the cell itself excluded), nearest first.
std::vector<Offset> offsets_below(double limit) {
    std::vector<Offset> offsets;
    const int reach = static_cast<int>(std::ceil(limit));
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const double d = std::sqrt(double(dy * dy + dx * dx));
            if ((dy != 0 || dx != 0) && d < limit) offsets.push_back({dy, dx, d});
        }
    std::stable_sort(offsets.begin(), offsets.end(),
                     [](const Offset& a, const Offset& b) { return a.distance < b.distance; });
    return offsets;
}

}  // namespace

DoubleGrid distance_to_zero_below(const BoolMask& mask, double limit) {
    if (!(limit <= kNeighbourhoodLimit)) return distance_to_zero(mask);
    const int rows = mask.rows(), cols = mask.cols();
    DoubleGrid out = DoubleGrid::uninitialized(rows, cols);
    const std::vector<Offset> offsets = offsets_below(limit);
    const int reach = static_cast<int>(std::ceil(limit));
    std::vector<std::ptrdiff_t> steps;  // the offsets as index steps, for cells away from the edges
    for (const Offset& o : offsets) steps.push_back(std::ptrdiff_t(o.dy) * cols + o.dx);
    const std::uint8_t* m = mask.data();
    constexpr double kFar = std::numeric_limits<double>::infinity();
#pragma omp parallel for schedule(static) if (mask.size() > (1u << 16))
    for (int r = 0; r < rows; ++r) {
        double* dst = out.row(r);
        const bool inner_row = r >= reach && r < rows - reach;
        for (int c = 0; c < cols; ++c) {
            const std::ptrdiff_t i = std::ptrdiff_t(r) * cols + c;
            double nearest = 0.0;
            if (m[i]) {
                nearest = kFar;
                if (inner_row && c >= reach && c < cols - reach) {
                    for (std::size_t k = 0; k < steps.size(); ++k)
                        if (!m[i + steps[k]]) {
                            nearest = offsets[k].distance;
                            break;
                        }
                } else {
                    // Near the edges: cells beyond the grid do not count.
                    for (const Offset& o : offsets) {
                        const int y = r + o.dy, x = c + o.dx;
                        if (y < 0 || y >= rows || x < 0 || x >= cols || m[std::ptrdiff_t(y) * cols + x]) continue;
                        nearest = o.distance;
                        break;
                    }
                }
            }
            dst[c] = nearest;
        }
    }
    return out;
}

}  // namespace quarlen
