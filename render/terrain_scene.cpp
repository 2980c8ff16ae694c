#include "render/terrain_scene.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quarlen::render {
namespace {

// Texture levels are halved until the larger side reaches this size; smaller ones are never chosen at
// the sizes a view is drawn at.
constexpr int SMALLEST_TEXTURE_SIDE = 8;

using TextureLevel = TerrainScene::TextureLevel;
using Mesh = TerrainScene::Mesh;

std::uint32_t pack_rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

TextureLevel texture_from(const PreviewImage& picture) {
    TextureLevel level{picture.width, picture.height, {}};
    level.texels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    for (std::size_t i = 0; i < level.texels.size(); ++i) {
        const std::uint8_t* p = picture.pixels.data() + 3 * i;
        level.texels[i] = pack_rgb(p[0], p[1], p[2]);
    }
    return level;
}

// Each texel the rounded mean of a 2 x 2 block of the finer level (the last row or column repeated
// where a side is odd).
TextureLevel halved(const TextureLevel& fine) {
    TextureLevel coarse{(fine.width + 1) / 2, (fine.height + 1) / 2, {}};
    coarse.texels.resize(static_cast<std::size_t>(coarse.width) * static_cast<std::size_t>(coarse.height));
    const auto at = [&](int x, int y) {
        return fine
            .texels[static_cast<std::size_t>(std::min(y, fine.height - 1)) * static_cast<std::size_t>(fine.width) +
                    static_cast<std::size_t>(std::min(x, fine.width - 1))];
    };
    for (int y = 0; y < coarse.height; ++y)
        for (int x = 0; x < coarse.width; ++x) {
            const std::uint32_t block[4] = {at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1),
                                            at(2 * x + 1, 2 * y + 1)};
            unsigned sum[3] = {0, 0, 0};
            for (std::uint32_t t : block)
                for (int ch = 0; ch < 3; ++ch) sum[ch] += (t >> (8 * ch)) & 0xFFu;
            coarse.texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(coarse.width) +
                          static_cast<std::size_t>(x)] = pack_rgb((sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4);
        }
    return coarse;
}

std::vector<TextureLevel> texture_pyramid(const PreviewImage& relief) {
    std::vector<TextureLevel> levels;
    levels.push_back(texture_from(relief));
    while (std::max(levels.back().width, levels.back().height) > SMALLEST_TEXTURE_SIDE)
        levels.push_back(halved(levels.back()));
    return levels;
}

// `vertices` cell indices spread evenly over 0 ... cells - 1, both ends included (at least two, so
// that even a single cell spans a mesh cell, of no area).
std::vector<int> spread(int cells, int vertices) {
    vertices = std::max(2, std::min(vertices, cells));
    std::vector<int> at(static_cast<std::size_t>(vertices));
    for (int i = 0; i < vertices; ++i)
        at[static_cast<std::size_t>(i)] =
            static_cast<int>((static_cast<long long>(i) * (cells - 1) + (vertices - 1) / 2) / (vertices - 1));
    return at;
}

Mesh build_mesh(const Heightmap16& map, int vertices_along_larger_side, float height_scale, float sea_height) {
    const int larger = std::max(map.rows(), map.cols());
    const auto vertices_along = [&](int cells) {
        return static_cast<int>((static_cast<long long>(vertices_along_larger_side) * cells + larger / 2) / larger);
    };
    Mesh mesh;
    mesh.cols = spread(map.cols(), vertices_along(map.cols()));
    mesh.rows = spread(map.rows(), vertices_along(map.rows()));
    // Cell centres, the map centred on the origin, its larger side 1 long, north (row 0) at +y.
    const float unit = 1.0f / static_cast<float>(larger);
    for (int c : mesh.cols)
        mesh.x.push_back((static_cast<float>(c) + 0.5f - 0.5f * static_cast<float>(map.cols())) * unit);
    for (int r : mesh.rows)
        mesh.y.push_back((0.5f * static_cast<float>(map.rows()) - static_cast<float>(r) - 0.5f) * unit);
    mesh.z.reserve(mesh.cols.size() * mesh.rows.size());
    for (int r : mesh.rows)
        for (int c : mesh.cols) mesh.z.push_back(std::max(static_cast<float>(map(r, c)) * height_scale, sea_height));
    return mesh;
}

}  // namespace

TerrainScene::TerrainScene(const Heightmap16& map, const ReliefOptions& options)
    : map_(map), rows_(map.rows()), cols_(map.cols()) {
    if (map.empty()) throw std::invalid_argument("a 3D view needs a map with at least one cell");
    texture_ = texture_pyramid(render_relief(map, options));  // validates the options
    // The full scale stands FULL_SCALE_RISE x exaggeration.
    height_scale_ = static_cast<float>(FULL_SCALE_RISE * options.exaggeration / 65535.0);
    sea_height_ = static_cast<float>(FULL_SCALE_RISE * options.exaggeration * options.sea_level);
    moving_ = build_mesh(map, MOVING_MESH_VERTICES, height_scale_, sea_height_);
    still_ = build_mesh(map, STILL_MESH_VERTICES, height_scale_, sea_height_);
}

float TerrainScene::surface_height(double x, double y) const {
    // Back from world units to fractional cell indices (cell centres at whole numbers).
    const double larger = std::max(rows_, cols_);
    const double col = std::clamp(x * larger + 0.5 * cols_ - 0.5, 0.0, cols_ - 1.0);
    const double row = std::clamp(0.5 * rows_ - y * larger - 0.5, 0.0, rows_ - 1.0);
    const int c0 = static_cast<int>(col), r0 = static_cast<int>(row);
    const int c1 = std::min(c0 + 1, cols_ - 1), r1 = std::min(r0 + 1, rows_ - 1);
    const double fc = col - c0, fr = row - r0;
    const double top = map_(r0, c0) + (map_(r0, c1) - map_(r0, c0)) * fc;
    const double bottom = map_(r1, c0) + (map_(r1, c1) - map_(r1, c0)) * fc;
    const double height = top + (bottom - top) * fr;
    return std::max(static_cast<float>(height) * height_scale_, sea_height_);
}

}  // namespace quarlen::render
