/*
 * Darkens high ground in a 16-bit map in two parallel passes. The first turns each sample into a
 * mask sample and reports whether the mask holds anything but zeros; only then is it blurred. The
 * second multiplies each source level by what the blurred mask leaves of it, and fills both the
 * float grid and the quantised map row by row. The number formatter at the end serves the log line
 * that opens the run.
 */
#include "external_terrain_fix/black_mask.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/parallel.h"
#include "core/resample.h"
#include "external_terrain_fix/fix_settings.h"
#include "external_terrain_fix/internal/cell_math.h"

namespace quarlen::fix {
namespace {

constexpr float MASK_THRESHOLD_F = static_cast<float>(MASK_THRESHOLD);
// Dividing by this span stretches the range above the threshold to 0 ... 1, so the threshold has
// to stay below 1.
constexpr float MASK_SPAN_F = static_cast<float>(1.0 - MASK_THRESHOLD);
constexpr float MASK_SPARED_LEVEL_F = static_cast<float>(MASK_SPARED_LEVEL);

// The mask as a 16-bit image, quantised with quantize16_trunc: 0 up to MASK_THRESHOLD, then rising
// linearly to 1 at the top of the scale; also tells whether any cell is above the threshold.
Heightmap16 mask_image(const Heightmap16& map, bool& any_high_ground) {
    Heightmap16 mask(map.rows(), map.cols());
    const std::uint16_t* v = map.data();
    std::uint16_t* m = mask.data();
    const unsigned any = parallel_reduce(
        static_cast<std::ptrdiff_t>(map.size()), WORK_PER_CELL, 0u,
        [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
            unsigned piece_any = 0;
#pragma omp simd reduction(| : piece_any)
            for (std::ptrdiff_t i = begin; i < end; ++i) {
                // Levels under the threshold come out negative here, and the clip turns them into
                // 0.
                const float level = cell::clip_unit((cell::normalized(v[i]) - MASK_THRESHOLD_F) / MASK_SPAN_F);
                m[i] = cell::quantized_trunc(level);
                // The OR gathers quantised samples, so a cell so little above the threshold that
                // it truncates to 0 does not count. It gives the same answer however the cells are
                // split among threads.
                piece_any |= m[i];
            }
            return piece_any;
        },
        [](unsigned a, unsigned b) { return a | b; });
    any_high_ground = any != 0;
    return mask;
}

}  // namespace

BlackMaskResult black_mask(const Heightmap16& map, double alpha, int radius, const LogFn& log) {
    log("Applying black mask (alpha=" + format_shortest_double(alpha) + ", blur=" + std::to_string(radius) + ")...");
    bool any_high_ground = false;
    Heightmap16 mask = mask_image(map, any_high_ground);
    // A mask of zeros stays zeros under any blur.
    if (any_high_ground) mask = blur_image_gaussian(mask, radius);

    BlackMaskResult result{Heightmap16(map.rows(), map.cols()), FloatGrid(map.rows(), map.cols())};
    const float darkness = static_cast<float>(alpha);
    parallel_for(map.rows(), 2 * WORK_PER_CELL * map.cols(), [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (int r = static_cast<int>(r0); r < r1; ++r) {
            const std::uint16_t* v = map.row(r);
            const std::uint16_t* m = mask.row(r);
            float* dark = result.darkened.row(r);
            std::uint16_t* out = result.map.row(r);
            for (int c = 0; c < map.cols(); ++c) {
                const float grid = cell::normalized(v[c]);
                const float darkened = grid * (1.0f - darkness * cell::normalized(m[c]));
                // The test looks at the source level, not the mask, so low ground stays undarkened
                // even where the blur has spread the mask over it. With alpha 0.5 and a full mask,
                // a level of 0.8 that is not spared becomes 0.4.
                dark[c] = cell::clip_unit(grid <= MASK_SPARED_LEVEL_F ? grid : darkened);
            }
            // A second sweep over the same row, still in cache: the two loops vectorise where one would not.
            for (int c = 0; c < map.cols(); ++c) out[c] = cell::quantized_trunc(dark[c]);
        }
    });
    return result;
}

std::string format_shortest_double(double value) {
    // NaN and infinity have no digits or exponent to split, so they must return before the parsing
    // below.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back exactly. It adds no
    // terminating zero, hence the string built from the end pointer.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc()) return std::to_string(value);
    // buffer holds "[-]d[.ddd]e[+-]XX": split it into sign, digits and the decimal exponent.
    std::string text(buffer, end);
    std::string sign;
    // Negative zero keeps its sign and ends as "-0.0".
    if (text.front() == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const std::size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits = text.substr(0, e);
    if (digits.size() > 1) digits.erase(1, 1);  // drop the point

    if (exponent >= -4 && exponent < 16) {
        std::string fixed;
        if (exponent < 0) {
            // For 0.00012 the digits are "12" and the exponent -4, so three zeros follow the
            // point.
            fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else {
            // With exponent 2, digits "15" are padded to "150.0" and "12345" splits into "123.45".
            const std::size_t int_digits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_digits)
                fixed = digits + std::string(int_digits - digits.size(), '0') + ".0";
            else
                fixed = digits.substr(0, int_digits) + "." + digits.substr(int_digits);
        }
        return sign + fixed;
    }
    std::string mantissa = digits.size() > 1 ? digits.substr(0, 1) + "." + digits.substr(1) : digits;
    std::string exp_digits = std::to_string(std::abs(exponent));
    // Pads 5 to "05"; three-digit exponents pass unchanged.
    if (exp_digits.size() < 2) exp_digits.insert(0, "0");
    return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + exp_digits;
}

}  // namespace quarlen::fix
