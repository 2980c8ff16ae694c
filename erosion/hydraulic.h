#pragma once
// Hydraulic erosion by droplets: each droplet of rain starts on a land cell, runs down the surface's
// gradient with some inertia, picks up sediment where it speeds up on steep ground (up to its
// capacity, which grows with slope, speed and water) and lays it down where it slows, climbs or holds
// more than it can carry, while its water evaporates. It wears the ground over a small round brush, never
// below the height it runs down to (so that it cuts gullies, not pits), and lays sediment on the cells
// around it. What a droplet still carries when it reaches the sea or leaves
// the map is gone; what it carries at the end of its life is laid down where it stops.
//
// Scheduling: the map is cut into square tiles wide enough that two tiles of the same one of four
// colours (a 2 x 2 pattern) never reach the same cell through their droplets. The droplets of each tile
// are spread over a few rounds of the four colours (the phases: round by round, colour by colour), so that
// neighbouring tiles take turns, each tile's droplets in a fixed order. The result is that of the phases
// run one after the other, the same for every thread count: tiles of one colour run in parallel, and with
// a small brush and step a tile's round starts as soon as its eight neighbours have ended their rounds of
// the earlier phases (the only tiles that reach its cells), each thread stepping several tiles' rounds side
// by side in the lanes of a vector (one tile a lane, each lane computing exactly what a droplet alone
// computes), which changes the speed and not the result.

#include <cstdint>
#include <vector>

#include "core/rng.h"
#include "erosion/terrain.h"

namespace quarlen::erosion {

// A droplet's parameters in cells of the grid being eroded.
struct DropletParams {
    int lifetime = 32;             // steps
    double inertia = 0.1;          // 0 ... 1: the share of its direction a droplet keeps at each step
    double capacity = 1;           // sediment capacity per unit of slope, speed, water and step length
    double erosion_rate = 0.3;     // share of the free capacity taken from the ground at a step
    double deposition_rate = 0.3;  // share of the excess sediment laid down at a step
    double evaporation = 0.02;     // share of the water lost at each step
    double brush_radius = 2;       // cells; the ground is worn within this distance of the nearest node
    double min_slope = 0.005;      // the slope a capacity never falls below
    double step = 1;               // cells a droplet moves in one step
    double gravity = 4;            // how fast a droplet gains speed going down
};

// How the droplets are scheduled; 0 picks automatically. Tests give a large tile to run one tile alone.
struct DropletSchedule {
    int tile_cells = 0;  // side of a tile, at least twice droplet_reach(params) + 2
    int rounds = 0;      // rounds of the four colours
};

// How far from its start a droplet may read or change a cell, in cells (its travel, its brush, the
// cells around its position).
int droplet_reach(const DropletParams& params);

// The tile side used for `params` on a rows x cols map (with schedule.tile_cells when given).
int droplet_tile_cells(const DropletParams& params, const DropletSchedule& schedule);

// Runs `count` droplets over the land of the terrain. The droplets are shared among the tiles in
// proportion to their land cells that can start one (land at the start, off the last row and column), in
// tile order; one generator per tile is seeded with rng.next_u32(), drawn for every tile row by row; a
// droplet starts at (x0 + u w, y0 + v h) with u, v = two uniforms of its tile's generator, drawn again
// until the cell under it (row floor of y, column floor of x) can start one, over the tile's rows y0 ...
// y0 + h and columns x0 ... x0 + w that can. Returns the volume in cubic metres that the droplets carried
// into the sea or off the map; the summed height of the land changes by exactly that, up to rounding.
double erode_droplets(ErosionTerrain& terrain, const DropletParams& params, std::int64_t count, Rng& rng,
                      const ProcessProgress& progress = {}, const DropletSchedule& schedule = {});

}  // namespace quarlen::erosion
