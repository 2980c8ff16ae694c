#include "erosion/thermal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/simd.h"
#include "erosion/internal/exact_math.h"
#include "erosion/internal/parallel.h"

namespace quarlen::erosion {
namespace {

// The talus height differences over a straight and a diagonal step, and the levels a land cell is
// kept above.
struct TalusLimits {
    float straight;
    float diagonal;
    float sea;        // a sea neighbour counts as ground at this height
    float above_sea;  // the lowest height land may take
};

TalusLimits talus_limits(const ErosionTerrain& terrain, double talus_angle_deg) {
    if (!(talus_angle_deg >= 0 && talus_angle_deg < 90))
        throw std::invalid_argument("the talus angle must lie between 0 and 90 degrees");
    const double slope = exact_math::tan(talus_angle_deg * exact_math::PI / 180.0);
    const double straight = slope * terrain.cell_m;
    return {static_cast<float>(straight), static_cast<float>(straight * 1.41421356237309504880), terrain.sea_level_m,
            std::nextafter(terrain.sea_level_m, terrain.top_m + 1.0f)};
}

// What a cell of height h gains (positive) or loses to a neighbour of height n over a step whose talus
// height is t, before THERMAL_RATE. Across a pair the two cells compute exactly opposite amounts (h - n is
// exactly -(n - h)). `excess` keeps the largest loss seen.
QUARLEN_INLINE float exchange(float h, float n, float t, float sea, float& excess) {
    n = n > sea ? n : sea;
    const float d = h - n;
    const float in = -d - t;
    float out = d - t;
    out = out > 0.0f ? out : 0.0f;
    excess = out > excess ? out : excess;
    return (in > 0.0f ? in : 0.0f) - out;
}

// The new height of a cell from its gains and losses (acc): sea cells keep theirs, land stays above
// the sea.
QUARLEN_INLINE float settle(float h, float acc, const TalusLimits& lim) {
    const float moved = h + THERMAL_RATE * acc;
    const float land = moved > lim.above_sea ? moved : lim.above_sea;
    return h > lim.sea ? land : h;
}

// A non-negative float as ordered bits (non-negative floats order as their bits do), so that the
// largest excess is an integer maximum, exact whatever order the lanes take.
QUARLEN_INLINE std::uint32_t ordered_bits(float non_negative) {
    std::uint32_t bits;
    std::memcpy(&bits, &non_negative, sizeof bits);
    return bits;
}

// Columns 1 ... cols - 2 of a row that has a row above and below: the vectorised inner loop.
QUARLEN_INLINE std::uint32_t slide_row_inner(const float* up, const float* mid, const float* down, float* out, int cols,
                                             TalusLimits lim) {
    std::uint32_t largest = 0;
    for (int c = 1; c < cols - 1; ++c) {
        const float h = mid[c];
        float excess = 0.0f;
        float acc = exchange(h, up[c - 1], lim.diagonal, lim.sea, excess);
        acc += exchange(h, up[c], lim.straight, lim.sea, excess);
        acc += exchange(h, up[c + 1], lim.diagonal, lim.sea, excess);
        acc += exchange(h, mid[c - 1], lim.straight, lim.sea, excess);
        acc += exchange(h, mid[c + 1], lim.straight, lim.sea, excess);
        acc += exchange(h, down[c - 1], lim.diagonal, lim.sea, excess);
        acc += exchange(h, down[c], lim.straight, lim.sea, excess);
        acc += exchange(h, down[c + 1], lim.diagonal, lim.sea, excess);
        out[c] = settle(h, acc, lim);
        const std::uint32_t bits = ordered_bits(excess);
        largest = bits > largest ? bits : largest;
    }
    return largest;
}

// Any cell, neighbours outside the grid left out (the same sums as the inner loop, in the same order).
std::uint32_t slide_cell(const FloatGrid& in, FloatGrid& out, int r, int c, const TalusLimits& lim) {
    const float h = in(r, c);
    float acc = 0.0f, excess = 0.0f;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const int nr = r + dr, nc = c + dc;
            if ((dr == 0 && dc == 0) || nr < 0 || nc < 0 || nr >= in.rows() || nc >= in.cols()) continue;
            acc += exchange(h, in(nr, nc), dr != 0 && dc != 0 ? lim.diagonal : lim.straight, lim.sea, excess);
        }
    out(r, c) = settle(h, acc, lim);
    return ordered_bits(excess);
}

std::uint32_t slide_row(const FloatGrid& in, FloatGrid& out, int r, const TalusLimits& lim, SimdLevel level) {
    const int rows = in.rows(), cols = in.cols();
    std::uint32_t largest = 0;
    if (r == 0 || r == rows - 1 || cols < 3) {
        for (int c = 0; c < cols; ++c) largest = std::max(largest, slide_cell(in, out, r, c, lim));
        return largest;
    }
    largest = simd_dispatch_at<slide_row_inner>(level, in.row(r - 1), in.row(r), in.row(r + 1), out.row(r), cols, lim);
    largest = std::max(largest, slide_cell(in, out, r, 0, lim));
    return std::max(largest, slide_cell(in, out, r, cols - 1, lim));
}

// What the coast cells give to the sea in one iteration: the same terms as exchange() for their sea
// neighbours, summed in the coast's order.
double slid_into_sea(const ErosionTerrain& terrain, const TalusLimits& lim, const std::vector<std::int32_t>& coast) {
    const FloatGrid& h = terrain.height;
    const int rows = h.rows(), cols = h.cols();
    double total = 0.0;
    for (const std::int32_t cell : coast) {
        const int r = cell / cols, c = cell % cols;
        const float here = h[static_cast<std::size_t>(cell)];
        float given = 0.0f, unused = 0.0f;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const int nr = r + dr, nc = c + dc;
                if ((dr == 0 && dc == 0) || nr < 0 || nc < 0 || nr >= rows || nc >= cols) continue;
                if (!terrain.is_sea(h(nr, nc))) continue;
                given -= exchange(here, h(nr, nc), dr != 0 && dc != 0 ? lim.diagonal : lim.straight, lim.sea, unused);
            }
        total += static_cast<double>(THERMAL_RATE * given);
    }
    return total * terrain.cell_m * terrain.cell_m;
}

