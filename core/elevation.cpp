#include "core/elevation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quarlen {
namespace {

// One level of the solver's pyramid: a cell of level k + 1 stands for a 2 x 2 block of level k (a row
// or column left over at an odd edge joins the last block). A cell is known when any cell of its
// block is, and holds their mean; the others are the hole's cells at this level. The finest level is
// the heights themselves (its unknown cells are their NaNs until they are filled).
struct Cell {
    int r, c;
};

struct Level {
    int rows = 0;
    int cols = 0;
    float* value = nullptr;
    std::vector<float> storage;       // the values of a coarser level
    std::vector<std::uint8_t> known;  // empty for the finest level
    std::vector<Cell> unknown;        // the cells that are not known, in storage order

    bool is_known(std::size_t i) const { return known.empty() ? !std::isnan(value[i]) : known[i] != 0; }
};

Level level_of_heights(FloatGrid& heights) {
    Level level;
    level.rows = heights.rows();
    level.cols = heights.cols();
    level.value = heights.data();
    for (int r = 0; r < level.rows; ++r)
        for (int c = 0; c < level.cols; ++c)
            if (std::isnan(heights(r, c))) level.unknown.push_back({r, c});
    return level;
}

Level coarser(const Level& fine) {
    Level coarse;
    coarse.rows = (fine.rows + 1) / 2;
    coarse.cols = (fine.cols + 1) / 2;
    coarse.storage.assign(std::size_t(coarse.rows) * coarse.cols, 0.0f);
    coarse.value = coarse.storage.data();
    coarse.known.assign(coarse.storage.size(), 0);
    for (int r = 0; r < coarse.rows; ++r) {
        for (int c = 0; c < coarse.cols; ++c) {
            double sum = 0.0;
            int n = 0;
            for (int fr = 2 * r; fr < std::min(2 * r + 2, fine.rows); ++fr) {
                for (int fc = 2 * c; fc < std::min(2 * c + 2, fine.cols); ++fc) {
                    const std::size_t i = std::size_t(fr) * fine.cols + fc;
                    if (!fine.is_known(i)) continue;
                    sum += double(fine.value[i]);
                    ++n;
                }
            }
            const std::size_t j = std::size_t(r) * coarse.cols + c;
            if (n > 0) {
                coarse.value[j] = static_cast<float>(sum / n);
                coarse.known[j] = 1;
            } else {
                coarse.unknown.push_back({r, c});
            }
        }
    }
    return coarse;
}

// The coarse level's value at the centre of fine cell (r, c), interpolated bilinearly between the
// coarse cells' centres.
double coarse_value_at(const Level& coarse, int r, int c) {
    const double y = std::clamp((r + 0.5) / 2.0 - 0.5, 0.0, double(coarse.rows - 1));
    const double x = std::clamp((c + 0.5) / 2.0 - 0.5, 0.0, double(coarse.cols - 1));
    const int r0 = static_cast<int>(y), c0 = static_cast<int>(x);
    const int r1 = std::min(r0 + 1, coarse.rows - 1), c1 = std::min(c0 + 1, coarse.cols - 1);
    const double fy = y - r0, fx = x - c0;
    const auto at = [&](int rr, int cc) { return double(coarse.value[std::size_t(rr) * coarse.cols + cc]); };
    return (1 - fy) * ((1 - fx) * at(r0, c0) + fx * at(r0, c1)) + fy * ((1 - fx) * at(r1, c0) + fx * at(r1, c1));
}

// Sweeps of Laplace's equation over a level's unknown cells: each moves to the mean of its four
// neighbours, the known cells held fixed and cells beyond the edge left out. Red-black Gauss-Seidel:
// the cells with r + c even, then the odd ones, whose neighbours are all of the other colour, so the
// updates of one colour do not wait for one another and the result does not depend on their order.
// Such means never leave the range of the known heights around a hole, so a filled hole has no pit
// and no spike.
void relax(Level& level, int sweeps) {
    const int rows = level.rows, cols = level.cols;
    std::array<std::vector<Cell>, 2> colours;
    for (const Cell& cell : level.unknown) colours[std::size_t((cell.r + cell.c) & 1)].push_back(cell);
    static constexpr double RECIPROCAL[5] = {0.0, 1.0, 0.5, 1.0 / 3.0, 0.25};
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        for (const std::vector<Cell>& colour : colours) {
            for (const auto [r, c] : colour) {
                const std::size_t i = std::size_t(r) * cols + c;
                double sum = 0.0;
                int n = 0;
                const auto add = [&](std::size_t j) {
                    sum += double(level.value[j]);
                    ++n;
                };
                if (r > 0) add(i - cols);
                if (r + 1 < rows) add(i + cols);
                if (c > 0) add(i - 1);
                if (c + 1 < cols) add(i + 1);
                if (n > 0) level.value[i] = static_cast<float>(sum * RECIPROCAL[n]);
            }
        }
    }
}

// Sweeps on each level: the coarsest level with holes is solved outright, every finer level starts from
// the coarser solution and only needs its detail smoothed.
constexpr int COARSEST_SWEEPS = 100;
constexpr int SWEEPS_PER_LEVEL = 8;

}  // namespace

long long fill_no_data(FloatGrid& heights) {
    // Levels are moved into the vector: a coarser level's storage keeps its address when it moves.
    std::vector<Level> pyramid;
    pyramid.reserve(64);
    pyramid.push_back(level_of_heights(heights));
    const std::size_t holes = pyramid.front().unknown.size();
    if (holes == 0 || holes == heights.size()) return 0;
    // Coarser levels until the holes close (each hole shrinks by half a level) or one cell is left.
    while (!pyramid.back().unknown.empty() && (pyramid.back().rows > 1 || pyramid.back().cols > 1))
        pyramid.push_back(coarser(pyramid.back()));

    // From the coarsest level that still has holes down: each starts its hole cells from the level
    // above (where the hole is closed), then relaxes them; the coarsest, whose holes are a cell or two
    // wide, is relaxed to convergence.
    for (std::size_t k = pyramid.size() - 1; k-- > 0;) {
        Level& fine = pyramid[k];
        const Level& coarse = pyramid[k + 1];
        for (const auto [r, c] : fine.unknown)
            fine.value[std::size_t(r) * fine.cols + c] = static_cast<float>(coarse_value_at(coarse, r, c));
        relax(fine, k + 2 == pyramid.size() ? COARSEST_SWEEPS : SWEEPS_PER_LEVEL);
    }
    return static_cast<long long>(holes);
}

}  // namespace quarlen
