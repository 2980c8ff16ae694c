// River erosion: routing with depressions drained over their passes, the implicit stream-power step
// against small explicit steps, the implicit hillslope diffusion against small explicit steps, and the
// volume that leaves the land.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "erosion/rivers.h"
#include "tests/support/erosion_terrains.h"
#include "tests/support/simd_and_threads.h"

using namespace quarlen;
using namespace quarlen::erosion;

namespace {

constexpr float SEA = 10.0f;  // metres

ErosionTerrain terrain_of(int rows, int cols, const std::function<float(int, int)>& height, double cell_m = 10.0) {
    return test::terrain_of(rows, cols, height, {cell_m, SEA, 2000.0f});
}

// An island cone of the given peak and radius in cells, the sea at its foot.
ErosionTerrain cone(int size, float peak, double radius) {
    const double centre = (size - 1) / 2.0 + 0.3;  // off the grid's symmetry, so that no two slopes tie
    return terrain_of(size, size, [=](int r, int c) {
        const double d = std::hypot(r - centre + 0.17, c - centre);
        return static_cast<float>(d < radius ? SEA + 1 + (peak - SEA - 1) * (1 - d / radius) : 0.0);
    });
}

// Bumps of a few metres on everything above the sea: many small depressions.
void add_bumps(ErosionTerrain& t, double amplitude, unsigned seed) {
    unsigned x = seed;
    for (float& h : t.height) {
        x = x * 1664525u + 1013904223u;
        if (h > t.sea_level_m)
            h = std::max(t.sea_level_m + 0.5f, h + static_cast<float>(amplitude * ((x >> 8) / 16777216.0 - 0.5)));
    }
}

// The land cells in routing order.
std::vector<std::int32_t> order_of(const FlowRouting& routing) {
    std::vector<std::int32_t> order;
    routing.for_each_in_order([&](std::int32_t cell) { order.push_back(cell); });
    return order;
}

struct RoutingCase {
    std::string name;
    std::function<ErosionTerrain()> make;
};

std::vector<RoutingCase> routing_cases() {
    return {
        {"tilted_plane", [] { return terrain_of(40, 50, [](int, int c) { return c == 0 ? 0.0f : SEA + 2.0f * c; }); }},
        {"cone", [] { return cone(61, 300, 28); }},
        {"crater",
         [] {
             // A cone whose top is a round crater 40 m deep: its floor drains over the lowest point of its rim.
             ErosionTerrain t = cone(61, 300, 28);
             for (float& h : t.height) h = h > 240 ? 480 - h : h;
             return t;
         }},
        {"flat_island",
         [] {
             return terrain_of(30, 30, [](int r, int c) { return r < 3 || c < 3 || r > 26 || c > 26 ? 0.0f : 50.0f; });
         }},
        {"all_land_flat", [] { return terrain_of(20, 25, [](int, int) { return 100.0f; }); }},
        {"bumpy_cone",
         [] {
             ErosionTerrain t = cone(81, 200, 38);
             add_bumps(t, 12, 5);
             return t;
         }},
    };
}

// Follows each land cell's receivers; they must reach the sea or the map's edge.
bool drains_out(const FlowRouting& routing, int rows, int cols, int start) {
    int cell = start;
    for (int steps = 0; steps <= rows * cols; ++steps) {
        const std::uint8_t code = routing.receiver[static_cast<std::size_t>(cell)];
        if (code & FlowRouting::OUTLET) return true;
        if (code & FlowRouting::RECEIVER_IS_SEA) return true;
        const int k = code & 7;
        const int r = cell / cols + RECEIVER_OFFSETS[k][0], c = cell % cols + RECEIVER_OFFSETS[k][1];
        if (r < 0 || c < 0 || r >= rows || c >= cols) return false;
        cell = r * cols + c;
        if (routing.receiver[static_cast<std::size_t>(cell)] == FlowRouting::SEA) return false;  // sea without the flag
    }
    return false;  // a cycle
}

}  // namespace

