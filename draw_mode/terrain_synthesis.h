#pragma once
// Smooth terrain from a painted intensity grid: painted cells become land raised in proportion to
// their intensity, roughened by a little blurred noise; the water along the coast gets a low rim;
// a strong blur, a feathered coast and a fade towards the raster's edges finish it.

#include "core/grid.h"
#include "core/rng.h"

namespace quarlen::draw {

// The draw window's four terrain settings, with its slider defaults.
struct TerrainSettings {
    double highland_max = 126.0;      // height of the top of the scale (slider 1 ... 255)
    double small_hill_noise = 0.005;  // noise amplitude as a fraction of highland_max (0 ... 0.1)
    int edge_fade_width = 30;         // cells over which heights fade to 0 at the raster's edges (1 ... 100)
    int beach_width = 20;             // width in cells of the rim on the water side of the coast (1 ... 100)
};

constexpr double SMOOTH_SIGMA = 30.0;       // the strong smoothing; callers keep the default
constexpr double NOISE_SIGMA = 4.0;         // blur of the small-hill noise
constexpr double RIM_SIGMA = 3.0;           // blur of the land heights that the rim takes
constexpr double FEATHER_SIGMA = 10.0;      // blur of the land mask that feathers the coast
constexpr double LAND_HEIGHT_FACTOR = 0.8;  // land of intensity 1 starts at 0.8 x highland_max

// Terrain in height units 0 ... highland_max, single precision, of the input's shape. Cells with an
// intensity > 0 are land. Draws rows x cols noise samples from `rng`, and nothing when no cell is land.
// Products with the input follow its precision; products with double fields (noise, distance,
// fade weights) are formed in double precision and rounded when stored.
FloatGrid generate_terrain(const FloatGrid& draw_mask, const TerrainSettings& settings, Rng& rng,
                           double smooth_sigma = SMOOTH_SIGMA);
FloatGrid generate_terrain(const DoubleGrid& draw_mask, const TerrainSettings& settings, Rng& rng,
                           double smooth_sigma = SMOOTH_SIGMA);

}  // namespace quarlen::draw
