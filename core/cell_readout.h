#pragma once
// What lies under the pointer: the raster cell under a position on the draw canvas (the raster
// stretched over the canvas, as the brush maps its events) or on a picture fitted into a pane
// (fitted_placement), and that cell's height as a readout shows it (0 ... 65535, and metres when the
// map's height range in metres is known).

#include <cstdint>
#include <optional>
#include <string>

#include "core/elevation.h"
#include "core/grid.h"
#include "core/grid_region.h"

namespace quarlen {

// A cell of a raster, or a pixel of a picture: row (y) and column (x).
struct CellIndex {
    int row = 0;
    int col = 0;
    bool operator==(const CellIndex&) const = default;
};

// Along one side of a canvas over which `cells` raster cells are stretched across `pixels` pixels
// (pixels >= 1): the position in raster cells of the canvas position `position`, which is first
// clamped to the canvas [0, pixels - 1] (a drag beyond the edge stays on it). Its truncation is the
// cell the position falls on.
double stretched_coordinate(double position, int pixels, int cells);
// That cell: stretched_coordinate truncated toward zero, kept in 0 ... cells - 1.
int stretched_index(double position, int pixels, int cells);

// The cell of a rows x cols raster stretched over a canvas_width x canvas_height canvas under the
// pointer at (x, y) in canvas pixels, the cell a brush event there stamps on; none when the pointer is
// not over the canvas (or the canvas or raster is empty).
std::optional<CellIndex> canvas_cell_under(double x, double y, int canvas_width, int canvas_height, int rows, int cols);

// The pixel of an image_width x image_height picture under the pointer at (x, y) in its pane's pixels,
// when the picture is shown fitted into the pane_width x pane_height pane with the largest scale `cap`
// (fitted_placement, as the windows show their previews); none when the pointer is not over the
// picture.
std::optional<CellIndex> picture_pixel_under(double x, double y, int image_width, int image_height, int pane_width,
                                             int pane_height, std::optional<double> cap = std::nullopt);

// The cell of a map drawn one pixel per cell into the `placement` rectangle of a picture (rows and
// columns of the picture: the whole picture for a grey or relief preview, one half of the fix tool's
// comparison) at a picture pixel; none when the pixel lies outside the rectangle.
std::optional<CellIndex> map_cell_at(CellIndex pixel, const CellRect& placement);

// The heights, in metres, that the samples 0 and 65535 stand for: an elevation model's, as its import
// gives it (HeightmapImport::elevation).
using MetreRange = ElevationRange;

// A cell and its height.
struct HeightReadout {
    CellIndex cell;
    std::uint16_t sample = 0;      // 0 ... 65535
    std::optional<double> metres;  // lowest + sample / 65535 x (highest - lowest), when the range is known
};

// The height of `cell` (inside the map) of a map.
HeightReadout read_height(const Heightmap16& map, CellIndex cell, std::optional<MetreRange> range = std::nullopt);
// The same for a grid of normalised heights (the draw window's overlay), the cell's value quantised as
// the draw window quantises its map (quantize16_round: clipped to [0, 1], x 65535, rounded).
HeightReadout read_height(const FloatGrid& normalised, CellIndex cell, std::optional<MetreRange> range = std::nullopt);

// The readout as one line: "x 412, y 80: 32768", with metres "x 412, y 80: 32768 (1204.5 m)".
std::string readout_text(const HeightReadout& readout);

}  // namespace quarlen
