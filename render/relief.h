#pragma once
// Shaded relief: a heightmap as a colour picture a terrain artist can read at a glance. Each cell's
// colour is a hypsometric tint of its height (blues under the sea, then sand, greens, browns, grey
// rock and snow) multiplied by hillshading, the light of a distant sun on the surface's slope.

#include "core/grid.h"

namespace quarlen::render {

// The water/land threshold of generated maps (the generator's ISLAND_BASE), on the normalised scale:
// cells at or below it are water.
constexpr double DEFAULT_SEA_LEVEL = 0.05;
constexpr double DEFAULT_SUN_AZIMUTH = 315.0;  // degrees clockwise from north: the north-west
constexpr double DEFAULT_SUN_ALTITUDE = 45.0;  // degrees above the horizon
// Chosen so that the gentle slopes of a default generated map (islands peaking near a quarter of the
// scale) shade clearly without the steep flanks facing away from the sun turning black.
constexpr double DEFAULT_EXAGGERATION = 3.0;

// How high the full scale (0 ... 65535) stands, as a fraction of the map's larger side, before the
// vertical exaggeration: heights and horizontal distances are compared in these units, so a map
// shades (and stands in 3D) the same whatever its resolution.
constexpr double FULL_SCALE_RISE = 0.1;

// Land from this fraction of the way between the sea level and the top of the scale upwards is snow.
constexpr double SNOW_LINE = 0.8;

struct ReliefOptions {
    double sun_azimuth = DEFAULT_SUN_AZIMUTH;    // degrees, any value (taken modulo 360)
    double sun_altitude = DEFAULT_SUN_ALTITUDE;  // degrees, above 0 and at most 90
    double exaggeration = DEFAULT_EXAGGERATION;  // at least 0; 0 shades every cell as flat ground
    double sea_level = DEFAULT_SEA_LEVEL;        // normalised height, 0 ... 1
};

// Throws std::invalid_argument naming the first option out of its range (or not finite).
void validate(const ReliefOptions& options);

// The relief of `map` as an RGB picture of the map's size: pixel (x, y) shows cell (y, x). Slopes are
// Horn's 3 x 3 gradient (cells beyond the edge repeat the edge). Flat ground shows its tint exactly;
// slopes facing the sun are lighter, slopes facing away darker; under the sea the shading is
// softened so that the depth tint leads. Throws std::invalid_argument for invalid options.
PreviewImage render_relief(const Heightmap16& map, const ReliefOptions& options = {});

// The same picture resampled to width x height with resize_lanczos (both at least 1).
PreviewImage render_relief(const Heightmap16& map, const ReliefOptions& options, int width, int height);

// Redraws rows [row_begin, row_end) of `picture`, the relief of `map` (an RGB picture of the map's size),
// after the map changed: a cell's light depends on its neighbours, so a change to map rows [a, b) reaches
// picture rows [a - 1, b + 1). The rows drawn are exactly those render_relief gives. Throws
// std::invalid_argument for invalid options or a picture of another size.
void render_relief_rows(const Heightmap16& map, int row_begin, int row_end, const ReliefOptions& options,
                        PreviewImage& picture);

// How a window shows a map: the grey picture (the windows' own) or the shaded relief.
enum class PreviewStyle { grey, relief };

}  // namespace quarlen::render