TEST(RiverRouting, EveryLandCellDrainsOutOnceInOrderAndTheDrainageAddsUp) {
    for (const RoutingCase& test : routing_cases()) {
        SCOPED_TRACE(test.name);
        const ErosionTerrain t = test.make();
        FlowRouting routing;
        route_flow(t, routing);
        const int rows = t.rows(), cols = t.cols();
        std::vector<int> position(t.height.size(), -1);
        int next = 0;
        bool twice = false;
        routing.for_each_in_order([&](std::int32_t cell) {
            twice = twice || position[static_cast<std::size_t>(cell)] != -1;
            position[static_cast<std::size_t>(cell)] = next++;
        });
        ASSERT_FALSE(twice);
        double outlet_drainage = 0;
        int land = 0;
        for (int cell = 0; cell < rows * cols; ++cell) {
            const bool is_land = t.height[static_cast<std::size_t>(cell)] > SEA;
            ASSERT_EQ(position[static_cast<std::size_t>(cell)] >= 0, is_land) << "cell " << cell;
            if (!is_land) continue;
            ++land;
            ASSERT_TRUE(drains_out(routing, rows, cols, cell)) << "cell " << cell;
            const std::uint8_t code = routing.receiver[static_cast<std::size_t>(cell)];
            if (code & (FlowRouting::OUTLET | FlowRouting::RECEIVER_IS_SEA)) {
                outlet_drainage += routing.drainage[static_cast<std::size_t>(cell)];
                continue;
            }
            const int k = code & 7;
            const int to = cell + RECEIVER_OFFSETS[k][0] * cols + RECEIVER_OFFSETS[k][1];
            EXPECT_LT(position[static_cast<std::size_t>(to)], position[static_cast<std::size_t>(cell)])
                << "receiver after cell " << cell;
            // The water level never rises downstream.
            EXPECT_LE(routing.water_level[static_cast<std::size_t>(to)],
                      routing.water_level[static_cast<std::size_t>(cell)]);
        }
        EXPECT_EQ(outlet_drainage, land);
    }
}

TEST(RiverRouting, ABasinFillsToTheNotchInItsWallAndDrainsOverIt) {
    // A plateau at 100 m; in it a walled basin, floor 60 m, wall 150 m, with a notch at 120 m.
    auto in_ring = [](int r, int c, int from, int to) { return r >= from && r <= to && c >= from && c <= to; };
    const ErosionTerrain t = terrain_of(40, 40, [&](int r, int c) {
        if (!in_ring(r, c, 3, 36)) return 0.0f;
        if (in_ring(r, c, 15, 24)) return 60.0f;
        if (in_ring(r, c, 13, 26)) return (c == 20 && r < 15) ? 120.0f : 150.0f;
        return 100.0f + 0.01f * c;
    });
    FlowRouting routing;
    route_flow(t, routing);
    for (int r = 15; r <= 24; ++r)
        for (int c = 15; c <= 24; ++c) {
            EXPECT_TRUE(routing.receiver(r, c) & FlowRouting::LAKE) << r << "," << c;
            EXPECT_EQ(routing.water_level(r, c), 120.0f) << r << "," << c;
            // Its water leaves through the notch.
            int rr = r, cc = c;
            bool through_notch = false;
            for (int steps = 0;
                 steps < 200 && !(routing.receiver(rr, cc) & (FlowRouting::OUTLET | FlowRouting::RECEIVER_IS_SEA));
                 ++steps) {
                const int k = routing.receiver(rr, cc) & 7;
                rr += RECEIVER_OFFSETS[k][0];
                cc += RECEIVER_OFFSETS[k][1];
                through_notch = through_notch || (cc == 20 && rr < 15 && rr >= 13);
            }
            EXPECT_TRUE(through_notch) << r << "," << c;
        }
    EXPECT_FALSE(routing.receiver(13, 20) & FlowRouting::LAKE);
    EXPECT_FALSE(routing.receiver(10, 10) & FlowRouting::LAKE);
}

// A flat at the top of the scale (a map's clipped peaks) cannot slope towards its outlet: it stays at the
// top instead of rising above it, where the map cannot hold it.
TEST(RiverRouting, FillingStopsAtTheTopOfTheScale) {
    ErosionTerrain t = terrain_of(30, 30, [](int r, int) { return r < 4 ? SEA + 1.0f : 2000.0f; });
    ASSERT_EQ(t.top_m, 2000.0f);
    FlowRouting routing;
    route_flow(t, routing);
    EXPECT_GE(fill_depressions(t, routing), 0.0);
    for (const float h : t.height) ASSERT_LE(h, t.top_m);
}

