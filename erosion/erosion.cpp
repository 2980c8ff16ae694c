/*
 * Runs an erosion from settings to finished map and masks. The settings and the map's size become
 * a plan of step counts and parameters in cells; the map becomes a terrain in world units, which
 * the planned processes change in place, one after another. The final terrain is then routed,
 * filled and rounded back to samples, and its heights are compared with those saved before the
 * processes began. Progress from each stage passes through one tracker, which is also where a
 * request to cancel turns into an exception.
 */
#include "erosion/erosion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "erosion/internal/exact_math.h"
#include "erosion/internal/parallel.h"

namespace quarlen::erosion {
namespace {

// The widest brush a droplet may have, in cells.
constexpr double MAX_BRUSH_CELLS = 64;

// Rough costs per unit of work, in nanoseconds on one core, to share the progress among the processes.
constexpr double RIVER_NS_PER_CELL = 20;
constexpr double DROPLET_NS_PER_BRUSH_CELL = 2.5;
constexpr double THERMAL_NS_PER_CELL = 2;
// This share is above zero for any map with cells, so the tracker's total is too, even when no
// process runs.
constexpr double MASK_NS_PER_CELL = 25;

// Reports a run's progress to the caller: one fraction over the whole run, each process its share.
class ProgressTracker {
public:
    // Estimates each process's time and scales the estimates to sum to 1; a process that does not
    // run gets 0. The brush is costed as 3.2 * radius squared + 8 cells, 36.8 for a radius of 3.
    // The caller's struct is kept by reference and must outlive the tracker.
    ProgressTracker(const ErosionProgress& caller, const ErosionPlan& plan, int rows, int cols) : caller_(caller) {
        const double cells = static_cast<double>(rows) * cols;
        const double brush = plan.hydraulic.brush_radius * plan.hydraulic.brush_radius * 3.2 + 8;
        share_[0] = plan.river_steps * cells * RIVER_NS_PER_CELL;
        share_[1] = static_cast<double>(plan.droplets) * plan.hydraulic.lifetime * brush * DROPLET_NS_PER_BRUSH_CELL;
        share_[2] = plan.thermal.iterations * cells * THERMAL_NS_PER_CELL;
        share_[3] = cells * MASK_NS_PER_CELL;
        double total = 0;
        for (const double s : share_) total += s;
        for (double& s : share_) s /= total;
    }