float bits_to_float(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

ThermalStep thermal_iteration(const ErosionTerrain& terrain, FloatGrid& out, double talus_angle_deg,
                              const std::vector<std::int32_t>& coast) {
    const FloatGrid& in = terrain.height;
    if (!out.same_shape(in)) throw std::invalid_argument("thermal_iteration: the output grid has another shape");
    const TalusLimits lim = talus_limits(terrain, talus_angle_deg);
    const SimdLevel level = simd_level();
    const int rows = in.rows();
    const std::uint32_t largest = parallel_reduce(
        rows, THERMAL_CELL_WORK * in.cols(), std::uint32_t(0),
        [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
            std::uint32_t part = 0;
            for (std::ptrdiff_t r = r0; r < r1; ++r)
                part = std::max(part, slide_row(in, out, static_cast<int>(r), lim, level));
            return part;
        },
        [](std::uint32_t a, std::uint32_t b) { return std::max(a, b); });
    return {bits_to_float(largest), slid_into_sea(terrain, lim, coast)};
}

double erode_thermal(ErosionTerrain& terrain, const ThermalParams& params, const ProcessProgress& progress) {
    const int iterations = std::max(0, params.iterations);
    if (iterations == 0) return 0.0;
    const std::vector<std::int32_t> coast = coast_cells(terrain);
    // Settled: no pair stands more than a quarter of a 16-bit sample beyond its talus height.
    const float settled = terrain.top_m / 65535.0f / 4.0f;
    FloatGrid next = FloatGrid::uninitialized(terrain.rows(), terrain.cols());
    double to_sea = 0.0;
    for (int i = 0; i < iterations; ++i) {
        const ThermalStep step = thermal_iteration(terrain, next, params.talus_angle_deg, coast);
        std::swap(terrain.height, next);
        to_sea += step.to_sea_m3;
        if (progress) progress(static_cast<double>(i + 1) / iterations);
        if (step.largest_excess_m < settled) break;
    }
    return to_sea;
}

}  // namespace quarlen::erosion
