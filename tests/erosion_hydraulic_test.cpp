// Hydraulic erosion by droplets: the tiled scheduler on one tile against a plain loop over the same
// droplets, what the droplets carry away, and the same bytes for any thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "erosion/hydraulic.h"
#include "tests/support/erosion_terrains.h"
#include "tests/support/simd_and_threads.h"

using namespace quarlen;
using namespace quarlen::erosion;

namespace {

// Checks erode_droplets in three ways: against a slow reference written as one plain loop, by the
// volume of land lost, and by comparing runs across thread counts and instruction sets. All of
// them start from the same kind of synthetic islands and fixed seeds. The first and the last
// compare floats for exact equality, so in the reference the order of random draws and of
// arithmetic matters as much as the formulas.
constexpr float SEA = 8.0f;

// Cells of 8 m, the sea at SEA and the top of the scale at 1200 m.
ErosionTerrain terrain_of(int rows, int cols, const std::function<float(int, int)>& height) {
    return test::terrain_of(rows, cols, height, {8.0, SEA, 1200.0f});
}

// Two islands with ridges and hollows, the sea around them.
ErosionTerrain islands(int size) {
    return terrain_of(size, size, [size](int r, int c) {
        // Stretches the 64-cell layout to any size while the peaks keep their height, so larger
        // maps are gentler: the first island falls 9 m per cell at size 64 but 3.6 m at size 160.
        const double s = size / 64.0;
        const double a = 260 - 9 * std::hypot(r - 22 * s, c - 24 * s) / s;
        const double b = 180 - 7 * std::hypot(r - 44 * s, c - 40 * s) / s;
        const double ridges = 14 * std::sin(r * 0.9 / s) * std::cos(c * 0.6 / s);
        return static_cast<float>(std::max(0.0, std::max(a, b) + ridges));
    });
}

// The plain loop: every droplet of the one tile in turn, as the header describes them, with the brush
// and the tent recomputed wherever they are used and every cell checked against the map's bounds.
class PlainDroplets {
public:
    PlainDroplets(ErosionTerrain& t, const DropletParams& p) : t_(t), p_(p) {}

    // Erodes the terrain in place and returns the volume carried off in cubic metres. At least one
    // cell must be marked as a start, or the search for a starting point would not end.
    double run(std::int64_t count, Rng& rng) {
        const int rows = t_.rows(), cols = t_.cols();
        // Marked once, before the first droplet. It stays right because wear stops just above sea
        // level and sea cells receive nothing. The last row and column are left out because sample
        // reads the next cell each way.
        BoolMask can_start(rows, cols, 0);
        for (int r = 0; r < rows - 1; ++r)
            for (int c = 0; c < cols - 1; ++c) can_start(r, c) = t_.height(r, c) > t_.sea_level_m;
        // The caller's generator gives one number only, the seed of the tile's own generator; the
        // test checks that count.
        Rng tile(rng.next_u32());
        double carried = 0;
        for (std::int64_t d = 0; d < count; ++d) {
            double x, y;
            do {
                // x is drawn before y, and a rejected point uses up two draws; swapping them would
                // change every later droplet.
                x = tile.uniform() * (cols - 1);
                y = tile.uniform() * (rows - 1);
            } while (!can_start(static_cast<int>(y), static_cast<int>(x)));
            // Narrowing to float can round up into the next cell: 11.99999999 becomes 12. The cap
            // is the largest float below 12, which keeps the droplet in the cell that was tested.
            const float px =
                std::min(static_cast<float>(x), std::nextafter(static_cast<float>(static_cast<int>(x) + 1), 0.0f));
            const float py =
                std::min(static_cast<float>(y), std::nextafter(static_cast<float>(static_cast<int>(y) + 1), 0.0f));
            carried += droplet(px, py);
        }
        // Sediment is a height spread over step x step cells. With a step of 1.65 and 8 m cells,
        // one metre of it is 1.65 * 1.65 * 64 = 174.24 cubic metres.
        return carried * p_.step * p_.step * t_.cell_m * t_.cell_m;
    }

private:
    float area() const { return static_cast<float>(p_.step * p_.step); }
    float inverse_area() const { return static_cast<float>(1.0 / (p_.step * p_.step)); }

    // Interpolates the height between four cells and gives the gradient in metres per cell, not
    // per metre. x and y must lie at least 0 and below the last column and row.
    void sample(float x, float y, float& h, float& gx, float& gy) const {
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const float fx = x - ix, fy = y - iy;
        const float h00 = t_.height(iy, ix), h10 = t_.height(iy, ix + 1);
        const float h01 = t_.height(iy + 1, ix), h11 = t_.height(iy + 1, ix + 1);
        gx = (h10 - h00) * (1.0f - fy) + (h11 - h01) * fy;
        gy = (h01 - h00) * (1.0f - fx) + (h11 - h10) * fx;
        h = (h00 * (1.0f - fx) + h10 * fx) * (1.0f - fy) + (h01 * (1.0f - fx) + h11 * fx) * fy;
    }