TEST(RiverRouting, SameForEveryThreadCount) {
    ErosionTerrain t = cone(301, 400, 140);
    add_bumps(t, 20, 9);
    std::vector<FlowRouting> routed(3);
    const int threads[] = {1, 2, 15};
    for (int i = 0; i < 3; ++i) {
        const test::ThreadCount use(threads[i]);
        route_flow(t, routed[static_cast<std::size_t>(i)]);
    }
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(order_of(routed[static_cast<std::size_t>(i)]), order_of(routed[0]));
        EXPECT_EQ(routed[static_cast<std::size_t>(i)].receiver, routed[0].receiver);
        for (const std::int32_t cell : order_of(routed[0]))
            ASSERT_EQ(routed[static_cast<std::size_t>(i)].drainage[static_cast<std::size_t>(cell)],
                      routed[0].drainage[static_cast<std::size_t>(cell)]);
    }
}

namespace {

// The explicit reference: many small steps of dz/dt = -K A^m S along the given routing.
void explicit_incision(ErosionTerrain& t, const FlowRouting& routing, const RiverParams& params, double years,
                       int steps) {
    const double dt = years / steps;
    const double k = params.erodibility_mm_per_yr * 1e-3 / std::pow(1e6, params.area_exponent);
    const int cols = t.cols();
    for (int s = 0; s < steps; ++s) {
        FloatGrid next = t.height;
        for (const std::int32_t cell : order_of(routing)) {
            const std::uint8_t code = routing.receiver[static_cast<std::size_t>(cell)];
            if (code & (FlowRouting::OUTLET | FlowRouting::LAKE)) continue;
            const int dir = code & 7;
            const int to = cell + RECEIVER_OFFSETS[dir][0] * cols + RECEIVER_OFFSETS[dir][1];
            const double base =
                (code & FlowRouting::RECEIVER_IS_SEA) ? t.sea_level_m : t.height[static_cast<std::size_t>(to)];
            const double distance = t.cell_m * (is_diagonal(dir) ? std::sqrt(2.0) : 1.0);
            const double area = routing.drainage[static_cast<std::size_t>(cell)] * t.cell_m * t.cell_m;
            const double z = t.height[static_cast<std::size_t>(cell)];
            const double slope = std::max(0.0, (z - base) / distance);
            next[static_cast<std::size_t>(cell)] =
                static_cast<float>(z - dt * k * std::pow(area, params.area_exponent) * slope);
        }
        t.height = next;
    }
}

void implicit_incision(ErosionTerrain& t, const FlowRouting& routing, const RiverParams& params, double years,
                       int steps) {
    RiverParams step = params;
    step.time_step_yr = years / steps;
    for (int s = 0; s < steps; ++s) incise(t, step, routing);
}

}  // namespace

TEST(RiverIncision, ImplicitStepsFollowSmallExplicitStepsOnAPlaneAndACone) {
    struct Case {
        std::string name;
        ErosionTerrain terrain;
        double years;
    };
    const Case cases[] = {
        {"tilted_plane", terrain_of(24, 60, [](int, int c) { return c == 0 ? 0.0f : SEA + 3.0f * c; }), 40000},
        {"cone", cone(61, 300, 28), 30000},
    };
    RiverParams params;
    params.erodibility_mm_per_yr = 200;
    params.area_exponent = 0.5;
    params.diffusion_m2_per_yr = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // One routing for both (as the water ran at the start), so that only the solvers differ.
        FlowRouting routing;
        route_flow(test.terrain, routing);
        ErosionTerrain reference = test.terrain;
        explicit_incision(reference, routing, params, test.years, 4000);
        double largest_change = 0;
        for (std::size_t i = 0; i < reference.height.size(); ++i)
            largest_change =
                std::max(largest_change, static_cast<double>(test.terrain.height[i] - reference.height[i]));
        EXPECT_GT(largest_change, 30.0);  // the rivers did cut
        // The implicit steps converge on the reference as they get shorter (backward Euler: an error in
        // proportion to the step).
        double difference[2];
        const int steps[2] = {25, 200};
        for (int k = 0; k < 2; ++k) {
            ErosionTerrain implicit = test.terrain;
            implicit_incision(implicit, routing, params, test.years, steps[k]);
            difference[k] = 0;
            for (std::size_t i = 0; i < implicit.height.size(); ++i)
                difference[k] =
                    std::max(difference[k], std::fabs(static_cast<double>(implicit.height[i] - reference.height[i])));
        }
        EXPECT_LT(difference[1], 0.02 * largest_change);
        EXPECT_GT(difference[0], 4 * difference[1]);
    }
}

