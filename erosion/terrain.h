#pragma once
// The map as the erosion processes see it: heights in metres on a grid of cells of known width, with
// a sea level. Every process works in these world units, so that the same settings shape the same
// terrain alike at any resolution.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/grid.h"

namespace quarlen::erosion {

struct ErosionTerrain {
    FloatGrid height;       // metres above the bottom of the scale (0 ... top_m)
    double cell_m = 1.0;    // width of one cell in metres
    float sea_level_m = 0;  // cells at or below it are sea: no process changes them
    float top_m = 1;        // the top of the height scale in metres

    int rows() const { return height.rows(); }
    int cols() const { return height.cols(); }
    bool is_sea(float h) const { return h <= sea_level_m; }
};

// The map in world units: sample v becomes v / 65535 x height_range_m metres; each cell is
// world_size_km / cols kilometres wide; sea_level is a fraction of the scale (0.05 for the generator's
// coast). Throws std::invalid_argument for an empty map or a size, range or level that is not positive
// and finite (the sea level may be 0).
ErosionTerrain terrain_from_map(const Heightmap16& map, double world_size_km, double height_range_m, double sea_level);

// The terrain back on the 16-bit scale, each height rounded to the nearest sample and clamped to
// 0 ... 65535 (a height that did not change gives back its sample exactly).
Heightmap16 terrain_to_map(const ErosionTerrain& terrain);

// The land cells with a sea cell among their 8 neighbours, as indices row by row: where water and
// material leave the land.
std::vector<std::int32_t> coast_cells(const ErosionTerrain& terrain);

// Told how far a process has come (0 ... 1) on the calling thread (between the parallel parts of the work,
// or while that thread works on one with the others), a few times a second or more. It may throw (ErosionCancelled) to
// stop the process there; the terrain is then partly eroded.
using ProcessProgress = std::function<void(double fraction)>;

// Thrown when a run is cancelled.
class ErosionCancelled : public std::runtime_error {
public:
    ErosionCancelled() : std::runtime_error("erosion cancelled") {}
};

}  // namespace quarlen::erosion