    // Process p (0 rivers, 1 hydraulic, 2 thermal, 3 masks) is `done` through its work; throws
    // ErosionCancelled once the caller asked to stop.
    void at(int p, double done) {
        // Tested before the early returns below, so cancelling works without a report callback and
        // between reports.
        if (caller_.cancel && caller_.cancel->load(std::memory_order_relaxed)) throw ErosionCancelled();
        // The masks have no name of their own: their progress goes out under the last process
        // named.
        if (p < 3) stage_ = p;
        double fraction = 0;
        for (int i = 0; i < p; ++i) fraction += share_[i];
        fraction = std::clamp(fraction + share_[p] * std::clamp(done, 0.0, 1.0), 0.0, 1.0);
        if (fraction < reported_) fraction = reported_;
        const bool finished = p == 3 && done >= 1.0;
        if (!caller_.report) return;
        // Skips steps under a hundredth unless the stage changed or the run is finished. The first
        // call gets through because reported_stage_ starts at -1.
        if (stage_ == reported_stage_ && fraction < reported_ + 0.01 && !finished) return;
        reported_ = fraction;
        reported_stage_ = stage_;
        caller_.report(process_name(static_cast<ErosionProcess>(stage_)), finished ? 1.0 : fraction);
    }

private:
    const ErosionProgress& caller_;
    double share_[4];
    int stage_ = 0;
    int reported_stage_ = -1;
    double reported_ = 0;
};

// The first process of the plan that runs, so that the progress names it from the start.
int first_process(const ErosionPlan& plan) {
    if (plan.river_steps > 0) return 0;
    if (plan.droplets > 0) return 1;
    return 2;
}

// The wear and deposition masks of a run, from the terrain before (as the processes started on it) and
// after: each cell's lowering (raising) over the largest (0 where nothing changed).
struct ChangeMasks {
    Heightmap16 wear, deposition;
    double removed_m3 = 0, deposited_m3 = 0;
};

// The first pass finds the extremes and sums on one thread, in cell order, so the floating-point
// totals do not depend on the thread count. The second scales each cell by those extremes, so it
// cannot start earlier.
ChangeMasks change_masks(const FloatGrid& before, const ErosionTerrain& after) {
    const std::size_t n = before.size();
    float deepest = 0.0f, thickest = 0.0f;
    double removed = 0.0, deposited = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const float change = after.height[i] - before[i];
        deepest = std::max(deepest, -change);
        thickest = std::max(thickest, change);
        (change < 0.0f ? removed : deposited) += static_cast<double>(std::fabs(change));
    }
    ChangeMasks masks{Heightmap16(before.rows(), before.cols(), 0), Heightmap16(before.rows(), before.cols(), 0),
                      removed * after.cell_m * after.cell_m, deposited * after.cell_m * after.cell_m};
    // With a deepest cut of 4 m, a cell lowered by 1 m gets 65535 / 4, rounded to 16384. Where
    // nothing was lowered the scale is 0, which avoids dividing by zero.
    const double to_wear = deepest > 0.0f ? 65535.0 / static_cast<double>(deepest) : 0.0;
    const double to_deposit = thickest > 0.0f ? 65535.0 / static_cast<double>(thickest) : 0.0;
    const std::ptrdiff_t cells = static_cast<std::ptrdiff_t>(n);
    parallel_for(cells, 2 * WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t i = begin; i < end; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            const double change = static_cast<double>(after.height[k] - before[k]);
            masks.wear[k] = static_cast<std::uint16_t>(std::nearbyint(change < 0.0 ? -change * to_wear : 0.0));
            masks.deposition[k] = static_cast<std::uint16_t>(std::nearbyint(change > 0.0 ? change * to_deposit : 0.0));
        }
    });
    return masks;
}

}  // namespace

ErosionPlan plan_erosion(const ErosionSettings& settings, int rows, int cols) {
    validate(settings);
    if (rows <= 0 || cols <= 0) throw std::invalid_argument("erosion needs a map with at least one cell");
    const PresetStages stages = preset_info(settings.preset).stages;
    const double strength = settings.strength_pct / 100.0;
    const double cell_m = settings.world_size_km * 1000.0 / cols;
    ErosionPlan plan;

    const RiverSettings& r = settings.rivers;
    const double river_years = r.duration_kyr * 1000.0 * stages.rivers * strength;
    // Any positive duration gets at least one step, even if the count rounds to 0. The time step
    // is then taken from the rounded count, so the steps add up to the whole duration: 100 kyr in
    // 10 steps at a share of 1 and 33% strength gives 3 steps of 11000 years.
    plan.river_steps =
        river_years > 0 ? std::max(1, static_cast<int>(std::lround(r.time_steps * stages.rivers * strength))) : 0;
    plan.rivers.time_step_yr = plan.river_steps > 0 ? river_years / plan.river_steps : 0.0;
    plan.rivers.erodibility_mm_per_yr = r.erodibility_mm_per_yr;
    plan.rivers.area_exponent = r.area_exponent;
    plan.rivers.diffusion_m2_per_yr = r.diffusion_m2_per_kyr / 1000.0;
    plan.roughness_m = plan.river_steps > 0 ? r.roughness_m : 0.0;

    const DropletSettings& h = settings.hydraulic;
    plan.droplets = std::llround(h.droplets * stages.hydraulic * strength);
    DropletParams& d = plan.hydraulic;
    d.lifetime = h.lifetime;
    d.inertia = h.inertia;
    d.capacity = h.capacity;
    d.erosion_rate = h.erosion_rate;
    d.deposition_rate = h.deposition_rate;
    d.evaporation = h.evaporation;
    d.min_slope = h.min_slope;
    // A 6 m brush on 2 m cells has a radius of 3 cells and a step of 1.5.
    d.brush_radius = h.brush_radius_m / cell_m;
    d.step = d.brush_radius / 2.0;
    // Tested only when droplets run, so a plan without them is not refused for a brush it never
    // uses.
    if (plan.droplets > 0 && d.brush_radius > MAX_BRUSH_CELLS)
        throw std::invalid_argument("the droplet brush of " + std::to_string(static_cast<int>(h.brush_radius_m)) +
                                    " m is wider than 64 cells of this map; choose a smaller brush radius or a larger "
                                    "world size");

    plan.thermal.talus_angle_deg = settings.thermal.talus_angle_deg;
    // A slide moves material about a cell: finer cells need more of them to reach as far.
    const double cells_per_reference = std::max(1.0, THERMAL_REFERENCE_CELL_M / cell_m);
    // Cells a quarter of the reference size get four times the iterations; coarser cells keep a
    // factor of 1.
    plan.thermal.iterations =
        static_cast<int>(std::lround(settings.thermal.iterations * stages.thermal * strength * cells_per_reference));
    return plan;
}

