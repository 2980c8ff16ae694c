#pragma once
// Brush painting on the draw window's overlay: the brush mask, one stamp per mouse event.

#include <string>

#include "core/grid.h"
#include "core/grid_region.h"
#include "core/setting_spec.h"

namespace quarlen::draw {

// The brush sliders of the draw window; a stamp reads their positions at each mouse event.
inline constexpr SettingSpec BRUSH_SIZE_SETTING{"Brush Size",
                                                1.0,
                                                200.0,
                                                20.0,
                                                SettingType::integer,
                                                "Radius of the brush, in cells of the 800 x 800 painting.",
                                                nullptr,
                                                "",
                                                "brush_size_slider"};
inline constexpr SettingSpec BRUSH_INTENSITY_SETTING{"Intensity",
                                                     0.001,
                                                     0.1,
                                                     0.01,
                                                     SettingType::real,
                                                     "How much one dab of the brush or eraser adds or takes away.",
                                                     nullptr,
                                                     "",
                                                     "intensity_slider"};

// A square (2 size + 1) x (2 size + 1) grid, 1.0 on the brush's cells and 0.0 elsewhere. "circle":
// the cells with (r - size)^2 + (c - size)^2 <= size^2 (exact integers); any other shape: all cells.
FloatGrid get_brush_mask(const std::string& shape, int size);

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
};

// The cells a stamp at this event covers on a rows x cols overlay, before the bottom and right edges cut
// them off: the brush's (2 size + 1)-cell square around the cell the pointer falls on (the raster
// stretched over the canvas), starting at row/column 0 near the top or left edge. Empty for a negative
// size.
CellRect brush_footprint(const BrushEvent& event, int rows, int cols);

// Applies one stamp to the overlay: maps the event to a raster cell (the raster stretched over the
// canvas), edits the brush window with the tool and clips the window to [0, 1]. Near the top or left
// edge the window keeps the brush's full size and starts at row/column 0. The blur tools blur the
// window alone, mirrored at its own borders. Returns the window (the cells that may have changed).
CellRect stamp_brush(FloatGrid& overlay, const BrushEvent& event);

// The Gaussian sigma of a blur tool, or 0 for a tool that does not blur.
double blur_tool_sigma(const std::string& tool);

}  // namespace quarlen::draw
