#pragma once
// Rectangles of grid cells, and Gaussian blurs restricted to where they matter: the blur of a crop
// that reaches the kernel's radius beyond a rectangle (or the grid's edge) gives, inside that
// rectangle, the same samples as the blur of the whole grid, because the taps there never reach the
// crop's own borders except at the grid's edges, where the mirroring is the same.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/blur.h"
#include "core/grid.h"
#include "core/parallel.h"

namespace quarlen {

// A rectangle of cells: rows row0 <= r < row1, columns col0 <= c < col1.
struct CellRect {
    int row0 = 0, row1 = 0, col0 = 0, col1 = 0;
    bool empty() const { return row1 <= row0 || col1 <= col0; }
    int rows() const { return row1 - row0; }
    int cols() const { return col1 - col0; }
    bool operator==(const CellRect&) const = default;
};

// The rectangle widened by `margin` cells on every side, kept inside a rows x cols grid.
inline CellRect grown(const CellRect& rect, int margin, int rows, int cols) {
    return {std::max(rect.row0 - margin, 0), std::min(rect.row1 + margin, rows), std::max(rect.col0 - margin, 0),
            std::min(rect.col1 + margin, cols)};
}

// The smallest rectangle that holds both; an empty rectangle holds nothing and adds nothing.
inline CellRect bounding_union(const CellRect& a, const CellRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.row0, b.row0), std::max(a.row1, b.row1), std::min(a.col0, b.col0), std::max(a.col1, b.col1)};
}

template <class T>
bool covers_grid(const CellRect& rect, const Grid<T>& grid) {
    return rect == CellRect{0, grid.rows(), 0, grid.cols()};
}

// The cells of `rect` as a grid of their own.
template <class T>
Grid<T> crop(const Grid<T>& grid, const CellRect& rect) {
    Grid<T> out(rect.rows(), rect.cols());
    for (int r = 0; r < rect.rows(); ++r) std::copy_n(grid.row(rect.row0 + r) + rect.col0, rect.cols(), out.row(r));
    return out;
}

// Copies `part` into `grid` with its first cell at (row0, col0).
template <class T>
void paste(Grid<T>& grid, const Grid<T>& part, int row0, int col0) {
    for (int r = 0; r < part.rows(); ++r) std::copy_n(part.row(r), part.cols(), grid.row(row0 + r) + col0);
}

// blur_gaussian(grid, sigma) on the cells of `rect` only, as a grid of the rectangle's size.
template <class T>
Grid<T> blur_within(const Grid<T>& grid, double sigma, const CellRect& rect) {
    const CellRect reach = grown(rect, std::max(gaussian_radius(sigma), 0), grid.rows(), grid.cols());
    if (covers_grid(reach, grid) && covers_grid(rect, grid)) return blur_gaussian(grid, sigma);
    const Grid<T> blurred = blur_gaussian(covers_grid(reach, grid) ? grid : crop(grid, reach), sigma);
    if (reach == rect) return blurred;
    const CellRect inner{rect.row0 - reach.row0, rect.row1 - reach.row0, rect.col0 - reach.col0,
                         rect.col1 - reach.col0};
    return crop(blurred, inner);
}

// Replaces a grid that is 0 outside `support` by blur_gaussian(grid, sigma), working only on the
// support widened by the kernel's radius: beyond it the blur stays 0, and near that crop's border
// only zeros are mirrored in.
template <class T>
void blur_support_in_place(Grid<T>& grid, double sigma, const CellRect& support) {
    const CellRect reach = grown(support, std::max(gaussian_radius(sigma), 0), grid.rows(), grid.cols());
    if (covers_grid(reach, grid)) {
        grid = blur_gaussian(grid, sigma);
        return;
    }
    paste(grid, blur_gaussian(crop(grid, reach), sigma), reach.row0, reach.col0);
}

// Side of the tiles by which visit_blurred_at groups the picked cells.
inline constexpr int kPickTile = 64;

