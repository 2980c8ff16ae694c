/*
 * Builds heightmaps from fixed formulas without randomness, so equal arguments give equal samples.
 */
#include "tests/support/test_maps.h"

#include <algorithm>
#include <cmath>

namespace quarlen::test {

Heightmap16 island_map(int size, double peak, double radius) {
    Heightmap16 map(size, size);
    const double centre = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Cells at or beyond `radius` are clamped to 0. `peak` must lie within 0 to 1 for the
            // result to fit 16 bits.
            const double h = peak * std::max(0.0, 1.0 - std::hypot(x - centre, y - centre) / radius);
            map(y, x) = static_cast<std::uint16_t>(h * 65535.0);
        }
    return map;
}

Heightmap16 patterned_map(int rows, int cols) {
    Heightmap16 map(rows, cols);
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 997 % 65536);
    return map;
}

}  // namespace quarlen::test
