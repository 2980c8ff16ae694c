#pragma once
// Mending 8-bit heightmaps: a map made of 256 levels (an 8-bit image widened to 16 bits, 255 -> 65280)
// is a staircase of flat terraces. deterrace turns it into a smooth 16-bit surface without moving any
// cell out of its 8-bit step, so the data is kept and the terraces are gone.

#include <string>

#include "core/grid.h"

namespace quarlen::fix {

// How many levels a map's samples use.
enum class LevelKind {
    full16,    // more than 256 distinct values
    widened8,  // every sample a multiple of 256: an 8-bit image widened
    levels8,   // at most 256 distinct values, but not all multiples of 256 (an 8-bit image scaled x 257, ...)
};
LevelKind level_kind(const Heightmap16& map);

// Whether the map is a staircase of 8-bit steps: at most 256 levels, and more than one (a flat map has
// no terraces).
bool has_8bit_steps(const Heightmap16& map);

// The status line for an uploaded map of that kind: empty for full16, else that it has only 256 levels
// and that "Smooth 8-bit Steps" smooths them.
std::string level_status(LevelKind kind);

// A staircase to a smooth surface: every result sample s keeps s >> 8 equal to the source's v >> 8.
// Within each terrace (the cells of one 8-bit level that touch one another), a cell rises from the
// bottom of its step where the terrace meets the level below to the top where it meets the level
// above, in proportion to its distance from each edge (chamfer distances within the terrace); a
// terrace with no level above (a top) rises in a dome to the middle of its step at its centre, one with
// no level below (a hollow, a sea) falls from its rim at a typical terrace's slope to the bottom of its
// step and stays there. Two passes of a 3 x 3 mean, each clamped to the
// cell's step, then round off the creases. Deterministic: the same map gives the same bytes on every
// machine and thread count.
Heightmap16 deterrace(const Heightmap16& map);

// How many pairs of side-by-side neighbours (across a row and down a column) hold equal samples: the
// terraces' measure.
long long equal_neighbour_pairs(const Heightmap16& map);

}  // namespace quarlen::fix