// For each kPickTile x kPickTile tile of the grid that holds picked cells (picked != 0), the bounding
// rectangle of those cells.
inline std::vector<CellRect> picked_tile_rects(const BoolMask& picked) {
    const int rows = picked.rows(), cols = picked.cols();
    const int tile_rows = (rows + kPickTile - 1) / kPickTile, tile_cols = (cols + kPickTile - 1) / kPickTile;
    std::vector<CellRect> boxes(static_cast<std::size_t>(tile_rows) * static_cast<std::size_t>(tile_cols));
    // A tile row costs a pass over its cells (most tiles hold nothing and are skipped eight cells at
    // a time).
    parallel_for(tile_rows, double(kPickTile) * cols * WORK_PER_CELL, [&](std::ptrdiff_t tr0, std::ptrdiff_t tr1) {
        for (int tr = static_cast<int>(tr0); tr < tr1; ++tr) {
            const int r_end = std::min(rows, (tr + 1) * kPickTile);
            for (int tc = 0; tc < tile_cols; ++tc) {
                const int c0 = tc * kPickTile, c_end = std::min(cols, c0 + kPickTile);
                CellRect box{rows, 0, cols, 0};
                for (int r = tr * kPickTile; r < r_end; ++r) {
                    const std::uint8_t* p = picked.row(r);
                    // Most tiles hold nothing: test eight cells at a time before looking closer.
                    std::uint64_t any = 0;
                    int c = c0;
                    for (; c + 8 <= c_end; c += 8) {
                        std::uint64_t word;
                        std::memcpy(&word, p + c, 8);
                        any |= word;
                    }
                    for (; c < c_end; ++c) any |= p[c];
                    if (!any) continue;
                    int first = c0, last = c_end - 1;
                    while (!p[first]) ++first;
                    while (!p[last]) --last;
                    box = {std::min(box.row0, r), std::max(box.row1, r + 1), std::min(box.col0, first),
                           std::max(box.col1, last + 1)};
                }
                boxes[static_cast<std::size_t>(tr) * tile_cols + tc] = box;
            }
        }
    });
    std::vector<CellRect> found;
    for (const CellRect& box : boxes)
        if (!box.empty()) found.push_back(box);
    return found;
}

// visit(r, c, value) for the picked cells of `rect`, with the value from `blurred`, the blur of `rect`.
template <class T, class Visit>
void visit_picked_in(const CellRect& rect, const Grid<T>& blurred, const BoolMask& picked, const Visit& visit) {
    for (int r = rect.row0; r < rect.row1; ++r) {
        const std::uint8_t* p = picked.row(r);
        const T* b = blurred.row(r - rect.row0);
        for (int c = rect.col0; c < rect.col1; ++c)
            if (p[c]) visit(r, c, b[c - rect.col0]);
    }
}

// Calls visit(r, c, value) for every picked cell (picked != 0), with value = blur_gaussian(grid, sigma)
// there, blurring only where it is needed: the crops around the picked cells' tile rectangles, or the
// crop around the rectangle of all of them, or the whole grid, whichever covers the fewest cells. Picked
// cells are few in practice (peaks, cliffs), so this is mostly far less work than the whole blur. The
// blur is taken of the grid as it is on entry: visit may change the grid. visit runs on several threads
// at once, once for each picked cell.
template <class T, class Visit>
void visit_blurred_at(const Grid<T>& grid, double sigma, const BoolMask& picked, const Visit& visit) {
    const int rows = grid.rows(), cols = grid.cols();
    const int radius = std::max(gaussian_radius(sigma), 0);
    const std::vector<CellRect> tiles = picked_tile_rects(picked);
    if (tiles.empty()) return;
    auto crop_cells = [&](const CellRect& rect) {
        const CellRect reach = grown(rect, radius, rows, cols);
        return static_cast<double>(reach.rows()) * reach.cols();
    };
    CellRect all = tiles.front();
    double tile_cells = 0.0;
    for (const CellRect& t : tiles) {
        all = bounding_union(all, t);
        tile_cells += crop_cells(t);
    }
    if (tile_cells < crop_cells(all)) {
        // Each tile's blur is small enough for one thread; the tiles are shared out instead. All are
        // blurred before any is visited, so that visit may change the grid.
        std::vector<Grid<T>> blurred(tiles.size());
        const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(tiles.size());
        // A tile's crop is blurred by two passes over its cells, each tap a fraction of a cell's work.
        const double tile_work = tile_cells / double(count) * WORK_PER_CELL * (2.0 + radius / 12.0);
        parallel_for(count, tile_work, [&](std::ptrdiff_t i0, std::ptrdiff_t i1) {
            for (std::ptrdiff_t i = i0; i < i1; ++i) blurred[i] = blur_within(grid, sigma, tiles[i]);
        });
        parallel_for(count, double(kPickTile) * kPickTile * WORK_PER_CELL, [&](std::ptrdiff_t i0, std::ptrdiff_t i1) {
            for (std::ptrdiff_t i = i0; i < i1; ++i) visit_picked_in(tiles[i], blurred[i], picked, visit);
        });
        return;
    }
    visit_picked_in(all, blur_within(grid, sigma, all), picked, visit);
}

}  // namespace quarlen
