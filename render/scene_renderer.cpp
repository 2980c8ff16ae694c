// Drawing a TerrainScene: the mesh's vertices are projected once per frame, its cells sorted into
// horizontal bands of the frame by where they land, and the bands filled in parallel, each by one
// thread, every cell's two triangles in the same order: the picture does not depend on the threads.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/parallel.h"
#include "render/internal/triangle_raster.h"
#include "render/terrain_scene.h"

namespace quarlen::render {
namespace {

using raster::Corner;

// Geometry closer to the camera than this (in map widths) is cut away.
constexpr float NEAR_PLANE = 0.002f;
// Rows of the frame per band: small enough for the two threads to share the work evenly.
constexpr int BAND_ROWS = 16;
// The sky's colour at the top of the frame and at its bottom.
constexpr float SKY_TOP[3] = {84.0f, 130.0f, 192.0f};
constexpr float SKY_BOTTOM[3] = {198.0f, 216.0f, 232.0f};

struct Vec3 {
    float x, y, z;
};

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Where the camera stands and which way its screen axes point, in world space.
struct View {
    Vec3 eye;
    Vec3 right;
    Vec3 up;
    Vec3 ahead;
    float focal = 1.0f;  // pixels per unit of x / depth
    float centre_x = 0.0f;
    float centre_y = 0.0f;
};

View view_for(const OrbitCamera& camera, float target_height, int width, int height) {
    const double yaw = camera.yaw * std::numbers::pi / 180.0;
    const double pitch = camera.pitch * std::numbers::pi / 180.0;
    View view;
    view.ahead = {static_cast<float>(std::cos(pitch) * std::sin(yaw)),
                  static_cast<float>(std::cos(pitch) * std::cos(yaw)), static_cast<float>(-std::sin(pitch))};
    view.right = {static_cast<float>(std::cos(yaw)), static_cast<float>(-std::sin(yaw)), 0.0f};
    view.up = {static_cast<float>(std::sin(yaw) * std::sin(pitch)), static_cast<float>(std::cos(yaw) * std::sin(pitch)),
               static_cast<float>(std::cos(pitch))};
    const float distance = static_cast<float>(camera.distance);
    view.eye = {static_cast<float>(camera.target_x) - distance * view.ahead.x,
                static_cast<float>(camera.target_y) - distance * view.ahead.y, target_height - distance * view.ahead.z};
    const double half_fov = VERTICAL_FIELD_OF_VIEW * std::numbers::pi / 360.0;
    view.focal = static_cast<float>(0.5 * height / std::tan(half_fov));
    view.centre_x = 0.5f * static_cast<float>(width);
    view.centre_y = 0.5f * static_cast<float>(height);
    return view;
}

// A mesh vertex seen from the camera: its position along the camera's axes, and where it shows on the
// texture.
struct CameraPoint {
    float x, y, depth;  // depth along the view direction
    float u, v;         // texture position, first-level texels
};

Corner on_screen(const CameraPoint& p, const View& view) {
    const float inv_depth = 1.0f / p.depth;
    return {view.centre_x + p.x * inv_depth * view.focal, view.centre_y - p.y * inv_depth * view.focal, inv_depth, p.u,
            p.v};
}

// A mesh vertex as the frame uses it: where it is seen, and on screen when it lies in front of the
// near plane.
struct ProjectedPoint {
    CameraPoint seen;
    Corner screen;
    bool in_front;
};

// The part of a triangle in front of the near plane, as up to four corners on screen.
int clip_to_near_plane(const CameraPoint (&triangle)[3], const View& view, Corner (&out)[4]) {
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const CameraPoint& p = triangle[i];
        const CameraPoint& q = triangle[(i + 1) % 3];
        const bool p_in = p.depth > NEAR_PLANE;
        const bool q_in = q.depth > NEAR_PLANE;
        if (p_in) out[count++] = on_screen(p, view);
        if (p_in != q_in) {
            const float t = (NEAR_PLANE - p.depth) / (q.depth - p.depth);
            const CameraPoint cut{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, NEAR_PLANE, p.u + (q.u - p.u) * t,
                                  p.v + (q.v - p.v) * t};
            out[count++] = on_screen(cut, view);
        }
    }
    return count;
}

}  // namespace

