#include "external_terrain_fix/fix_previews.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/conversions.h"
#include "core/distance.h"
#include "core/resample.h"
#include "core/simd.h"
#include "external_terrain_fix/fix_pipeline.h"
#include "external_terrain_fix/fix_settings.h"
#include "external_terrain_fix/internal/bitmap_font.h"
#include "external_terrain_fix/internal/cell_math.h"

namespace quarlen::fix {
namespace {

constexpr Rgb WHITE{255, 255, 255};

// The grey level of every 16-bit sample, made with the core conversions themselves.
const std::array<std::uint8_t, 65536>& grey_of_level() {
    static const std::array<std::uint8_t, 65536> table = [] {
        Heightmap16 every_level(1, 65536);
        for (int v = 0; v < 65536; ++v) every_level[static_cast<std::size_t>(v)] = static_cast<std::uint16_t>(v);
        const Gray8Grid grey = to_gray8(normalize16(every_level));
        std::array<std::uint8_t, 65536> levels{};
        std::copy(grey.begin(), grey.end(), levels.begin());
        return levels;
    }();
    return table;
}

// rgb[3i], rgb[3i + 1], rgb[3i + 2] = levels[i] for n pixels: sixteen at a time, spread by byte
// shuffles into three vectors.
QUARLEN_INLINE void spread_grey(const std::uint8_t* levels, int n, std::uint8_t* rgb) {
    using Bytes = VectorOf<std::uint8_t, 16>::type;
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        Bytes g;
        std::memcpy(&g, levels + x, sizeof g);
        const Bytes first = __builtin_shufflevector(g, g, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
        const Bytes second = __builtin_shufflevector(g, g, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
        const Bytes third =
            __builtin_shufflevector(g, g, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
        std::memcpy(rgb + 3 * x, &first, sizeof first);
        std::memcpy(rgb + 3 * x + 16, &second, sizeof second);
        std::memcpy(rgb + 3 * x + 32, &third, sizeof third);
    }
    for (; x < n; ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = levels[x];
}

// Writes n grey pixels (g, g, g) from 8-bit levels.
void put_grey_row(const std::uint8_t* levels, int n, std::uint8_t* rgb) { simd_dispatch<spread_grey>(levels, n, rgb); }

// The grey levels of a row of 16-bit samples.
void grey_levels_of(const std::uint16_t* samples, int n, std::uint8_t* levels) {
    const auto& grey = grey_of_level();
    for (int x = 0; x < n; ++x) levels[x] = grey[samples[x]];
}

// Grey renderings of `before` and `after` side by side in the top rows of `image`; returns the largest
// change between them.
int paste_halves(PreviewImage& image, const Heightmap16& before, const Heightmap16& after) {
    const int w = before.cols();
    int largest = 0;
#pragma omp parallel reduction(max : largest)
    {
        std::vector<std::uint8_t> levels(static_cast<std::size_t>(w));
#pragma omp for schedule(static)
        for (int y = 0; y < before.rows(); ++y) {
            const std::uint16_t* b = before.row(y);
            const std::uint16_t* a = after.row(y);
            grey_levels_of(b, w, levels.data());
            put_grey_row(levels.data(), w, image.pixel(0, y));
            grey_levels_of(a, w, levels.data());
            put_grey_row(levels.data(), w, image.pixel(w, y));
            int row_largest = 0;
            for (int x = 0; x < w; ++x) row_largest = std::max(row_largest, std::abs(int(a[x]) - int(b[x])));
            largest = std::max(largest, row_largest);
        }
    }
    return largest;
}

// The change of every cell scaled so that the largest is 255: diff / largest x 255 in single precision,
// the division first, truncated.
Gray8Grid change_levels(const Heightmap16& before, const Heightmap16& after, int largest) {
    Gray8Grid levels(before.rows(), before.cols());
    const float scale = static_cast<float>(largest);
    const std::uint16_t* b = before.data();
    const std::uint16_t* a = after.data();
    std::uint8_t* out = levels.data();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(levels.size());
#pragma omp parallel for simd schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const float diff = static_cast<float>(std::abs(int(a[i]) - int(b[i])));
        out[i] = static_cast<std::uint8_t>(diff / scale * 255.0f);
    }
    return levels;
}

// For n cells of a row: the grey level of the value times the strength clipped to [0, 1] (in the
// grid's precision), and whether that is land (above ISLAND_BASE; the clip cannot move a value across
// it, so the test is made on the product). Returns the number of land cells. Three simple loops, so
// that each vectorises.
template <class T>
QUARLEN_INLINE int grey_and_land(const T* __restrict g, int n, T strength, std::uint8_t* __restrict grey,
                                 std::uint8_t* __restrict land) {
    const T land_above = static_cast<T>(ISLAND_BASE);
    for (int c = 0; c < n; ++c) grey[c] = cell::gray_level(cell::clip_unit(g[c] * strength));
    for (int c = 0; c < n; ++c) land[c] = g[c] * strength > land_above;
    int land_cells = 0;
    for (int c = 0; c < n; ++c) land_cells += land[c];
    return land_cells;
}

template <class T>
PreviewImage strength_preview(const Grid<T>& grid, int strength_pct, double beach_width_pct) {
    const int rows = grid.rows(), cols = grid.cols();
    PreviewImage image(cols, rows, 3);
    BoolMask land = BoolMask::uninitialized(rows, cols);  // every cell is marked
    const T strength = static_cast<T>(strength_pct / 100.0);
    std::int64_t water = 0;
#pragma omp parallel reduction(+ : water)
    {
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(cols));
#pragma omp for schedule(static)
        for (int r = 0; r < rows; ++r) {
            const int land_cells =
                simd_dispatch<grey_and_land<T>>(grid.row(r), cols, strength, grey.data(), land.row(r));
            put_grey_row(grey.data(), cols, image.pixel(0, r));
            water += cols - land_cells;
        }
    }
    // Without a water cell there is no coast to measure from, so there is no beach zone.
    if (water == 0) return image;
    const double reach = beach_reach(beach_width_pct, rows);
    distances_below_by_rows(land, reach, [&](int r, const double* d) {
        const std::uint8_t* is_land = land.row(r);
        std::uint8_t* px = image.pixel(0, r);
        for (int c = 0; c < cols; ++c) {
            if (!is_land[c] || !(d[c] < reach)) continue;
            px[3 * c] = 255;
            px[3 * c + 1] = 0;
            px[3 * c + 2] = 0;
        }
    });
    return image;
}

}  // namespace

int comparison_strip_height(int rows) { return std::max(32, rows / 6); }

PreviewImage to_preview_rgb(const Heightmap16& arr16) {
    PreviewImage image(arr16.cols(), arr16.rows(), 3);
#pragma omp parallel
    {
        std::vector<std::uint8_t> levels(static_cast<std::size_t>(arr16.cols()));
#pragma omp for schedule(static)
        for (int y = 0; y < arr16.rows(); ++y) {
            grey_levels_of(arr16.row(y), arr16.cols(), levels.data());
            put_grey_row(levels.data(), arr16.cols(), image.pixel(0, y));
        }
    }
    return image;
}

PreviewImage _build_comparison_preview(const Heightmap16& before16, const Heightmap16& after16) {
    if (!before16.same_shape(after16)) throw std::invalid_argument("the maps to compare differ in size");
    const int w = before16.cols(), h = before16.rows();
    const int strip_height = comparison_strip_height(h);
    PreviewImage image(2 * w, h + strip_height, 3);

    const int largest = paste_halves(image, before16, after16);
    if (largest > 0) {
        const Gray8Grid strip = resize_lanczos(change_levels(before16, after16, largest), 2 * w, strip_height);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < strip_height; ++y) {
            const std::uint8_t* level = strip.row(y);
            std::uint8_t* p = image.pixel(0, h + y);
            for (int x = 0; x < 2 * w; ++x) p[3 * x] = level[x];
        }
    }

    draw_labels(image, {{"Before", 8, 8}, {"After", w + 8, 8}, {"Change (red intensity)", 8, h + 4}});
    return image;
}

void draw_labels(PreviewImage& image, const std::vector<Label>& labels) {
    try {
        for (const Label& label : labels) draw_text(image, label.x, label.y, label.text, WHITE);
    } catch (const std::exception&) {
        // Labels are decoration: the image keeps those drawn so far.
    }
}

PreviewImage build_strength_preview(const FloatGrid& grid, int strength_pct, double beach_width_pct) {
    return strength_preview(grid, strength_pct, beach_width_pct);
}

PreviewImage build_strength_preview(const DoubleGrid& grid, int strength_pct, double beach_width_pct) {
    return strength_preview(grid, strength_pct, beach_width_pct);
}

}  // namespace quarlen::fix
