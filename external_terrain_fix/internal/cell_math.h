#pragma once
// Per-cell forms of the core conversions and of clipping, so that the fix computations can fuse
// several whole-grid steps into one pass. They give exactly what normalize16, quantize16_trunc and
// to_gray8 give for a single cell (the tests compare them over every 16-bit value), and they are
// written without branches so that the loops calling them vectorise.

#include <cstdint>

namespace quarlen::fix::cell {

// normalize16: the sample as float divided by 65535.0f.
inline float normalized(std::uint16_t v) { return static_cast<float>(v) / 65535.0f; }

// Clipping to [0, 1] in the value's own precision.
template <class T>
inline T clip_unit(T v) {
    v = v < T(0) ? T(0) : v;
    return v > T(1) ? T(1) : v;
}

// The product clamped to [0, top] (NaN to 0) and truncated toward zero.
template <class T>
inline std::int32_t clamped_trunc(T scaled, T top) {
    scaled = scaled > T(0) ? scaled : T(0);
    scaled = scaled < top ? scaled : top;
    return static_cast<std::int32_t>(scaled);
}

// quantize16_trunc: x 65535 in the value's precision, clamped to [0, 65535], fraction discarded.
template <class T>
inline std::uint16_t quantized_trunc(T v) {
    return static_cast<std::uint16_t>(clamped_trunc(v * T(65535), T(65535)));
}

// to_gray8: x 255 in the value's precision, clamped to [0, 255], fraction discarded.
template <class T>
inline std::uint8_t gray_level(T v) {
    return static_cast<std::uint8_t>(clamped_trunc(v * T(255), T(255)));
}

}  // namespace quarlen::fix::cell