    // Lowers the cells under a cone-shaped brush and returns what was really removed, as sediment
    // height. This can be less than amount, because the floor and the map's edge hold some back.
    float wear(float x, float y, float amount, float floor) {
        const int cr = static_cast<int>(y + 0.5f), cc = static_cast<int>(x + 0.5f);
        const double radius = p_.brush_radius;
        const int reach = static_cast<int>(std::ceil(radius));
        // Sums the whole brush, even cells off the map, so weights do not grow at the edge. For
        // radius 2 the centre counts 2, four sides 1 each and four diagonals 0.586 each: 8.343 in
        // all, so the centre takes about 24 %.
        double total = 0;
        for (int dr = -reach; dr <= reach; ++dr)
            for (int dc = -reach; dc <= reach; ++dc)
                total += std::max(0.0, radius - std::sqrt(double(dr * dr + dc * dc)));
        float taken = 0;
        for (int dr = -reach; dr <= reach; ++dr)
            for (int dc = -reach; dc <= reach; ++dc) {
                const double w = radius - std::sqrt(double(dr * dr + dc * dc));
                if (w <= 0) continue;
                const int r = cr + dr, c = cc + dc;
                if (r < 0 || c < 0 || r >= t_.rows() || c >= t_.cols()) continue;
                const float weight = static_cast<float>(w / total * (p_.step * p_.step));
                const float old = t_.height(r, c);
                if (!(old > floor)) continue;
                const float now = std::max(old - amount * weight, floor);
                t_.height(r, c) = now;
                taken += old - now;
            }
        return taken * inverse_area();
    }

    // Spreads amount over a tent reaching one step each way and returns the part that was laid. At
    // x = 10.25 with step 1, columns 10 and 11 weigh 0.75 and 0.25.
    float lay_down(float x, float y, float amount) {
        const float s = static_cast<float>(p_.step), inverse_s = static_cast<float>(1.0 / p_.step);
        float sx = 0, sy = 0;
        std::vector<std::pair<int, float>> wx, wy;
        for (int c = 0; c < t_.cols(); ++c)
            if (c > x - s && c < x + s) {
                wx.push_back({c, std::max(0.0f, 1.0f - std::fabs(static_cast<float>(c) - x) * inverse_s)});
                sx += wx.back().second;
            }
        for (int r = 0; r < t_.rows(); ++r)
            if (r > y - s && r < y + s) {
                wy.push_back({r, std::max(0.0f, 1.0f - std::fabs(static_cast<float>(r) - y) * inverse_s)});
                sy += wy.back().second;
            }
        // A narrow tent can fall between cells: with step 0.35 at x = 10.5 no column is in reach.
        // Nothing is laid then, and the division below is avoided.
        if (!(sx > 0 && sy > 0)) return 0;
        const float scale = amount * area() / (sx * sy);
        float laid = 0;
        for (const auto& [r, a] : wy)
            for (const auto& [c, b] : wx) {
                const float old = t_.height(r, c);
                // The share of a sea cell is not moved to its neighbours; it stays with the
                // droplet.
                if (!(old > t_.sea_level_m)) continue;
                const float now =
                    std::max(std::min(old + scale * a * b, t_.top_m), std::nextafter(t_.sea_level_m, t_.top_m + 1.0f));
                t_.height(r, c) = now;
                laid += now - old;
            }
        return laid * inverse_area();
    }

    // Follows one droplet downhill and returns the sediment it takes off the land, as a height
    // over step x step cells.
    float droplet(float x, float y) {
        float dx = 0, dy = 0, speed = 1, water = 1, sediment = 0;
        const float inertia = static_cast<float>(p_.inertia);
        // Dividing by the cell size turns the gradient per cell into a true slope before it is
        // blended with the old direction.
        const float steering = static_cast<float>((1.0 - p_.inertia) / t_.cell_m);
        const float step = static_cast<float>(p_.step), step_m = static_cast<float>(p_.step * t_.cell_m);
        for (int i = 0; i < p_.lifetime; ++i) {
            float h, gx, gy;
            sample(x, y, h, gx, gy);
            dx = dx * inertia - gx * steering;
            dy = dy * inertia - gy * steering;
            const float length = std::sqrt(dx * dx + dy * dy);
            // Level ground and no earlier direction: the droplet stops and drops its load below.
            if (!(length > 0)) break;
            dx *= 1.0f / length;
            dy *= 1.0f / length;
            const float nx = x + dx * step, ny = y + dy * step;
            // Off the map, or into the sea below, the whole load counts as carried away.
            if (!(nx >= 0 && ny >= 0 && nx < t_.cols() - 1 && ny < t_.rows() - 1)) return sediment;
            float next, unused_x, unused_y;
            sample(nx, ny, next, unused_x, unused_y);
            if (next <= t_.sea_level_m) return sediment;
            // Multiplying by a reciprocal can differ from dividing in the last bit, which the
            // exact comparison would notice.
            const float drop = h - next, slope = drop * static_cast<float>(1.0 / (p_.step * t_.cell_m));
            const float capacity = std::max(slope, static_cast<float>(p_.min_slope)) * speed * water *
                                   static_cast<float>(p_.capacity) * step_m;
            if (sediment > capacity || drop < 0) {
                // Going uphill, it lays down no more than the rise: from 20 m to 20.3 m with a
                // load of 0.5, at most 0.3. Otherwise only part of the excess over the capacity
                // settles.
                const float amount = drop < 0 ? std::min(-drop, sediment)
                                              : (sediment - capacity) * static_cast<float>(p_.deposition_rate);
                sediment -= lay_down(x, y, amount);
            } else {
                // Worn down towards the droplet's next height, never below it (nor into the sea).
                const float floor = std::max(next, std::nextafter(t_.sea_level_m, t_.top_m + 1.0f));
                sediment +=
                    wear(x, y, std::min((capacity - sediment) * static_cast<float>(p_.erosion_rate), drop), floor);
            }
            // Climbing gives a negative slope, which could push the sum below zero; the limit
            // keeps the root defined.
            speed = std::sqrt(std::max(0.0f, speed * speed + slope * static_cast<float>(p_.gravity)));
            water *= static_cast<float>(1.0 - p_.evaporation);
            x = nx;
            y = ny;
        }
        // What finds no room, at the top of the scale or over sea cells, counts as carried away,
        // so the volume still balances.
        return sediment - lay_down(x, y, sediment);
    }

