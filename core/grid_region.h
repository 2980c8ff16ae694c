#pragma once
// Rectangles of grid cells, and Gaussian blurs restricted to where they matter: the blur of a crop
// that reaches the kernel's radius beyond a rectangle (or the grid's edge) gives, inside that
// rectangle, the same samples as the blur of the whole grid, because the taps there never reach the
// crop's own borders except at the grid's edges, where the mirroring is the same.

#include <algorithm>
#include <cstddef>

#include "core/blur.h"
#include "core/grid.h"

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

template <class T>
bool covers_grid(const CellRect& rect, const Grid<T>& grid) {
    return rect == CellRect{0, grid.rows(), 0, grid.cols()};
}

// The smallest rectangle holding every cell whose value satisfies `pred` (empty when none does).
template <class T, class Pred>
CellRect bounding_rect(const Grid<T>& grid, Pred pred) {
    const int rows = grid.rows(), cols = grid.cols();
    CellRect box{rows, 0, cols, 0};
#pragma omp parallel if (grid.size() >= (std::size_t(1) << 18))
    {
        CellRect mine{rows, 0, cols, 0};
#pragma omp for schedule(static) nowait
        for (int r = 0; r < rows; ++r) {
            const T* g = grid.row(r);
            int first = cols, last = -1;
            for (int c = 0; c < cols; ++c)
                if (pred(g[c])) {
                    first = std::min(first, c);
                    last = c;
                }
            if (last < 0) continue;
            mine = {std::min(mine.row0, r), std::max(mine.row1, r + 1), std::min(mine.col0, first),
                    std::max(mine.col1, last + 1)};
        }
#pragma omp critical
        box = {std::min(box.row0, mine.row0), std::max(box.row1, mine.row1), std::min(box.col0, mine.col0),
               std::max(box.col1, mine.col1)};
    }
    return box;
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

}  // namespace quarlen
