#pragma once
// Brush painting on the draw window's overlay: the brush mask, one stamp per mouse event, and the
// brush options (continuous strokes, a soft edge, blurring inside the brush's shape). Every option is
// off or 0 by default, and then a stroke is exactly the flat stamp per mouse event.

#include <optional>
#include <string>

#include "core/grid.h"
#include "core/grid_region.h"
#include "core/setting_spec.h"

namespace quarlen::draw {

// The brush sliders of the draw window; a stamp reads their positions at each mouse event.
inline constexpr SettingSpec BRUSH_SIZE_SETTING{.label = "Brush Size",
                                                .min = 1.0,
                                                .max = 200.0,
                                                .initial = 20.0,
                                                .type = SettingType::integer,
                                                .tooltip =
                                                    "Radius of the brush, in cells of the 800 x 800 painting; "
                                                    "[ and ] make it smaller and larger.",
                                                .object_name = "brush_size_slider",
                                                .unit = "cells"};
inline constexpr SettingSpec BRUSH_INTENSITY_SETTING{
    .label = "Intensity",
    .min = 0.001,
    .max = 0.1,
    .initial = 0.01,
    .type = SettingType::real,
    .tooltip = "How much one dab of the brush or eraser adds or takes away.",
    .object_name = "intensity_slider",
    .decimals = 3};

// A square (2 size + 1) x (2 size + 1) grid, 1.0 on the brush's cells and 0.0 elsewhere. "circle":
// the cells with (r - size)^2 + (c - size)^2 <= size^2 (exact integers); any other shape: all cells.
FloatGrid get_brush_mask(const std::string& shape, int size);

// get_brush_mask with a soft edge: 1.0 up to (1 - soft_edge / 100) x size cells from the centre, then
// falling smoothly (smoothstep) to 0.0 one cell beyond the rim, on the brush's cells only. The distance
// is the Euclidean one for "circle" and the larger of the row and column offsets for a square, so the
// fade follows the shape. soft_edge (0 ... 100) 0 gives get_brush_mask exactly.
FloatGrid soft_brush_mask(const std::string& shape, int size, double soft_edge);

// The painting options beyond the flat stamp ("Brush Options" in the draw window).
struct BrushOptions {
    bool continuous_stroke = false;  // stamp_stroke_segment fills the way from the previous event
    double soft_edge = 0.0;          // Soft Edge (%): the outer share of the radius over which the brush fades
    bool blur_inside_brush = false;  // the blur tools change only the brush's cells, fading towards the rim
};

// The Soft Edge slider: 0 % (the flat stamp) to 100 % (fading all the way from the centre).
inline constexpr SettingSpec SOFT_EDGE_SETTING{
    .label = "Soft Edge (%)",
    .min = 0.0,
    .max = 100.0,
    .initial = 0.0,
    .type = SettingType::integer,
    .tooltip =
        "How far in from its rim the brush fades out: 0 paints a flat stamp, 100 fades from the centre to the rim.",
    .object_name = "soft_edge_slider",
    .unit = "%"};

// A check box of the "Brush Options" group, unchecked at first.
struct BrushToggle {
    const char* label;
    const char* tooltip;
};
inline constexpr BrushToggle CONTINUOUS_STROKE_TOGGLE{
    "Continuous Stroke",
    "Fills the way between two mouse events with stamps a quarter of the brush size apart, so that a fast "
    "stroke paints a line, not dots. The stamps overlap (about 8 on each cell of a line), so paint builds up "
    "faster than with single dabs: lower the intensity to match."};
inline constexpr BrushToggle BLUR_INSIDE_BRUSH_TOGGLE{
    "Blur Inside Brush",
    "The blur tools change only the cells inside the brush's shape, fading out towards its rim, instead of "
    "the whole square around the pointer."};

// The smallest fade of Blur Inside Brush, in percent of the radius: with a harder soft edge the blur
// still fades out over the brush's outer quarter, so that it leaves no seam at the rim.
constexpr double BLUR_INSIDE_MIN_FEATHER = 25.0;

// The brush sizes that [ and ] step to, as painting programs step them: a quarter larger or smaller
// (rounded), at least one cell, within the size slider's 1 ... 200. From 20: 25, 31, 39, ... and 16,
// 13, 10, ...; from 3: 4, 5, 6, ... and 2, 1.
int larger_brush_size(int size);
int smaller_brush_size(int size);

// One mouse event on the canvas with the brush settings read at that event.
struct BrushEvent {
    int canvas_width = 1;  // the canvas's current size in pixels
    int canvas_height = 1;
    double x = 0.0;  // pointer position in canvas pixels; may lie outside during a drag
    double y = 0.0;
    double brush_size = BRUSH_SIZE_SETTING.initial;  // the size slider's position (1 ... 200), truncated to whole cells
    double intensity = BRUSH_INTENSITY_SETTING.initial;  // the intensity slider's position (0.001 ... 0.1)
    std::string shape = "circle";                        // "circle" or "square"
    std::string tool = "brush";                          // "brush", "eraser", "blur", "reduce_noise", "smooth_sigma30"
    BrushOptions options;
};

// The cells a stamp at this event covers on a rows x cols overlay, before the bottom and right edges cut
// them off: the brush's (2 size + 1)-cell square around the cell the pointer falls on (the raster
// stretched over the canvas), starting at row/column 0 near the top or left edge. Empty for a negative
// size.
CellRect brush_footprint(const BrushEvent& event, int rows, int cols);

// Applies one stamp to the overlay: maps the event to a raster cell (the raster stretched over the
// canvas), edits the brush window with the tool and clips the window to [0, 1]. Near the top or left
// edge the window keeps the brush's full size and starts at row/column 0. Brush and eraser add
// +/- intensity x the brush value (soft_brush_mask with the event's soft edge). The blur tools blur
// the window alone, mirrored at its own borders, and replace it; with Blur Inside Brush they blend
// that blur into the brush's cells only, by the weights of soft_brush_mask at a soft edge of at least
// BLUR_INSIDE_MIN_FEATHER. Returns the window (the cells that may have changed).
CellRect stamp_brush(FloatGrid& overlay, const BrushEvent& event);

// One mouse event of a stroke, from the previous event of the same stroke (none at the press): with
// Continuous Stroke, stamps along the straight way between the two events' raster positions, a quarter
// of the brush size apart (at least one cell), the last one exactly the stamp at `current`; each is
// stamped as stamp_brush stamps `current` at that place. Otherwise, and at the press, the one stamp at
// `current`. Returns the bounding rectangle of every window edited, for a partial redraw.
CellRect stamp_stroke_segment(FloatGrid& overlay, const std::optional<BrushEvent>& previous, const BrushEvent& current);

// The Gaussian sigma of a blur tool, or 0 for a tool that does not blur.
double blur_tool_sigma(const std::string& tool);

}  // namespace quarlen::draw