struct FrameBuffers {
    std::vector<ProjectedPoint> points;      // every mesh vertex, row by row
    std::vector<std::uint8_t> cell_level;    // texture level of each mesh cell
    std::vector<std::uint8_t> cell_clipped;  // 1 where a cell reaches behind the near plane
    std::vector<std::vector<int>> bands;     // the cells each band draws, nearest first
    std::vector<std::uint32_t> colour;
    std::vector<float> depth;
    PreviewImage picture;
};

namespace {

using Buffers = FrameBuffers;

void project_vertices(const TerrainScene::Mesh& mesh, const View& view, std::vector<ProjectedPoint>& points) {
    const std::size_t nx = mesh.x.size();
    const std::size_t ny = mesh.y.size();
    points.resize(nx * ny);
    // Three dot products and a projection: a few plain per-cell passes for each vertex.
    parallel_for(
        static_cast<std::ptrdiff_t>(ny), 4 * WORK_PER_CELL * double(nx), [&](std::ptrdiff_t j0, std::ptrdiff_t j1) {
            for (std::size_t j = static_cast<std::size_t>(j0); j < static_cast<std::size_t>(j1); ++j) {
                for (std::size_t i = 0; i < nx; ++i) {
                    const Vec3 d{mesh.x[i] - view.eye.x, mesh.y[j] - view.eye.y, mesh.z[j * nx + i] - view.eye.z};
                    ProjectedPoint& p = points[j * nx + i];
                    p.seen = {dot(d, view.right), dot(d, view.up), dot(d, view.ahead),
                              static_cast<float>(mesh.cols[i]) + 0.5f, static_cast<float>(mesh.rows[j]) + 0.5f};
                    p.in_front = p.seen.depth > NEAR_PLANE;
                    if (p.in_front) p.screen = on_screen(p.seen, view);
                }
            }
        });
}

// The texture level whose texels come closest to one per pixel without being smaller than a pixel
// by more than a factor of two along a side.
std::uint8_t level_for(float texel_area, float pixel_area, int levels) {
    float ratio = texel_area / std::max(pixel_area, 1e-6f);
    int level = 0;
    while (ratio > 2.0f && level + 1 < levels) {
        ratio *= 0.25f;
        ++level;
    }
    return static_cast<std::uint8_t>(level);
}

// Sorts the visible cells into the bands they reach, nearest to the camera first, and picks each
// one's texture level.
void sort_cells_into_bands(const TerrainScene::Mesh& mesh, const View& view, int levels, int width, int height,
                           Buffers& buffers) {
    const int nx = static_cast<int>(mesh.x.size());
    const int ny = static_cast<int>(mesh.y.size());
    buffers.cell_level.assign(static_cast<std::size_t>(nx - 1) * static_cast<std::size_t>(ny - 1), 0);
    buffers.cell_clipped.assign(buffers.cell_level.size(), 0);
    buffers.bands.resize(static_cast<std::size_t>((height + BAND_ROWS - 1) / BAND_ROWS));
    for (auto& band : buffers.bands) band.clear();
    const int last_band = static_cast<int>(buffers.bands.size()) - 1;

    // Walk the cells from the corner of the map nearest the camera.
    const bool north_first = view.eye.y > 0.0f;
    const bool east_first = view.eye.x > 0.0f;
    for (int jj = 0; jj < ny - 1; ++jj) {
        const int j = north_first ? jj : ny - 2 - jj;
        for (int ii = 0; ii < nx - 1; ++ii) {
            const int i = east_first ? nx - 2 - ii : ii;
            const std::size_t cell =
                static_cast<std::size_t>(j) * static_cast<std::size_t>(nx - 1) + static_cast<std::size_t>(i);
            const ProjectedPoint* corner[4] = {&buffers.points[static_cast<std::size_t>(j * nx + i)],
                                               &buffers.points[static_cast<std::size_t>(j * nx + i + 1)],
                                               &buffers.points[static_cast<std::size_t>((j + 1) * nx + i)],
                                               &buffers.points[static_cast<std::size_t>((j + 1) * nx + i + 1)]};
            int in_front = 0;
            for (const ProjectedPoint* p : corner) in_front += p->in_front ? 1 : 0;
            if (in_front == 0) continue;
            if (in_front < 4) {
                // Rare: the camera is among the hills. Its clipped shape is found when it is drawn.
                buffers.cell_clipped[cell] = 1;
                for (auto& band : buffers.bands) band.push_back(static_cast<int>(cell));
                continue;
            }
            const Corner s[4] = {corner[0]->screen, corner[1]->screen, corner[2]->screen, corner[3]->screen};
            const float min_x = std::min({s[0].x, s[1].x, s[2].x, s[3].x});
            const float max_x = std::max({s[0].x, s[1].x, s[2].x, s[3].x});
            const float min_y = std::min({s[0].y, s[1].y, s[2].y, s[3].y});
            const float max_y = std::max({s[0].y, s[1].y, s[2].y, s[3].y});
            if (max_x < 0.0f || min_x > static_cast<float>(width) || max_y < 0.0f || min_y > static_cast<float>(height))
                continue;
            // The quadrilateral's area is half the cross product of its diagonals.
            const float pixel_area =
                0.5f * std::fabs((s[3].x - s[0].x) * (s[2].y - s[1].y) - (s[3].y - s[0].y) * (s[2].x - s[1].x));
            const float texel_area =
                static_cast<float>(mesh.cols[static_cast<std::size_t>(i + 1)] -
                                   mesh.cols[static_cast<std::size_t>(i)]) *
                static_cast<float>(mesh.rows[static_cast<std::size_t>(j + 1)] - mesh.rows[static_cast<std::size_t>(j)]);
            buffers.cell_level[cell] = level_for(texel_area, pixel_area, levels);
            const int first = std::clamp(static_cast<int>(min_y) / BAND_ROWS, 0, last_band);
            const int last = std::clamp(static_cast<int>(max_y) / BAND_ROWS, 0, last_band);
            for (int b = first; b <= last; ++b)
                buffers.bands[static_cast<std::size_t>(b)].push_back(static_cast<int>(cell));
        }
    }
}

raster::TextureView texture_view(const TerrainScene& scene, int level) {
    const TerrainScene::TextureLevel& t = scene.texture()[static_cast<std::size_t>(level)];
    return {t.texels.data(), t.width, t.height, std::ldexp(1.0f, -level)};
}

// Draws one cell's two triangles (split along the same diagonal everywhere) into a band.
void draw_cell(int cell, int nx, const TerrainScene& scene, const View& view, const Buffers& buffers,
               const raster::FrameBand& band) {
    const int i = cell % (nx - 1);
    const int j = cell / (nx - 1);
    const ProjectedPoint& p00 = buffers.points[static_cast<std::size_t>(j * nx + i)];
    const ProjectedPoint& p10 = buffers.points[static_cast<std::size_t>(j * nx + i + 1)];
    const ProjectedPoint& p01 = buffers.points[static_cast<std::size_t>((j + 1) * nx + i)];
    const ProjectedPoint& p11 = buffers.points[static_cast<std::size_t>((j + 1) * nx + i + 1)];
    const raster::TextureView texture = texture_view(scene, buffers.cell_level[static_cast<std::size_t>(cell)]);
    if (!buffers.cell_clipped[static_cast<std::size_t>(cell)]) {
        raster::fill_triangle(p00.screen, p10.screen, p01.screen, texture, band);
        raster::fill_triangle(p10.screen, p11.screen, p01.screen, texture, band);
        return;
    }
    const CameraPoint triangles[2][3] = {{p00.seen, p10.seen, p01.seen}, {p10.seen, p11.seen, p01.seen}};
    for (const auto& triangle : triangles) {
        Corner corners[4];
        const int count = clip_to_near_plane(triangle, view, corners);
        for (int k = 1; k + 1 < count; ++k)
            raster::fill_triangle(corners[0], corners[k], corners[k + 1], texture, band);
    }
}

void fill_sky(std::uint32_t* row, int width, int y, int height) {
    const float t = height > 1 ? static_cast<float>(y) / static_cast<float>(height - 1) : 0.0f;
    std::uint32_t packed = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const float value = SKY_TOP[ch] + (SKY_BOTTOM[ch] - SKY_TOP[ch]) * t;
        packed |= static_cast<std::uint32_t>(value + 0.5f) << (8 * ch);
    }
    std::fill(row, row + width, packed);
}