ErosionVolumes run_erosion_plan(ErosionTerrain& terrain, const ErosionPlan& plan, Rng& rng,
                                const std::function<void(ErosionProcess, double)>& progress, FloatGrid* start) {
    // Without a callback the process gets an empty one. Otherwise the wrapper copies p but refers
    // to progress, so it is valid only during this call.
    auto report = [&](ErosionProcess p) -> ProcessProgress {
        if (!progress) return {};
        return [&progress, p](double done) { progress(p, done); };
    };
    ErosionVolumes volumes;
    if (plan.river_steps > 0) volumes.roughened_m3 = roughen_land(terrain, plan.roughness_m, rng);
    if (start) *start = terrain.height;
    if (plan.river_steps > 0) {
        volumes.carried_away_m3 += erode_rivers(terrain, plan.rivers, plan.river_steps, report(ErosionProcess::rivers));
    }
    if (plan.droplets > 0)
        volumes.carried_away_m3 +=
            erode_droplets(terrain, plan.hydraulic, plan.droplets, rng, report(ErosionProcess::hydraulic));
    if (plan.thermal.iterations > 0)
        volumes.carried_away_m3 += erode_thermal(terrain, plan.thermal, report(ErosionProcess::thermal));
    return volumes;
}

Heightmap16 flow_mask(const FlowRouting& routing) {
    const int rows = routing.receiver.rows(), cols = routing.receiver.cols();
    Heightmap16 mask(rows, cols, 0);
    // Starting at 1 means a map with no larger drainage returns all zeros below, before log(1) = 0
    // could become a divisor.
    float largest = 1.0f;
    routing.for_each_in_order(
        [&](std::int32_t cell) { largest = std::max(largest, routing.drainage[static_cast<std::size_t>(cell)]); });
    if (largest <= 1.0f) return mask;
    const double scale = 65535.0 / exact_math::log(static_cast<double>(largest));
    // Logarithms of the small counts, which most cells have, from a table.
    constexpr int TABLE = 4096;
    // Entry 0 stays 0, as the logarithm of 0 is not finite.
    std::vector<double> small_log(TABLE + 1, 0.0);
    for (int a = 1; a <= TABLE; ++a) small_log[static_cast<std::size_t>(a)] = exact_math::log(a) * scale;
    const int parts = routing.used_parts;
    parallel_for(parts, 2 * WORK_PER_CELL * double(mask.size()) / parts, [&](std::ptrdiff_t p0, std::ptrdiff_t p1) {
        for (std::ptrdiff_t p = p0; p < p1; ++p)
            for (const std::int32_t c : routing.parts[static_cast<std::size_t>(p)]) {
                const std::size_t cell = static_cast<std::size_t>(c);
                const float a = routing.drainage[cell];
                const double v = a <= static_cast<float>(TABLE) ? small_log[static_cast<std::size_t>(a)]
                                                                : exact_math::log(static_cast<double>(a)) * scale;
                // With a largest drainage of 1000, a cell draining 10 gets a third of the range,
                // 21845. The cap stops a rounding error at the top from wrapping to 0.
                mask[cell] = static_cast<std::uint16_t>(std::min(65535.0, std::nearbyint(v)));
            }
    });
    return mask;
}

