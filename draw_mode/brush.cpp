#include "draw_mode/brush.h"

#include <algorithm>
#include <cmath>

#include "core/blur.h"
#include "core/cell_readout.h"

namespace quarlen::draw {
namespace {

void clip_unit(float* cells, int count) {
    for (int i = 0; i < count; ++i) cells[i] = std::min(std::max(cells[i], 0.0f), 1.0f);
}

// The raster cell an event's pointer falls on (the raster stretched over the canvas); positions beyond
// the canvas land on its nearest edge.
CellIndex event_cell(const BrushEvent& event, int rows, int cols) {
    return {stretched_index(event.y, std::max(event.canvas_height, 1), rows),
            stretched_index(event.x, std::max(event.canvas_width, 1), cols)};
}

// The (2 size + 1)-cell square of a stamp whose pointer falls on `cell`. It keeps its full size at the
// top/left edge: it starts at 0 and the brush is shifted.
CellRect footprint_at(CellIndex cell, int size) {
    CellRect footprint;
    footprint.row0 = std::max(0, cell.row - size);
    footprint.col0 = std::max(0, cell.col - size);
    footprint.row1 = footprint.row0 + 2 * size + 1;
    footprint.col1 = footprint.col0 + 2 * size + 1;
    return footprint;
}

enum class StampKind { paint, blur_window, blur_inside, clip_only };

// What a stamp does, worked out once per mouse event and used for every stamp the event places.
struct StampPlan {
    int size = -1;  // negative: no stamp
    StampKind kind = StampKind::clip_only;
    float amount = 0.0f;  // paint: added per unit of brush value (negative for the eraser)
    double sigma = 0.0;   // the blur tools' sigma
    FloatGrid mask;       // paint: the brush values; blur inside the brush: the blend weights
};

StampPlan plan_stamp(const BrushEvent& event) {
    StampPlan plan;
    plan.size = static_cast<int>(event.brush_size);
    if (plan.size < 0) return plan;
    const BrushOptions& options = event.options;
    const bool brush = event.tool == "brush";
    if (brush || event.tool == "eraser") {
        plan.kind = StampKind::paint;
        const float amount = static_cast<float>(event.intensity);
        plan.amount = brush ? amount : -amount;
        plan.mask = soft_brush_mask(event.shape, plan.size, options.soft_edge);
    } else if (const double sigma = blur_tool_sigma(event.tool); sigma > 0.0) {
        plan.sigma = sigma;
        plan.kind = options.blur_inside_brush ? StampKind::blur_inside : StampKind::blur_window;
        if (options.blur_inside_brush) {
            // The minimum first: a NaN soft edge gives the minimum.
            plan.mask = soft_brush_mask(event.shape, plan.size, std::max(BLUR_INSIDE_MIN_FEATHER, options.soft_edge));
        }
    }
    return plan;
}

// Brush or eraser: adds amount x brush value (single precision) to each window cell.
void add_brush(FloatGrid& overlay, const CellRect& win, const FloatGrid& mask, float amount) {
    for (int r = win.row0; r < win.row1; ++r) {
        float* cells = overlay.row(r) + win.col0;
        const float* brush = mask.row(r - win.row0);
        const int width = win.col1 - win.col0;
        for (int c = 0; c < width; ++c) cells[c] += amount * brush[c];
        clip_unit(cells, width);
    }
}

// Replaces the window by its own Gaussian blur (mirrored at the window's borders, as if nothing lay
// around it). With weights (brush cell (r, c) weighs overlay cell (row0 + r, col0 + c)), blends that
// blur into the window instead: a weight of 0 keeps a cell, 1 takes its blur.
void blur_window(FloatGrid& overlay, const CellRect& win, double sigma, const FloatGrid* weights = nullptr) {
    const FloatGrid blurred = blur_gaussian(crop(overlay, win), sigma);
    for (int r = 0; r < win.rows(); ++r) {
        float* cells = overlay.row(win.row0 + r) + win.col0;
        const float* blur = blurred.row(r);
        if (weights) {
            const float* weight = weights->row(r);
            // A plain blend (std::lerp's exactness cases do not vectorise); weight 1 takes the blur as it is.
            for (int c = 0; c < win.cols(); ++c) {
                const float blended = cells[c] + weight[c] * (blur[c] - cells[c]);
                cells[c] = weight[c] >= 1.0f ? blur[c] : blended;
            }
        } else {
            std::copy_n(blur, win.cols(), cells);
        }
        clip_unit(cells, win.cols());
    }
}

// One stamp with its pointer on `cell`; returns the window it edited.
CellRect apply_stamp(FloatGrid& overlay, CellIndex cell, const StampPlan& plan) {
    if (plan.size < 0) return {};
    CellRect win = footprint_at(cell, plan.size);
    win.row1 = std::min(overlay.rows(), win.row1);
    win.col1 = std::min(overlay.cols(), win.col1);
    if (win.empty()) return {};
    switch (plan.kind) {
        case StampKind::paint:
            add_brush(overlay, win, plan.mask, plan.amount);
            break;
        case StampKind::blur_window:
            blur_window(overlay, win, plan.sigma);
            break;
        case StampKind::blur_inside:
            blur_window(overlay, win, plan.sigma, &plan.mask);
            break;
        case StampKind::clip_only:
            for (int r = win.row0; r < win.row1; ++r) clip_unit(overlay.row(r) + win.col0, win.cols());
            break;
    }
    return win;
}

// The smoothstep fade of a brush cell `distance` cells from the centre: 1 up to `inner`, 0 from `outer`.
float fade(double distance, double inner, double outer) {
    const double t = std::min(std::max((outer - distance) / (outer - inner), 0.0), 1.0);
    return static_cast<float>(t * t * (3.0 - 2.0 * t));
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

FloatGrid soft_brush_mask(const std::string& shape, int size, double soft_edge) {
    const double share = std::min(soft_edge, 100.0) / 100.0;
    if (!(share > 0.0) || size < 0) return get_brush_mask(shape, size);  // also for NaN: the flat stamp
    // Full strength up to `inner` cells from the centre, nothing at `outer`, one cell beyond the rim,
    // so that the rim's own cells keep a little of the brush.
    const double inner = size * (1.0 - share);
    const double outer = size + 1.0;
    const int diameter = 2 * size + 1;
    FloatGrid mask(diameter, diameter, 0.0f);
    const double radius_sq = double(size) * size;  // whole numbers: exact in double
    const bool round = shape == "circle";
    // Branch-free rows in double precision, so that the compiler vectorises them, square roots included.
    // The lower half mirrors the upper half.
    for (int r = 0; r <= size; ++r) {
        const double dy = r - size;
        float* row = mask.row(r);
        if (round) {
            for (int c = 0; c < diameter; ++c) {
                const double dx = c - size;
                const double distance_sq = dy * dy + dx * dx;
                const float value = fade(std::sqrt(distance_sq), inner, outer);
                row[c] = distance_sq <= radius_sq ? value : 0.0f;
            }
        } else {
            for (int c = 0; c < diameter; ++c)
                row[c] = fade(std::max(std::fabs(dy), std::fabs(double(c - size))), inner, outer);
        }
        std::copy_n(row, diameter, mask.row(diameter - 1 - r));
    }
    return mask;
}

namespace {
constexpr double kBrushSizeStep = 1.25;  // the factor of one [ or ] press
int clamp_brush_size(long size) {
    return static_cast<int>(std::clamp(size, long(BRUSH_SIZE_SETTING.min), long(BRUSH_SIZE_SETTING.max)));
}
}  // namespace

int larger_brush_size(int size) {
    return clamp_brush_size(std::max(long(size) + 1, std::lround(size * kBrushSizeStep)));
}

int smaller_brush_size(int size) {
    return clamp_brush_size(std::min(long(size) - 1, std::lround(size / kBrushSizeStep)));
}

double blur_tool_sigma(const std::string& tool) {
    if (tool == "blur") return 1.0;
    if (tool == "reduce_noise") return 4.0;
    if (tool == "smooth_sigma30") return 30.0;
    return 0.0;
}

CellRect brush_footprint(const BrushEvent& event, int rows, int cols) {
    if (rows <= 0 || cols <= 0) return {};
    const int size = static_cast<int>(event.brush_size);
    if (size < 0) return {};
    return footprint_at(event_cell(event, rows, cols), size);
}

CellRect stamp_brush(FloatGrid& overlay, const BrushEvent& event) {
    if (overlay.rows() <= 0 || overlay.cols() <= 0) return {};
    return apply_stamp(overlay, event_cell(event, overlay.rows(), overlay.cols()), plan_stamp(event));
}

CellRect stamp_stroke_segment(FloatGrid& overlay, const std::optional<BrushEvent>& previous,
                              const BrushEvent& current) {
    const int rows = overlay.rows(), cols = overlay.cols();
    if (rows <= 0 || cols <= 0) return {};
    const StampPlan plan = plan_stamp(current);
    CellRect changed;
    if (current.options.continuous_stroke && previous && plan.size >= 0) {
        // The way in raster cells between the two events' positions, each on its own canvas size.
        const double x0 = stretched_coordinate(previous->x, std::max(previous->canvas_width, 1), cols);
        const double y0 = stretched_coordinate(previous->y, std::max(previous->canvas_height, 1), rows);
        const double x1 = stretched_coordinate(current.x, std::max(current.canvas_width, 1), cols);
        const double y1 = stretched_coordinate(current.y, std::max(current.canvas_height, 1), rows);
        const double spacing = std::max(1.0, plan.size / 4.0);
        const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(x1 - x0, y1 - y0) / spacing)));
        // The previous event stamped the way's start; the last stamp is the current event's own.
        // Multiplied before divided, so that a way of whole cells puts its stamps on whole cells.
        for (int k = 1; k < steps; ++k) {
            const CellIndex cell{std::clamp(static_cast<int>(y0 + (y1 - y0) * k / steps), 0, rows - 1),
                                 std::clamp(static_cast<int>(x0 + (x1 - x0) * k / steps), 0, cols - 1)};
            changed = bounding_union(changed, apply_stamp(overlay, cell, plan));
        }
    }
    return bounding_union(changed, apply_stamp(overlay, event_cell(current, rows, cols), plan));
}

}  // namespace quarlen::draw