void copy_to_picture(const std::uint32_t* colour, PreviewImage& picture) {
    const std::ptrdiff_t pixels = static_cast<std::ptrdiff_t>(picture.width) * picture.height;
    std::uint8_t* out = picture.pixels.data();
    parallel_for(pixels, WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t i = begin; i < end; ++i) {
            out[3 * i] = static_cast<std::uint8_t>(colour[i]);
            out[3 * i + 1] = static_cast<std::uint8_t>(colour[i] >> 8);
            out[3 * i + 2] = static_cast<std::uint8_t>(colour[i] >> 16);
        }
    });
}

}  // namespace

SceneRenderer::SceneRenderer() : buffers_(std::make_unique<FrameBuffers>()) {}
SceneRenderer::~SceneRenderer() = default;

const PreviewImage& SceneRenderer::render(const TerrainScene& scene, const OrbitCamera& camera, int width, int height,
                                          MeshDetail detail) {
    if (width < 1 || height < 1) throw std::invalid_argument("a 3D view needs a width and height of at least 1");
    Buffers& buffers = *buffers_;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    buffers.colour.resize(pixels);
    buffers.depth.resize(pixels);
    if (buffers.picture.width != width || buffers.picture.height != height)
        buffers.picture = PreviewImage(width, height);

    const TerrainScene::Mesh& mesh = scene.mesh(detail);
    const OrbitCamera c = clamped(camera);
    const View view = view_for(c, scene.surface_height(c.target_x, c.target_y), width, height);
    project_vertices(mesh, view, buffers.points);
    sort_cells_into_bands(mesh, view, static_cast<int>(scene.texture().size()), width, height, buffers);

    const int nx = static_cast<int>(mesh.x.size());
    const int band_count = static_cast<int>(buffers.bands.size());
    // Filling and drawing a band's pixels: about sixteen plain per-cell passes for each, as measured by
    // bench_render's frames.
    parallel_for(band_count, 16 * WORK_PER_CELL * BAND_ROWS * width, [&](std::ptrdiff_t b0, std::ptrdiff_t b1) {
        for (int b = static_cast<int>(b0); b < b1; ++b) {
            const raster::FrameBand band{buffers.colour.data(), buffers.depth.data(), width, b * BAND_ROWS,
                                         std::min(height, (b + 1) * BAND_ROWS)};
            for (int y = band.row_begin; y < band.row_end; ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
                fill_sky(buffers.colour.data() + row, width, y, height);
                std::fill(buffers.depth.data() + row, buffers.depth.data() + row + static_cast<std::size_t>(width),
                          0.0f);
            }
            for (int cell : buffers.bands[static_cast<std::size_t>(b)]) draw_cell(cell, nx, scene, view, buffers, band);
        }
    });
    copy_to_picture(buffers.colour.data(), buffers.picture);
    return buffers.picture;
}

}  // namespace quarlen::render
