#pragma once
// The 3D view of a heightmap, drawn on the CPU: the map as a surface of triangles in perspective,
// coloured with its shaded relief (render/relief.h), over a sky. The same input gives the same
// picture, pixel for pixel, however many threads draw it.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/grid.h"
#include "render/orbit_camera.h"
#include "render/relief.h"

namespace quarlen::render {

// How fine a mesh the surface is drawn with: coarse while the camera moves, so that a frame stays
// quick, and fine once it rests. The relief on the surface keeps every cell's detail in both.
enum class MeshDetail { moving, still };

// Mesh vertices along the map's larger side.
constexpr int MOVING_MESH_VERTICES = 192;
constexpr int STILL_MESH_VERTICES = 768;

// What the renderer draws of one map: its relief as a texture at several resolutions and the surface
// at both mesh details. Built once per map; read-only afterwards, so several renderers may share it.
class TerrainScene {
public:
    // Throws std::invalid_argument for invalid options or an empty map.
    explicit TerrainScene(const Heightmap16& map, const ReliefOptions& options = {});

    int map_rows() const { return rows_; }
    int map_cols() const { return cols_; }

    // The relief picture halved again and again, for distant surface that covers few pixels.
    struct TextureLevel {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> texels;  // R, G, B in the low three bytes, row by row
    };

    // A regular grid of vertices on the map: vertex (i, j) stands on map column cols[i], row rows[j].
    struct Mesh {
        std::vector<int> cols;
        std::vector<int> rows;
        std::vector<float> x;  // world east position of each column of vertices
        std::vector<float> y;  // world north position of each row of vertices
        std::vector<float> z;  // world height of each vertex, row by row; water lies flat at sea level
    };

    const std::vector<TextureLevel>& texture() const { return texture_; }
    const Mesh& mesh(MeshDetail detail) const { return detail == MeshDetail::moving ? moving_ : still_; }
    float sea_height() const { return sea_height_; }  // world height of the sea's surface

    // World height of the surface at world position (x, y): the map interpolated between cell centres,
    // the sea's surface where that is higher; the edge cells continue beyond the map.
    float surface_height(double x, double y) const;

private:
    Heightmap16 map_;
    float height_scale_ = 0.0f;  // world height of one 16-bit step
    int rows_ = 0;
    int cols_ = 0;
    std::vector<TextureLevel> texture_;
    Mesh moving_;
    Mesh still_;
    float sea_height_ = 0.0f;
};

struct FrameBuffers;  // the renderer's buffers, kept from one frame to the next

// Draws scenes; the camera circles the point of the surface under its target. It keeps its frame and depth buffers from
// one frame to the next, so keep one per view.
class SceneRenderer {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // The scene seen by `camera` (clamped first) as a width x height RGB picture (both at least 1, else
    // std::invalid_argument). The picture lives until the next call.
    const PreviewImage& render(const TerrainScene& scene, const OrbitCamera& camera, int width, int height,
                               MeshDetail detail);

private:
    std::unique_ptr<FrameBuffers> buffers_;
};

}  // namespace quarlen::render
