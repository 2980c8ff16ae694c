/*
 * Builds a new grid of the same shape by applying one scalar rule to each cell; the input is only
 * read. The grid conversions hand a lambda to map_cells, which runs map_span on blocks of cells
 * through simd_dispatch. Clamping sits in trunc16, round16 and trunc8. The previews truncate to 8
 * bits first, then grey_to_rgb triples each byte.
 */
#include "core/conversions.h"

#include <cmath>
#include <cstddef>

#include "core/parallel.h"
#include "core/simd.h"

namespace quarlen {
namespace {

// dst[i] = Fn{}(src[i]) for n cells. Fn is a lambda without captures, so the rule is inlined into each
// instruction set's build of the loop, which then runs on that set's widest vectors.
template <class T, class Out, class Fn>
QUARLEN_INLINE std::ptrdiff_t map_span(const T* __restrict src, Out* __restrict dst, std::ptrdiff_t n) {
    const Fn fn{};
    for (std::ptrdiff_t i = 0; i < n; ++i) dst[i] = fn(src[i]);
    return 0;
}

// Only the type of the lambda is used: map_span constructs its own Fn, so a lambda with captures
// would not compile.
template <class T, class Out, class Fn>
Grid<Out> map_cells(const Grid<T>& in, Fn) {
    // The cells start without defined values, so the blocks must cover all of them.
    Grid<Out> out = Grid<Out>::uninitialized(in.rows(), in.cols());
    const T* src = in.data();
    Out* dst = out.data();
    sum_over_blocks(static_cast<std::ptrdiff_t>(in.size()), [&](std::ptrdiff_t begin, std::ptrdiff_t count) {
        return simd_dispatch<map_span<T, Out, Fn>>(src + begin, dst + begin, count);
    });
    return out;
}

template <class T>
std::uint16_t trunc16(T v) {
    const T scaled = v * T(65535);
    if (!(scaled > T(0))) return 0;  // also maps NaN to 0
    // Must come before the cast, since converting an out-of-range floating value to an integer is
    // undefined; infinity ends here too.
    if (scaled >= T(65535)) return 65535;
    return static_cast<std::uint16_t>(scaled);
}

template <class T>
std::uint16_t round16(T v) {
    const T scaled = v * T(65535);
    if (!(scaled > T(0))) return 0;
    if (scaled >= T(65535)) return 65535;
    // scaled is below 65535 here, so rounding up still fits: 0.5 gives 32767.5 and becomes 32768,
    // where trunc16 gives 32767.
    return static_cast<std::uint16_t>(std::nearbyint(scaled));  // default mode: ties to even
}

template <class T>
std::uint8_t trunc8(T v) {
    const T scaled = v * T(255);
    if (!(scaled > T(0))) return 0;
    if (scaled >= T(255)) return 255;
    return static_cast<std::uint8_t>(scaled);
}

}  // namespace

// A float holds every 16-bit integer exactly, so only the division rounds.
FloatGrid normalize16(const Heightmap16& map) {
    return map_cells<std::uint16_t, float>(map, [](std::uint16_t v) { return static_cast<float>(v) / 65535.0f; });
}

// The conversions are passed as lambdas, not function pointers, so that they are inlined and the
// loops vectorise.
Heightmap16 quantize16_trunc(const FloatGrid& g) {
    return map_cells<float, std::uint16_t>(g, [](float v) { return trunc16(v); });
}
Heightmap16 quantize16_trunc(const DoubleGrid& g) {
    return map_cells<double, std::uint16_t>(g, [](double v) { return trunc16(v); });
}
Heightmap16 quantize16_round(const FloatGrid& g) {
    return map_cells<float, std::uint16_t>(g, [](float v) { return round16(v); });
}
Heightmap16 quantize16_round(const DoubleGrid& g) {
    return map_cells<double, std::uint16_t>(g, [](double v) { return round16(v); });
}

Heightmap16 widen8to16(const Gray8Grid& grey) {
    return map_cells<std::uint8_t, std::uint16_t>(grey, [](std::uint8_t v) { return std::uint16_t(v << 8); });
}

Gray8Grid to_gray8(const FloatGrid& g) {
    return map_cells<float, std::uint8_t>(g, [](float v) { return trunc8(v); });
}
Gray8Grid to_gray8(const DoubleGrid& g) {
    return map_cells<double, std::uint8_t>(g, [](double v) { return trunc8(v); });
}

PreviewImage grey_to_rgb(const Gray8Grid& grey) {
    PreviewImage img(grey.cols(), grey.rows(), 3);
    const std::uint8_t* src = grey.data();
    std::uint8_t* dst = img.pixels.data();
    parallel_for(static_cast<std::ptrdiff_t>(grey.size()), WORK_PER_CELL,
                 [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
                     // Here the range is begin to end, not begin and count as in map_cells. Cell i
                     // owns bytes 3i to 3i + 2 (cell 2 fills 6, 7 and 8), so separate ranges never
                     // write the same byte.
                     for (std::ptrdiff_t i = begin; i < end; ++i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = src[i];
                 });
    return img;
}

PreviewImage grey_preview(const FloatGrid& g) { return grey_to_rgb(to_gray8(g)); }
PreviewImage grey_preview(const DoubleGrid& g) { return grey_to_rgb(to_gray8(g)); }

}  // namespace quarlen
