#pragma once
// River erosion at the scale of whole islands: water is routed down the steepest descent with every
// depression drained over its lowest pass (priority flood), the drainage area of every cell is summed
// along the routes, rivers cut their beds by the stream-power law (incision = K A^m S, slope exponent 1)
// in an implicit step solved from the outlets upstream, which is stable for any time step, and the
// hillslopes creep by linear diffusion, also implicit. Repeated over time steps this carves valleys that
// branch and join.

#include <cstdint>
#include <vector>

#include "core/grid.h"
#include "core/rng.h"
#include "erosion/terrain.h"

namespace quarlen::erosion {

struct RiverParams {
    double time_step_yr = 7500;         // one step
    double erodibility_mm_per_yr = 10;  // incision of a channel draining 1 km^2 on a slope of 1
    double area_exponent = 0.4;         // m of A^m
    double diffusion_m2_per_yr = 0.01;  // hillslope diffusivity
};

// Where each cell's water goes. Receiver codes: 0 ... 7 a neighbour (RECEIVER_OFFSETS), with
// RECEIVER_IS_SEA added when that neighbour is sea; OUTLET for land on the map's edge, whose water leaves
// the map; SEA for sea cells. LAKE is added to cells under the water level of a depression.
struct FlowRouting {
    static constexpr std::uint8_t RECEIVER_IS_SEA = 8;
    static constexpr std::uint8_t LAKE = 16;
    static constexpr std::uint8_t OUTLET = 32;
    static constexpr std::uint8_t SEA = 64;
    static constexpr std::uint8_t PIT = 128;         // while routing: no lower neighbour
    static constexpr std::uint8_t DEPRESSION = 128;  // once routed: the water passes through a depression

    // Every land cell once, each after its receiver, in parts (in this order). Parts 0 ... tree_parts - 1
    // are whole trees of cells whose water runs downhill to the sea or the map's edge; the others hold the
    // cells whose water passes through a depression, one or more whole regions of them each, and may send
    // water into the trees. No part sends water into another part of its kind, so each kind's parts can be
    // worked side by side. (The parts keep their storage from one routing to the next.)
    std::vector<std::vector<std::int32_t>> parts;
    int tree_parts = 0;
    int used_parts = 0;  // parts beyond these are empty storage kept for the next routing

    // f(cell) for every land cell in order.
    template <class F>
    void for_each_in_order(const F& f) const {
        for (int p = 0; p < used_parts; ++p)
            for (const std::int32_t cell : parts[static_cast<std::size_t>(p)]) f(cell);
    }
    std::size_t land_cells() const {
        std::size_t n = 0;
        for (int p = 0; p < used_parts; ++p) n += parts[static_cast<std::size_t>(p)].size();
        return n;
    }
    Grid<std::uint8_t> receiver;  // the codes above
    FloatGrid water_level;        // land: the height a depression fills to (its own height elsewhere)
    FloatGrid drainage;           // land: how many cells drain through the cell, itself included
    Grid<std::int32_t> region;    // scratch: the depression region a cell belongs to while routing
};

// Row and column steps of receiver directions 0 ... 7 (the 8 neighbours row by row).
inline constexpr int RECEIVER_OFFSETS[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
inline constexpr bool is_diagonal(int direction) {
    return direction == 0 || direction == 2 || direction == 5 || direction == 7;
}

// Routes the water of the terrain into `routing` (its grids are made or reused). Each land cell sends its
// water to the neighbour of steepest descent (a sea neighbour counting at sea level). The cells whose
// water would end in a depression (a cell with no lower neighbour) are routed again by a flood from the
// cells around them, lowest first, which fills every depression to its pass: each sends its water to the
// neighbour of steepest descent of the filled surface, or across a flat or a lake towards where the
// flood came from. Then sums the drainage.
void route_flow(const ErosionTerrain& terrain, FlowRouting& routing);

// One time step: routing, implicit stream-power incision, implicit hillslope diffusion. Returns the
// volume in cubic metres that left the land (all that the rivers cut is carried away, and what creeps
// into the sea stays there). Land stays above the sea level; sea cells do not change.
double rivers_step(ErosionTerrain& terrain, const RiverParams& params, FlowRouting& routing);

// The incision of one step on a routed terrain (route_flow first): cells in order, each lowered to
// (z + F b) / (1 + F) with F = K dt A^m / distance and b the new height of its receiver (sea level for
// the sea, the water level for a lake), when it stands above b; lake cells do not change. Returns the
// volume cut in cubic metres.
double incise(ErosionTerrain& terrain, const RiverParams& params, const FlowRouting& routing);

// Implicit linear diffusion over one step (dz/dt = D laplacian z), split into a sweep along the columns
// and one along the rows, each solved exactly; sea cells hold at sea level, the map's edge lets nothing
// through, no cell rises above the top of the scale. `scratch_a` and `scratch_b` are grids of the
// terrain's shape whose contents are overwritten. Returns the volume in cubic metres that crept into the sea.
double diffuse(ErosionTerrain& terrain, double diffusion_m2_per_yr, double time_step_yr, FloatGrid& scratch_a,
               FloatGrid& scratch_b);

// Wavelength of the bumps roughen_land adds: the spacing at which channels start, in metres.
inline constexpr double ROUGHNESS_WAVELENGTH_M = 240;
inline constexpr int ROUGHNESS_OCTAVES = 3;  // each at half the wavelength and half the amplitude of the one before

// Raises every cell whose water passes through a depression (or a flat) to just above the cell it drains
// to, in the routing's order, so that water runs downhill everywhere: a lake becomes a surface that
// slopes gently (1 in 10,000) towards its outlet; no cell is raised above the top of the scale (a flat
// there stays flat). Returns the volume added in cubic metres.
double fill_depressions(ErosionTerrain& terrain, const FlowRouting& routing);

// Adds random bumps of up to amplitude_m metres to the land (ROUGHNESS_OCTAVES octaves of smooth value
// noise, from ROUGHNESS_WAVELENGTH_M down, on a lattice fixed in world coordinates, so that a map and its
// enlargement get the same bumps), so that water gathers into branching channels instead of running
// straight down smooth slopes, then fills the depressions the bumps leave (fill_depressions). An octave's
// lattice is never finer than the cells (a map of cells wider than a wavelength cannot show it, and its
// lattice would outgrow the map: a 1000 km world made billions of values for any map), so a lattice has
// about as many values as the map has cells, or fewer. The lattice values are uniforms of `rng`, row by
// row, the coarse lattice first. Land stays above the sea level; sea
// cells do not change. Returns the volume added in cubic metres (negative when the land lost more than
// it gained).
double roughen_land(ErosionTerrain& terrain, double amplitude_m, Rng& rng);

// `steps` time steps of `params`, reporting after each; returns the volume that left the land.
double erode_rivers(ErosionTerrain& terrain, const RiverParams& params, int steps,
                    const ProcessProgress& progress = {});

}  // namespace quarlen::erosion
