/*
 * Turns a pointer position into a raster cell, and a cell into a height and a line of text. Each
 * lookup works per axis and returns nothing outside its area, so a caller can chain them: a
 * position gives a picture pixel, map_cell_at makes that a map cell, read_height samples it and
 * readout_text prints it. No state is kept between calls. The read_height overloads do not check
 * the cell, which must already lie inside the map.
 */
#include "core/cell_readout.h"

#include <algorithm>
#include <cmath>

#include "core/conversions.h"
#include "core/preview.h"

namespace quarlen {
namespace {

// The pixel of a picture `image_side` pixels long that a position `offset` pixels into its shown copy
// (`shown_side` pixels long) falls on, or -1 outside the shown copy.
int shown_pixel(double offset, int shown_side, int image_side) {
    // Written as a negated test so that NaN is refused too. A shown side of 0 also returns here,
    // before the division below.
    if (!(offset >= 0.0) || offset >= shown_side) return -1;
    // The product is taken in double, so it cannot overflow an int: offset 50 in a copy 100 pixels
    // long of a 300 pixel picture gives pixel 150.
    const int pixel = static_cast<int>(offset * image_side / shown_side);
    return std::min(pixel, image_side - 1);
}

HeightReadout readout_of(CellIndex cell, std::uint16_t sample, std::optional<MetreRange> range) {
    HeightReadout readout{cell, sample, std::nullopt};
    if (range) readout.metres = range->metres_of(sample);
    return readout;
}

}  // namespace

double stretched_coordinate(double position, int pixels, int cells) {
    const double scale = double(cells) / pixels;
    const double clamped = std::clamp(position, 0.0, double(pixels - 1));
    return clamped * scale;
}

int stretched_index(double position, int pixels, int cells) {
    // NaN would pass through the clamp and make this cast undefined, so callers pass real numbers;
    // canvas_cell_under refuses NaN first.
    const int index = static_cast<int>(stretched_coordinate(position, pixels, cells));  // truncation toward zero
    return std::clamp(index, 0, cells - 1);
}

std::optional<CellIndex> canvas_cell_under(double x, double y, int canvas_width, int canvas_height, int rows,
                                           int cols) {
    // Must come first: zero pixels would divide by zero and give std::clamp an upper bound below
    // its lower one.
    if (canvas_width <= 0 || canvas_height <= 0 || rows <= 0 || cols <= 0) return std::nullopt;
    if (!(x >= 0.0 && x < canvas_width && y >= 0.0 && y < canvas_height)) return std::nullopt;
    return CellIndex{stretched_index(y, canvas_height, rows), stretched_index(x, canvas_width, cols)};
}

std::optional<CellIndex> picture_pixel_under(double x, double y, int image_width, int image_height, int pane_width,
                                             int pane_height, std::optional<double> cap) {
    if (image_width <= 0 || image_height <= 0) return std::nullopt;
    const PixelRect shown = fitted_placement(image_width, image_height, pane_width, pane_height, cap);
    const int col = shown_pixel(x - shown.x, shown.width, image_width);
    const int row = shown_pixel(y - shown.y, shown.height, image_height);
    if (col < 0 || row < 0) return std::nullopt;
    return CellIndex{row, col};
}

std::optional<CellIndex> map_cell_at(CellIndex pixel, const CellRect& placement) {
    if (pixel.row < placement.row0 || pixel.row >= placement.row1 || pixel.col < placement.col0 ||
        pixel.col >= placement.col1)
        return std::nullopt;
    return CellIndex{pixel.row - placement.row0, pixel.col - placement.col0};
}

HeightReadout read_height(const Heightmap16& map, CellIndex cell, std::optional<MetreRange> range) {
    return readout_of(cell, map(cell.row, cell.col), range);
}

HeightReadout read_height(const FloatGrid& normalised, CellIndex cell, std::optional<MetreRange> range) {
    // A grid of one cell lets the shared quantiser do the rounding without converting the whole
    // map: 0.25 becomes 16384.
    const FloatGrid one(1, 1, normalised(cell.row, cell.col));
    return readout_of(cell, quantize16_round(one)[0], range);
}

std::string readout_text(const HeightReadout& readout) {
    std::string text = "x " + std::to_string(readout.cell.col) + ", y " + std::to_string(readout.cell.row) + ": " +
                       std::to_string(readout.sample);
    if (readout.metres) {
        // In whole tenths, so that the text does not follow the locale's decimal separator.
        const long long tenths = std::llround(*readout.metres * 10.0);
        // The sign is written apart because integer division drops it: -0.26 m is -3 tenths, and
        // -3 / 10 is 0. A value that rounds to 0 tenths gets no minus.
        const long long magnitude = tenths < 0 ? -tenths : tenths;
        text += " (" + std::string(tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
                std::to_string(magnitude % 10) + " m)";
    }
    return text;
}

}  // namespace quarlen
