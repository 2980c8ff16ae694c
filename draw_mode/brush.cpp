#include "draw_mode/brush.h"

#include <algorithm>
#include <cmath>

#include "core/blur.h"

namespace quarlen::draw {
namespace {

// The raster index that a canvas coordinate falls on when `cells` cells stretch over `pixels` pixels;
// positions beyond the canvas land on its nearest edge.
int raster_index(double position, int pixels, int cells) {
    const double scale = double(cells) / pixels;
    const double clamped = std::clamp(position, 0.0, double(pixels - 1));
    const int index = static_cast<int>(clamped * scale);  // truncation toward zero
    return std::clamp(index, 0, cells - 1);
}

void clip_unit(float* cells, int count) {
    for (int i = 0; i < count; ++i) cells[i] = std::min(std::max(cells[i], 0.0f), 1.0f);
}

// Brush or eraser: adds sign x intensity x brush value (single precision) to each window cell.
void add_brush(FloatGrid& overlay, const CellRect& win, const FloatGrid& mask, float amount) {
    for (int r = win.row0; r < win.row1; ++r) {
        float* cells = overlay.row(r) + win.col0;
        const float* brush = mask.row(r - win.row0);
        const int width = win.col1 - win.col0;
        for (int c = 0; c < width; ++c) cells[c] += amount * brush[c];
        clip_unit(cells, width);
    }
}

// Replaces the window by its own Gaussian blur (mirrored at the window's borders).
void blur_window(FloatGrid& overlay, const CellRect& win, double sigma) {
    const int height = win.row1 - win.row0, width = win.col1 - win.col0;
    FloatGrid window(height, width);
    for (int r = 0; r < height; ++r) std::copy_n(overlay.row(win.row0 + r) + win.col0, width, window.row(r));
    window = blur_gaussian(window, sigma);
    for (int r = 0; r < height; ++r) {
        float* cells = overlay.row(win.row0 + r) + win.col0;
        std::copy_n(window.row(r), width, cells);
        clip_unit(cells, width);
    }
}

}  // namespace

FloatGrid get_brush_mask(const std::string& shape, int size) {
    const int diameter = 2 * size + 1;
    if (shape != "circle") return FloatGrid(diameter, diameter, 1.0f);
    FloatGrid mask(diameter, diameter, 0.0f);
    const long long radius_sq = static_cast<long long>(size) * size;
    for (int r = 0; r < diameter; ++r) {
        const long long dy = r - size;
        for (int c = 0; c < diameter; ++c) {
            const long long dx = c - size;
            if (dy * dy + dx * dx <= radius_sq) mask(r, c) = 1.0f;
        }
    }
    return mask;
}

double blur_tool_sigma(const std::string& tool) {
    if (tool == "blur") return 1.0;
    if (tool == "reduce_noise") return 4.0;
    if (tool == "smooth_sigma30") return 30.0;
    return 0.0;
}

CellRect brush_footprint(const BrushEvent& event, int rows, int cols) {
    if (rows <= 0 || cols <= 0) return {};
    const int ix = raster_index(event.x, std::max(event.canvas_width, 1), cols);
    const int iy = raster_index(event.y, std::max(event.canvas_height, 1), rows);
    const int size = static_cast<int>(event.brush_size);
    if (size < 0) return {};
    // The footprint keeps its full size at the top/left edge: it starts at 0 and the brush is shifted.
    CellRect footprint;
    footprint.row0 = std::max(0, iy - size);
    footprint.col0 = std::max(0, ix - size);
    footprint.row1 = footprint.row0 + 2 * size + 1;
    footprint.col1 = footprint.col0 + 2 * size + 1;
    return footprint;
}

CellRect stamp_brush(FloatGrid& overlay, const BrushEvent& event) {
    const int rows = overlay.rows(), cols = overlay.cols();
    CellRect win = brush_footprint(event, rows, cols);
    win.row1 = std::min(rows, win.row1);
    win.col1 = std::min(cols, win.col1);
    if (win.empty()) return {};
    const int size = static_cast<int>(event.brush_size);

    const bool brush = event.tool == "brush";
    if (brush || event.tool == "eraser") {
        const float amount = static_cast<float>(event.intensity);
        add_brush(overlay, win, get_brush_mask(event.shape, size), brush ? amount : -amount);
    } else if (const double sigma = blur_tool_sigma(event.tool); sigma > 0.0) {
        blur_window(overlay, win, sigma);
    } else {
        for (int r = win.row0; r < win.row1; ++r) clip_unit(overlay.row(r) + win.col0, win.col1 - win.col0);
    }
    return win;
}

}  // namespace quarlen::draw
