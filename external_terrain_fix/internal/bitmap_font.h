#pragma once
// A small built-in bitmap font for labels drawn on preview images, so that labels need no font files
// and no display. Each glyph is 5 x 9 pixels (7 above the baseline, 2 below for descenders) with an
// advance of 6 pixels: letters, digits, the blank and common punctuation.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/grid.h"

namespace quarlen::fix {

inline constexpr int GLYPH_WIDTH = 5;
inline constexpr int GLYPH_HEIGHT = 9;
inline constexpr int GLYPH_ADVANCE = 6;

using Rgb = std::array<std::uint8_t, 3>;

// True when the font has a glyph for the character.
bool has_glyph(char ch);

// Draws `text` with its top-left corner at (x, y) on an RGB or RGBA image, each glyph pixel as a block
// of `scale` x `scale` pixels; pixels beyond the image are left out. Throws std::invalid_argument,
// before drawing anything, for a character without a glyph or a scale below 1.
void draw_text(ColorImage& image, int x, int y, std::string_view text, Rgb colour, int scale = 1);

// The width in pixels of `text` as draw_text draws it at `scale`.
int text_width(std::string_view text, int scale = 1);

}  // namespace quarlen::fix