void keep_drainage_in_samples(Heightmap16& map, const FlowRouting& routing) {
    const int cols = map.cols();
    const std::uint8_t* code = routing.receiver.data();
    // Each cell is compared with its receiver's sample, so the receiver must have its final value
    // first. That is why the walk follows the routing order and runs on one thread.
    routing.for_each_in_order([&](std::int32_t cell) {
        const std::uint8_t c = code[cell];
        if (c & FlowRouting::OUTLET) return;
        const int k = c & 7;
        const std::size_t to = static_cast<std::size_t>(cell + RECEIVER_OFFSETS[k][0] * cols + RECEIVER_OFFSETS[k][1]);
        std::uint16_t& here = map[static_cast<std::size_t>(cell)];
        // Raises carry upstream: above a receiver at 100, two cells in a row at 100 become 101 and
        // 102. A receiver at 65535 is left out because adding one would wrap to 0.
        if (here <= map[to] && map[to] < 65535) here = static_cast<std::uint16_t>(map[to] + 1);
    });
}

ErosionResult erode(const Heightmap16& map, const ErosionSettings& settings, Rng& rng,
                    const ErosionProgress& progress) {
    const ErosionPlan plan = plan_erosion(settings, map.rows(), map.cols());
    ErosionTerrain terrain =
        terrain_from_map(map, settings.world_size_km, settings.height_range_m, settings.sea_level_pct / 100.0);
    ProgressTracker tracker(progress, plan, map.rows(), map.cols());
    // Names the stage and gives a first chance to cancel before the long work starts.
    tracker.at(first_process(plan), 0.0);

    ErosionResult result;
    if (plan.river_steps == 0 && plan.droplets == 0 && plan.thermal.iterations == 0) {
        // Nothing to do: the map as it was, its flow, no wear and no deposits.
        FlowRouting routing;
        route_flow(terrain, routing);
        result.map = map;
        result.flow = flow_mask(routing);
        result.wear = Heightmap16(map.rows(), map.cols(), 0);
        result.deposition = Heightmap16(map.rows(), map.cols(), 0);
        tracker.at(3, 1.0);
        return result;
    }
    // The masks measure from the roughened land, so that the bumps laid to start the channels count as
    // neither wear nor deposit.
    FloatGrid before;
    // The enum's values serve as the tracker's process numbers, so their order must match its
    // shares.
    const ErosionVolumes volumes = run_erosion_plan(
        terrain, plan, rng, [&](ErosionProcess p, double done) { tracker.at(static_cast<int>(p), done); }, &before);
    result.carried_away_m3 = volumes.carried_away_m3;

    {
        FlowRouting routing;
        route_flow(terrain, routing);
        fill_depressions(terrain, routing);  // the receivers stay the same, each cell now above its own
        result.flow = flow_mask(routing);
        tracker.at(3, 0.5);
        result.map = terrain_to_map(terrain);
        keep_drainage_in_samples(result.map, routing);
    }
    // Compares after the filling, so material that filled a depression counts as deposited. It
    // uses the terrain's heights, not the samples, so the raises made for drainage do not count.
    ChangeMasks masks = change_masks(before, terrain);
    result.wear = std::move(masks.wear);
    result.deposition = std::move(masks.deposition);
    result.removed_m3 = masks.removed_m3;
    result.deposited_m3 = masks.deposited_m3;
    tracker.at(3, 1.0);
    return result;
}

std::string erosion_summary(const ErosionResult& result) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Erosion complete: %.3g m3 worn away, %.3g m3 laid down, %.3g m3 carried into the sea.",
                  result.removed_m3, result.deposited_m3, result.carried_away_m3);
    return text;
}

}  // namespace quarlen::erosion