TEST(RiverIncision, AHugeStepStaysBetweenTheBedAndTheReceiver) {
    ErosionTerrain t = cone(61, 300, 28);
    add_bumps(t, 10, 3);
    const ErosionTerrain before = t;
    RiverParams params;
    params.erodibility_mm_per_yr = 1000;
    params.time_step_yr = 1e9;
    params.diffusion_m2_per_yr = 0;
    FlowRouting routing;
    route_flow(t, routing);
    incise(t, params, routing);
    const int cols = t.cols();
    for (const std::int32_t cell : order_of(routing)) {
        const std::size_t i = static_cast<std::size_t>(cell);
        ASSERT_TRUE(std::isfinite(t.height[i]));
        EXPECT_LE(t.height[i], before.height[i]);
        EXPECT_GT(t.height[i], SEA);
        const std::uint8_t code = routing.receiver[i];
        if (code & (FlowRouting::OUTLET | FlowRouting::RECEIVER_IS_SEA | FlowRouting::LAKE)) continue;
        const int dir = code & 7;
        const std::size_t to =
            static_cast<std::size_t>(cell + RECEIVER_OFFSETS[dir][0] * cols + RECEIVER_OFFSETS[dir][1]);
        EXPECT_GE(t.height[i], std::min(t.height[to], before.height[i])) << "below its receiver";
    }
}

TEST(HillslopeDiffusion, ImplicitStepsFollowSmallExplicitStepsAndWhatReachesTheSeaIsCounted) {
    // A round hill on an island: the sea around holds at sea level.
    const ErosionTerrain start = terrain_of(50, 50, [](int r, int c) {
        if (r < 4 || c < 4 || r > 45 || c > 45) return 0.0f;
        return static_cast<float>(SEA + 20 + 80 * std::exp(-(std::pow(r - 24.6, 2) + std::pow(c - 25.2, 2)) / 60.0));
    });
    const double d = 0.5, years = 2000;  // lambda 10 over the whole time
    ErosionTerrain implicit = start, reference = start;
    FloatGrid a(50, 50), b(50, 50);
    double into_sea = 0;
    for (int s = 0; s < 20; ++s) into_sea += diffuse(implicit, d, years / 20, a, b);
    const int steps = 2000;
    const double lambda = d * years / steps / (start.cell_m * start.cell_m);
    for (int s = 0; s < steps; ++s) {
        FloatGrid next = reference.height;
        for (int r = 1; r < 49; ++r)
            for (int c = 1; c < 49; ++c) {
                auto at = [&](int rr, int cc) { return std::max(reference.height(rr, cc), SEA); };
                if (!(reference.height(r, c) > SEA)) continue;
                next(r, c) = static_cast<float>(
                    at(r, c) + lambda * (at(r - 1, c) + at(r + 1, c) + at(r, c - 1) + at(r, c + 1) - 4 * at(r, c)));
            }
        reference.height = next;
    }
    double largest_change = 0, largest_difference = 0;
    for (std::size_t i = 0; i < start.height.size(); ++i) {
        largest_change =
            std::max(largest_change, std::fabs(static_cast<double>(start.height[i] - reference.height[i])));
        largest_difference =
            std::max(largest_difference, std::fabs(static_cast<double>(implicit.height[i] - reference.height[i])));
    }
    EXPECT_GT(largest_change, 20.0);
    EXPECT_LT(largest_difference, 0.03 * largest_change);
    const double lost = test::land_volume(start) - test::land_volume(implicit);
    EXPECT_GT(into_sea, 0);
    EXPECT_NEAR(lost, into_sea, 1e-3 * into_sea);
}

