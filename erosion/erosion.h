#pragma once
// An erosion run as a user asks for it: a preset at a strength, in the world the settings describe,
// turned into the durations and parameters of its processes and run in order (rivers, then droplets,
// then thermal), with the masks an artist textures with. A pure function of the map, the settings and
// the random generator: the caller's map is never changed, and the same input, settings and seed give
// the same bytes for any thread count and instruction set.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/grid.h"
#include "core/rng.h"
#include "erosion/erosion_settings.h"
#include "erosion/hydraulic.h"
#include "erosion/rivers.h"
#include "erosion/terrain.h"
#include "erosion/thermal.h"

namespace quarlen::erosion {

// What a run will do on a map of a given size: each process's duration (0 when it does not run) and
// parameters in the grid's cells.
struct ErosionPlan {
    int river_steps = 0;
    double roughness_m = 0;  // bumps laid on the land before the rivers run (when they run)
    RiverParams rivers;
    std::int64_t droplets = 0;
    DropletParams hydraulic;
    ThermalParams thermal;  // thermal.iterations 0 when it does not run
};

// The plan of a run of `settings` on a rows x cols map: strength / 100 times the preset's share of each
// process's duration (river time and steps, droplets, thermal iterations), lengths in cells from the
// world size (a droplet steps half its brush radius). Throws std::invalid_argument for a setting out of
// its range, naming it, or a brush wider than 64 cells at this map's resolution. Thermal iterations grow
// in proportion to the resolution where cells are finer than THERMAL_REFERENCE_CELL_M.
ErosionPlan plan_erosion(const ErosionSettings& settings, int rows, int cols);

// What a plan's processes did to the summed height of the land, in cubic metres.
struct ErosionVolumes {
    double carried_away_m3 = 0;  // into the sea or off the map
    double roughened_m3 = 0;     // added by the bumps laid before the rivers (negative: taken away)
};

// Runs a plan on the terrain: roughening and rivers, droplets (drawing from rng), thermal. `progress`
// gets each process and its fraction done (0 ... 1); `start`, when given, the heights as the processes
// found them (after the roughening).
ErosionVolumes run_erosion_plan(ErosionTerrain& terrain, const ErosionPlan& plan, Rng& rng,
                                const std::function<void(ErosionProcess, double)>& progress = {},
                                FloatGrid* start = nullptr);

// How a caller follows and stops a run.
struct ErosionProgress {
    // Called on the calling thread with the process running ("Rivers", "Hydraulic", "Thermal") and the
    // fraction of the whole run done (0 ... 1, never falling), at most once per hundredth and at the end.
    std::function<void(std::string_view stage, double fraction)> report;
    // Polled many times a second while the run works; once it is true, erode throws ErosionCancelled.
    const std::atomic<bool>* cancel = nullptr;
};

// The eroded map and its masks, each of the input's size.
struct ErosionResult {
    Heightmap16 map;
    Heightmap16 flow;  // how much water passes a cell: log of its drainage area over the largest's
    // Wear and deposition are measured from the land as the processes found it (with the bumps the rivers
    // start from, when they run).
    Heightmap16 wear;            // material removed, the deepest removal at 65535
    Heightmap16 deposition;      // material laid down, the thickest deposit at 65535
    double removed_m3 = 0;       // summed over the cells that were lowered
    double deposited_m3 = 0;     // summed over the cells that were raised
    double carried_away_m3 = 0;  // into the sea or off the map
};

// Erodes `map` with `settings` (random draws from `rng`, in a fixed order): the plan of the settings run
// on the map in world units; then the depressions the run left (the droplets' pits, hollows the creep
// filled unevenly) are filled to their outlets so that water runs off everywhere, and the result is
// rounded to samples with keep_drainage_in_samples; then the masks. A plan with nothing to do gives the
// map back as it was. Throws std::invalid_argument for an empty map or a setting out of its range, and
// ErosionCancelled when progress.cancel turns true.
ErosionResult erode(const Heightmap16& map, const ErosionSettings& settings, Rng& rng,
                    const ErosionProgress& progress = {});

// The line that reports a finished run: "Erosion complete: 1.2e+07 m3 worn away, 9.1e+06 m3 laid down,
// 2.9e+06 m3 carried into the sea." (the window's status and quarlen-cli erode say the same).
std::string erosion_summary(const ErosionResult& result);

// The flow mask of a routed terrain: land cells get log(drainage) / log(largest drainage) x 65535, sea 0.
Heightmap16 flow_mask(const FlowRouting& routing);

// Makes the stored map of a terrain without depressions (fill_depressions) drain as the terrain does: in
// routing order, every land cell not on the map's edge is raised to one sample above the cell its water
// flows to when rounding left it no higher. (Gentle river reaches would otherwise round into flats that
// stop the flow of any tool that follows the 16-bit map.)
void keep_drainage_in_samples(Heightmap16& map, const FlowRouting& routing);

}  // namespace quarlen::erosion
