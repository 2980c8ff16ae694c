#include "distance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quarlen {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Felzenszwalb-Huttenlocher lower envelope of parabolas: d[i] = min_q (f[q] + (i - q)^2).
void squared_edt_1d(const double* f, int n, double* d, int* v, double* z) {
    int k = -1;
    for (int q = 0; q < n; ++q) {
        if (f[q] == kInf) continue;  // only finite parabolas enter the envelope
        double s = -kInf;
        while (k >= 0) {
            const int p = v[k];
            s = ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * (q - p));
            if (s > z[k]) break;
            --k;
        }
        if (k < 0) s = -kInf;
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = kInf;
    }
    if (k < 0) {
        std::fill(d, d + n, kInf);
        return;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q) ++k;
        const double dq = q - v[k];
        d[q] = dq * dq + f[v[k]];
    }
}

}  // namespace

bool has_false_cell(const BoolMask& mask) {
    return std::any_of(mask.begin(), mask.end(), [](std::uint8_t v) { return v == 0; });
}

DoubleGrid distance_to_zero(const BoolMask& mask) {
    const int rows = mask.rows(), cols = mask.cols();
    DoubleGrid out(rows, cols);
    if (mask.empty()) return out;
    // Columns first: squared distance to the nearest false cell in the same column.
#pragma omp parallel
    {
        std::vector<double> f(std::max(rows, cols)), d(std::max(rows, cols)), z(std::max(rows, cols) + 1);
        std::vector<int> v(std::max(rows, cols));
#pragma omp for schedule(static)
        for (int c = 0; c < cols; ++c) {
            for (int r = 0; r < rows; ++r) f[r] = mask(r, c) ? kInf : 0.0;
            squared_edt_1d(f.data(), rows, d.data(), v.data(), z.data());
            for (int r = 0; r < rows; ++r) out(r, c) = d[r];
        }
#pragma omp for schedule(static)
        for (int r = 0; r < rows; ++r) {
            std::copy(out.row(r), out.row(r) + cols, f.begin());
            squared_edt_1d(f.data(), cols, d.data(), v.data(), z.data());
            double* dst = out.row(r);
            for (int c = 0; c < cols; ++c) dst[c] = std::sqrt(d[c]);
        }
    }
    return out;
}

}  // namespace quarlen