// Land at the top of the scale beside lower land: rounding in the sweeps once lifted such cells a step
// of the float above the top.
TEST(HillslopeDiffusion, NoCellRisesAboveTheTopOfTheScale) {
    for (const double diffusion : {0.3, 1.0, 7.0, 50.0, 400.0}) {
        SCOPED_TRACE(diffusion);
        ErosionTerrain t = terrain_of(24, 40, [](int r, int c) {
            return r < 3 ? SEA : c < 20 ? 2000.0f : 2000.0f - 37.3f * static_cast<float>((c - 19) * (r % 5 + 1));
        });
        FloatGrid a(t.rows(), t.cols()), b(t.rows(), t.cols());
        for (int step = 0; step < 5; ++step) diffuse(t, diffusion, 1.0, a, b);
        for (const float h : t.height) ASSERT_LE(h, t.top_m);
    }
}

TEST(RiverErosion, TheLandLosesExactlyWhatLeavesIt) {
    ErosionTerrain t = cone(121, 400, 56);
    Rng rng(4);
    const double before_roughening = test::land_volume(t);
    const double added = roughen_land(t, 8, rng);
    EXPECT_NEAR(test::land_volume(t) - before_roughening, added, 1e-3 * std::fabs(added) + 1.0);
    const double before = test::land_volume(t);
    RiverParams params;
    params.erodibility_mm_per_yr = 50;
    params.time_step_yr = 5000;
    params.diffusion_m2_per_yr = 0.05;
    const double out = erode_rivers(t, params, 10);
    EXPECT_GT(out, 0.01 * before);
    EXPECT_NEAR(before - test::land_volume(t), out, 1e-3 * out);
    for (const float h : t.height) ASSERT_TRUE(std::isfinite(h) && h >= 0 && h <= t.top_m);
}

// The bumps' lattice grows with the map, not with the world: cells of 8 km once made lattices of 6,400 x
// 6,400 values for a map of 48 x 48 (a 1000 km world took seconds and gigabytes for any map).
TEST(RiverErosion, RougheningDrawsAFewValuesPerCellHoweverWideTheWorld) {
    constexpr int SIZE = 48;
    for (const double cell_m : {10.0, 8000.0}) {
        SCOPED_TRACE(cell_m);
        const ErosionTerrain start = terrain_of(
            SIZE, SIZE, [](int r, int c) { return SEA + 100.0f + r + 0.5f * c; }, cell_m);
        ErosionTerrain t = start;
        Rng rng(6);
        roughen_land(t, 8, rng);
        EXPECT_NE(t.height, start.height);
        // How many outputs roughening took from the generator: the count after which a fresh one goes on alike.
        const std::int64_t most = 2 * ROUGHNESS_OCTAVES * std::int64_t(SIZE + 3) * (SIZE + 3);
        std::int64_t drawn = -1;
        Rng fresh(6);
        for (std::int64_t k = 0; k <= 4 * most && drawn < 0; ++k, fresh.next_u32()) {
            Rng a = rng, b = fresh;
            if (a.next_u32() == b.next_u32() && a.next_u32() == b.next_u32() && a.next_u32() == b.next_u32()) drawn = k;
        }
        EXPECT_GT(drawn, 0);
        EXPECT_LE(drawn, most);
    }
}

TEST(RiverErosion, SameBytesForEveryThreadCountAndInstructionSet) {
    ErosionTerrain start = cone(201, 400, 95);
    Rng rng(8);
    roughen_land(start, 8, rng);
    RiverParams params;
    params.erodibility_mm_per_yr = 50;
    params.time_step_yr = 5000;
    params.diffusion_m2_per_yr = 0.05;
    FloatGrid first;
    test::for_each_simd_level_and_thread_count([&](const std::string& what) {
        ErosionTerrain t = start;
        erode_rivers(t, params, 6);
        if (first.empty()) first = t.height;
        EXPECT_EQ(t.height, first) << what;
    });
}