    ErosionTerrain& t_;
    DropletParams p_;
};

DropletParams sample_params(double brush, double step) {
    DropletParams p;
    p.lifetime = 24;
    p.capacity = 3;
    p.brush_radius = brush;
    p.step = step;
    return p;
}

}  // namespace

TEST(Droplets, TheSchedulerOnOneTileGivesThePlainLoopsResult) {
    for (const auto& [brush, step] : {std::pair{2.0, 1.0}, std::pair{3.3, 1.65}, std::pair{0.7, 0.35}}) {
        SCOPED_TRACE("brush " + std::to_string(brush));
        const DropletParams params = sample_params(brush, step);
        ErosionTerrain plain = islands(64), tiled = islands(64);
        Rng rng_plain(21), rng_tiled(21);
        const double out_plain = PlainDroplets(plain, params).run(3000, rng_plain);
        for (const int rounds : {1, 7}) {
            ErosionTerrain t = tiled;
            Rng rng(21);
            // A tile of 1000 cells covers the whole 64-cell map, so there is one tile, and
            // splitting the work into rounds must not change the result.
            const double out = erode_droplets(t, params, 3000, rng, {}, {/*tile_cells=*/1000, rounds});
            EXPECT_EQ(t.height, plain.height) << rounds << " rounds";
            EXPECT_EQ(out, out_plain);
            EXPECT_EQ(rng.next_u32(), rng_plain.next_u32());  // one draw for the one tile, none more
            // The comparison above used up a number, so the generator is put back to one draw
            // after the seed for the next pass.
            rng_plain = Rng(21);
            rng_plain.next_u32();
        }
        // Rules out a match between two runs that both did nothing.
        EXPECT_NE(plain.height, islands(64).height);
    }
}

TEST(Droplets, TheLandLosesExactlyWhatTheDropletsCarryAway) {
    for (const auto& [brush, step] : {std::pair{2.0, 1.0}, std::pair{4.6, 2.3}}) {
        SCOPED_TRACE("brush " + std::to_string(brush));
        const ErosionTerrain start = islands(160);
        ErosionTerrain t = start;
        Rng rng(3);
        const double carried = erode_droplets(t, sample_params(brush, step), 40000, rng);
        double removed = 0;
        for (std::size_t i = 0; i < t.height.size(); ++i) {
            ASSERT_TRUE(std::isfinite(t.height[i]) && t.height[i] >= 0 && t.height[i] <= t.top_m);
            if (!(start.height[i] > SEA)) {
                ASSERT_EQ(t.height[i], start.height[i]) << "sea cell " << i;
            }
            // Counts lowered cells only, without setting deposits against them, which gives the
            // tolerance below a scale that does not shrink when much is laid down again.
            removed += std::max(0.0f, start.height[i] - t.height[i]);
        }
        removed *= t.cell_m * t.cell_m;
        // Some of the load must really leave, or the balance would hold trivially.
        EXPECT_GT(carried, 0.01 * removed);
        EXPECT_NEAR(test::land_volume(start) - test::land_volume(t), carried, 1e-3 * removed);
    }
}

TEST(Droplets, SameBytesForEveryThreadCountAndInstructionSet) {
    const ErosionTerrain start = islands(300);
    DropletParams params = sample_params(2, 1);
    params.lifetime = 16;  // small tiles: many of each colour run side by side
    ErosionTerrain first;
    test::for_each_simd_level_and_thread_count([&](const std::string& what) {
        ErosionTerrain t = start;
        Rng rng(77);
        erode_droplets(t, params, 60000, rng);
        // The first combination to run becomes the reference for all the others.
        if (first.height.empty()) first = t;
        EXPECT_EQ(t.height, first.height) << what;
    });
    // And the tiles did split the map.
    EXPECT_GT(300 / droplet_tile_cells(params, {}), 2);
}
