#pragma once
// Filling one textured triangle into a band of a frame, with a depth test. Internal to quarlen_render.

#include <cstdint>

namespace quarlen::render::raster {

// A triangle corner on screen: pixel coordinates (x right, y down, pixel centres at .5), the reciprocal
// of its depth in front of the camera, and its texture position in texels of the texture's first level.
struct Corner {
    float x = 0.0f;
    float y = 0.0f;
    float inv_depth = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

// Texels of one texture level, R, G, B in the low three bytes; `scale` turns first-level texel
// positions into this level's (1 / 2^level).
struct TextureView {
    const std::uint32_t* texels = nullptr;
    int width = 0;
    int height = 0;
    float scale = 1.0f;
};

// Rows [row_begin, row_end) of a frame `width` pixels wide: colour and depth (reciprocal depth; larger
// is nearer, 0 is nothing drawn) of every pixel, row by row from row 0 of the frame.
struct FrameBand {
    std::uint32_t* colour = nullptr;
    float* depth = nullptr;
    int width = 0;
    int row_begin = 0;
    int row_end = 0;
};

// Corners further out than this many pixels are not drawn (their fixed-point edge functions would
// overflow); the renderer clips everything near the camera long before that.
constexpr float MAX_COORDINATE = 4194304.0f;

// Fills the pixels of the band whose centres lie inside the triangle, in either winding, where the
// triangle is nearer than what is drawn; the texture is sampled at the nearest texel, perspective
// correct. Pixels on an edge shared by two triangles are filled by exactly one of them (the top-left
// rule), so a mesh has neither gaps nor pixels drawn twice.
void fill_triangle(const Corner& a, const Corner& b, const Corner& c, const TextureView& texture,
                   const FrameBand& band);

}  // namespace quarlen::render::raster
