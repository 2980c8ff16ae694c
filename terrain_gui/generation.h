#pragma once
// Procedural generation: cone-shaped islands and mountains stamped at random onto an empty grid,
// normalised, smoothed into rounded land, beaches eased, a thin border cleared.

#include "grid.h"
#include "log.h"
#include "rng.h"

namespace quarlen::generation {

constexpr int CANVAS_SIZE = 1533;  // width and height of every generated map
constexpr int OUTER_BORDER_PX = 3;
constexpr int MIN_BORDER = OUTER_BORDER_PX + 10;

struct GenerationSettings {
    int island_nodes = 5;   // taken as at least 1
    int num_mountains = 3;  // taken as at least 0
    int beach_width = 10;   // percent of the map's smaller side
};

// Stamps the islands and mountains (logging "Island {i} added (r={r})" and "Mountain {i} added (h={h})"),
// clips the sum to [0, 65535] and divides it by 65535: the normalised grid before smoothing.
FloatGrid place_features(int island_count, int mountain_count, Rng& rng, const LogFn& log, int size = CANVAS_SIZE);

// Smoothing, peak softening, noise, beach easing and border clearing of a normalised grid
// (logs "Smoothing terrain..."); returns the finished map.
Heightmap16 _internal_fix_and_smooth(const FloatGrid& normalized, int beach_width, Rng& rng, const LogFn& log);

// place_features then _internal_fix_and_smooth: the map a generation delivers.
Heightmap16 generate_heightmap(const GenerationSettings& settings, Rng& rng, const LogFn& log);

}  // namespace quarlen::generation
