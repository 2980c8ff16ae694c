#include "render/internal/triangle_raster.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarlen::render::raster {
namespace {

// Corner positions are snapped to 1/16 pixel, so that edge functions are exact integers.
constexpr int SUBPIXEL = 16;

struct FixedPoint {
    std::int64_t x;
    std::int64_t y;
};

// Rounded half away from zero, as std::lround, without the library call.
std::int64_t to_subpixels(float v) {
    const float scaled = v * static_cast<float>(SUBPIXEL);
    return static_cast<std::int64_t>(scaled >= 0.0f ? scaled + 0.5f : scaled - 0.5f);
}

FixedPoint snap(const Corner& c) { return {to_subpixels(c.x), to_subpixels(c.y)}; }

// Twice the signed area of (p, q, r); positive when r lies to the right of p -> q on screen (y down).
std::int64_t edge_value(FixedPoint p, FixedPoint q, FixedPoint r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
}

// The lowest n with n * SUBPIXEL + SUBPIXEL / 2 >= v: the first pixel whose centre is at or past v.
int first_pixel_from(std::int64_t v) {
    const std::int64_t t = v - SUBPIXEL / 2;
    return static_cast<int>(t >= 0 ? (t + SUBPIXEL - 1) / SUBPIXEL : -((-t) / SUBPIXEL));
}

// The highest n with n * SUBPIXEL + SUBPIXEL / 2 <= v.
int last_pixel_to(std::int64_t v) {
    const std::int64_t t = v - SUBPIXEL / 2;
    return static_cast<int>(t >= 0 ? t / SUBPIXEL : -((-t + SUBPIXEL - 1) / SUBPIXEL));
}

// An edge function stepped across pixel centres. With the triangle wound so that its inside is
// positive, a centre exactly on the edge counts only for a top or left edge; `value` carries that as
// a bias of -1 on the other edges, so that the test is value >= 0 for all three.
struct Edge {
    std::int64_t value;   // at the current pixel centre
    std::int64_t step_x;  // change for one pixel to the right
    std::int64_t step_y;  // change for one pixel down

    Edge(FixedPoint p, FixedPoint q, FixedPoint first_centre)
        : value(edge_value(p, q, first_centre)), step_x(-(q.y - p.y) * SUBPIXEL), step_y((q.x - p.x) * SUBPIXEL) {
        // Inside on the right while walking p -> q with y down: a top edge runs right along a row, a
        // left edge runs up the screen.
        const bool top = q.y == p.y && q.x > p.x;
        const bool left = q.y < p.y;
        if (!top && !left) value -= 1;
    }
};

bool within_reach(const Corner& c) {
    return std::fabs(c.x) < MAX_COORDINATE && std::fabs(c.y) < MAX_COORDINATE && std::isfinite(c.inv_depth);
}

}  // namespace

void fill_triangle(const Corner& a, const Corner& b_in, const Corner& c_in, const TextureView& texture,
                   const FrameBand& band) {
    if (!within_reach(a) || !within_reach(b_in) || !within_reach(c_in)) return;
    const Corner* b = &b_in;
    const Corner* c = &c_in;
    const FixedPoint pa = snap(a);
    FixedPoint pb = snap(*b);
    FixedPoint pc = snap(*c);
    std::int64_t area = edge_value(pa, pb, pc);
    if (area == 0) return;
    if (area < 0) {
        std::swap(b, c);
        std::swap(pb, pc);
        area = -area;
    }

    const int x0 = std::max(0, first_pixel_from(std::min({pa.x, pb.x, pc.x})));
    const int x1 = std::min(band.width - 1, last_pixel_to(std::max({pa.x, pb.x, pc.x})));
    const int y0 = std::max(band.row_begin, first_pixel_from(std::min({pa.y, pb.y, pc.y})));
    const int y1 = std::min(band.row_end - 1, last_pixel_to(std::max({pa.y, pb.y, pc.y})));
    if (x0 > x1 || y0 > y1) return;

    const FixedPoint first_centre{std::int64_t{x0} * SUBPIXEL + SUBPIXEL / 2,
                                  std::int64_t{y0} * SUBPIXEL + SUBPIXEL / 2};
    // Each edge function is the weight of the corner opposite it.
    Edge weight_a(pb, pc, first_centre);
    Edge weight_b(pc, pa, first_centre);
    Edge weight_c(pa, pb, first_centre);

    // Depth and texture position over depth vary linearly across the screen.
    const float inv_area = 1.0f / static_cast<float>(area);
    const float u_a = a.u * a.inv_depth, v_a = a.v * a.inv_depth;
    const float d_depth_b = b->inv_depth - a.inv_depth, d_depth_c = c->inv_depth - a.inv_depth;
    const float d_u_b = b->u * b->inv_depth - u_a, d_u_c = c->u * c->inv_depth - u_a;
    const float d_v_b = b->v * b->inv_depth - v_a, d_v_c = c->v * c->inv_depth - v_a;

    for (int y = y0; y <= y1; ++y) {
        std::int64_t wa = weight_a.value, wb = weight_b.value, wc = weight_c.value;
        std::uint32_t* colour = band.colour + static_cast<std::size_t>(y) * static_cast<std::size_t>(band.width);
        float* depth = band.depth + static_cast<std::size_t>(y) * static_cast<std::size_t>(band.width);
        for (int x = x0; x <= x1; ++x) {
            if ((wa | wb | wc) >= 0) {
                const float fb = static_cast<float>(wb) * inv_area;
                const float fc = static_cast<float>(wc) * inv_area;
                const float inv_depth = a.inv_depth + fb * d_depth_b + fc * d_depth_c;
                if (inv_depth > depth[x]) {
                    depth[x] = inv_depth;
                    const float z = 1.0f / inv_depth;
                    const float u = (u_a + fb * d_u_b + fc * d_u_c) * z * texture.scale;
                    const float v = (v_a + fb * d_v_b + fc * d_v_c) * z * texture.scale;
                    const int tu = std::clamp(static_cast<int>(u), 0, texture.width - 1);
                    const int tv = std::clamp(static_cast<int>(v), 0, texture.height - 1);
                    colour[x] = texture.texels[static_cast<std::size_t>(tv) * static_cast<std::size_t>(texture.width) +
                                               static_cast<std::size_t>(tu)];
                }
            }
            wa += weight_a.step_x;
            wb += weight_b.step_x;
            wc += weight_c.step_x;
        }
        weight_a.value += weight_a.step_y;
        weight_b.value += weight_b.step_y;
        weight_c.value += weight_c.step_y;
    }
}

}  // namespace quarlen::render::raster
