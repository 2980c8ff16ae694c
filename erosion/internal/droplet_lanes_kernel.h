#pragma once
// The body of the lane kernels (droplet_lanes.h), included by each kernel's file after it has defined, in
// an unnamed namespace, a struct Ops for its instruction set:
//   static constexpr int LANES;                 lanes of a vector
//   using F, I;                                 GCC vectors of LANES floats and LANES 32-bit integers
//   static F gather(const float* z, I at, I m); z[at] in the lanes where m is -1, 0 in the others
//   static void scatter(float* z, I at, F v, I m);  z[at] = v in the lanes where m is -1
//   static F sqrt(F v);                         the correctly rounded square root of each lane
// Every lane computes what step_droplet computes for one droplet, with the same operations in the same
// order (the build has no fused multiply-add), so every instruction set gives the same results. Only
// builtins and this file's own functions are used: nothing here may be shared with another file's build.

#include <cstdint>

#include "erosion/internal/droplet_lanes.h"

namespace {

using quarlen::erosion::lanes::LaneRun;
using quarlen::erosion::lanes::LaneState;

template <class V, class T>
inline V load_lanes(const T* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class V, class T>
inline void store_lanes(T* p, V v) {
    __builtin_memcpy(p, &v, sizeof v);
}

template <class Ops>
struct Kernel {
    using F = typename Ops::F;
    using I = typename Ops::I;

    static F splat(float v) { return F{} + v; }
    static I splat(int v) { return I{} + v; }
    static F to_float(I v) { return __builtin_convertvector(v, F); }
    static I to_int(F v) { return __builtin_convertvector(v, I); }  // toward zero, as static_cast<int>
    static F select(I m, F a, F b) { return m ? a : b; }
    static I select(I m, I a, I b) { return m ? a : b; }
    static I max(I a, I b) { return a > b ? a : b; }
    static I min(I a, I b) { return a < b ? a : b; }
    static F fabs(F v) { return reinterpret_cast<F>(reinterpret_cast<I>(v) & 0x7fffffff); }
    // floor and ceil as integers (floor_int, ceil_int): a comparison is -1 where it holds.
    static I floor_int(F v) {
        const I i = to_int(v);
        return i + (v < to_float(i));
    }
    static I ceil_int(F v) {
        const I i = to_int(v);
        return i - (v > to_float(i));
    }
    static F tent(const LaneRun& run, I node, F at) {
        const F t = 1.0f - fabs(to_float(node) - at) * run.inverse_step;
        return select(t > 0.0f, t, splat(0.0f));
    }

    // The bilinear height at (x, y) from the four nodes around it, where m is -1.
    static F height_at(const LaneRun& run, F x, F y, I m, F* gx = nullptr, F* gy = nullptr) {
        const I ix = to_int(x), iy = to_int(y);
        const F fx = x - to_float(ix), fy = y - to_float(iy);
        const I at = iy * run.cols + ix;
        const F h00 = Ops::gather(run.z, at, m), h10 = Ops::gather(run.z, at + 1, m);
        const F h01 = Ops::gather(run.z, at + run.cols, m), h11 = Ops::gather(run.z, at + (run.cols + 1), m);
        if (gx) *gx = (h10 - h00) * (1.0f - fy) + (h11 - h01) * fy;
        if (gy) *gy = (h01 - h00) * (1.0f - fx) + (h11 - h10) * fx;
        return (h00 * (1.0f - fx) + h10 * fx) * (1.0f - fy) + (h01 * (1.0f - fx) + h11 * fx) * fy;
    }

    static void step(const LaneRun& run, LaneState& state, int first) {
        float* const z = run.z;
        const F px = load_lanes<F>(state.x + first), py = load_lanes<F>(state.y + first);
        const I steps_left = load_lanes<I>(state.steps_left + first);
        const I live = load_lanes<I>(state.busy + first) & (steps_left > 0);
        F gx, gy;
        const F height = height_at(run, px, py, live, &gx, &gy);
        // The turn and the move.
        F dx = load_lanes<F>(state.dir_x + first) * run.inertia - gx * run.steering;
        F dy = load_lanes<F>(state.dir_y + first) * run.inertia - gy * run.steering;
        const F length = Ops::sqrt(dx * dx + dy * dy);
        I common = live & (length > 0.0f);
        const F inverse_length = 1.0f / select(common, length, splat(1.0f));
        dx *= inverse_length;
        dy *= inverse_length;
        const F nx = px + dx * run.step, ny = py + dy * run.step;
        common &= (nx >= 0.0f) & (ny >= 0.0f) & (nx < run.last_x) & (ny < run.last_y);
        // The height ahead, at the droplet's own position in a lane that does not move on.
        const F next_height = height_at(run, select(common, nx, px), select(common, ny, py), common);
        common &= ~(next_height <= run.sea);
        // The capacity, and what the droplet lays down or wears.
        const F drop = height - next_height;
        const F slope = drop * run.inverse_step_m;
        const F sediment = load_lanes<F>(state.sediment + first);
        const F speed = load_lanes<F>(state.speed + first), water = load_lanes<F>(state.water + first);
        const F capacity =
            select(slope > run.min_slope, slope, splat(run.min_slope)) * speed * water * run.capacity * run.step_m;
        const I lays = (sediment > capacity) | (drop < 0.0f);
        const F least = select(sediment < -drop, sediment, -drop);
        const F lay_amount = select(drop < 0.0f, least, (sediment - capacity) * run.deposition_rate);
        const F free_wear = (capacity - sediment) * run.erosion_rate;
        const F wear_amount = select(drop < free_wear, drop, free_wear);
        const F wear_floor = select(next_height > run.lowest, next_height, splat(run.lowest));
        // lay_down's footprint, two by two nodes in the common case.
        const I c0 = max(splat(0), floor_int(px - run.step) + 1),
                c1 = min(splat(run.cols - 1), ceil_int(px + run.step) - 1);
        const I r0 = max(splat(0), floor_int(py - run.step) + 1),
                r1 = min(splat(run.rows - 1), ceil_int(py + run.step) - 1);
        common &= (c1 == c0 + 1) & (r1 == r0 + 1);
        const F wx0 = tent(run, c0, px), wx1 = tent(run, c1, px), wy0 = tent(run, r0, py), wy1 = tent(run, r1, py);
        const F sx = wx0 + wx1, sy = wy0 + wy1;
        const I lay_mask = common & lays & (sx > 0.0f) & (sy > 0.0f);
        const F scale = lay_amount * run.area / select(lay_mask, sx * sy, splat(1.0f));
        const F w0 = scale * wy0, w1 = scale * wy1;
        const F lay_weights[4] = {w0 * wx0, w0 * wx1, w1 * wx0, w1 * wx1};
        const int lay_offsets[4] = {0, 1, run.cols, run.cols + 1};
        const I lay_at = r0 * run.cols + c0;
        F laid = splat(0.0f);
        for (int k = 0; k < 4; ++k) {
            const I at = lay_at + lay_offsets[k];
            const F old = Ops::gather(z, at, lay_mask);
            F raised = old + lay_weights[k];
            raised = select(raised < run.top, raised, splat(run.top));
            raised = select(raised > run.lowest, raised, splat(run.lowest));
            const F now = select(old > run.sea, raised, old);
            Ops::scatter(z, at, now, lay_mask);
            laid += select(lay_mask, now - old, splat(0.0f));
        }
        // wear's brush around the nearest node.
        const I wear_mask = common & ~lays;
        const I cr = to_int(py + 0.5f), cc = to_int(px + 0.5f);
        const int reach = run.brush_reach;
        const I inside = (cr >= reach) & (cc >= reach) & (cr < run.rows - reach) & (cc < run.cols - reach);
        const I centre = cr * run.cols + cc;
        F taken = splat(0.0f);
        for (int i = 0; i < run.brush_nodes; ++i) {
            const I r = cr + run.brush_rows[i], c = cc + run.brush_cols[i];
            const I m = wear_mask & (inside | ((r >= 0) & (c >= 0) & (r < run.rows) & (c < run.cols)));
            const I at = centre + run.brush_offsets[i];
            const F old = Ops::gather(z, at, m);
            F lowered = old - wear_amount * run.brush_weights[i];
            lowered = select(lowered > wear_floor, lowered, wear_floor);
            const F now = select(old > wear_floor, lowered, old);
            Ops::scatter(z, at, now, m);
            taken += select(m, old - now, splat(0.0f));
        }
        // The droplets that went on: their new sediment, speed, water, position and direction.
        const F new_sediment = select(lays, sediment - laid * run.inverse_area, sediment + taken * run.inverse_area);
        const F speed2 = speed * speed + slope * run.gravity;
        const F new_speed = Ops::sqrt(select(speed2 > 0.0f, speed2, splat(0.0f)));
        store_lanes(state.sediment + first, select(common, new_sediment, sediment));
        store_lanes(state.speed + first, select(common, new_speed, speed));
        store_lanes(state.water + first, select(common, water * run.keep_water, water));
        store_lanes(state.x + first, select(common, nx, px));
        store_lanes(state.y + first, select(common, ny, py));
        store_lanes(state.dir_x + first, select(common, dx, load_lanes<F>(state.dir_x + first)));
        store_lanes(state.dir_y + first, select(common, dy, load_lanes<F>(state.dir_y + first)));
        store_lanes(state.steps_left + first, steps_left + common);
        store_lanes(state.common + first, common);
    }
};

}  // namespace
