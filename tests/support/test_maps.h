#pragma once
// Small heightmaps that many tests start from.

#include "core/grid.h"

namespace quarlen::test {

// A round cone island rising to `peak` (a fraction of the scale) at the centre of a size x size sea,
// reaching out `radius` cells.
Heightmap16 island_map(int size, double peak, double radius);

// Samples i * 997 mod 65536 in storage order: every value differs from its neighbours, so a swapped,
// shifted or resampled map shows.
Heightmap16 patterned_map(int rows, int cols);

}  // namespace quarlen::test
