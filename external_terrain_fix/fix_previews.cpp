/*
 * Draws the fix window's pictures as three-byte RGB images and turns a picture pixel back into a
 * map height. build_preview visits its input and goes either to a strength preview (one map
 * scaled, with its beach zone in red) or to a comparison (both maps side by side over a red change
 * strip), each in grey or as relief. In both, the base picture is drawn first and red paint or
 * labels go over it. The beach zone uses the same land threshold and reach as the fix pipeline, so
 * it shows where the ramp would act on the same values. Rows are filled in parallel, with scratch
 * buffers kept per thread.
 */
#include "external_terrain_fix/fix_previews.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/conversions.h"
#include "core/distance.h"
#include "core/parallel.h"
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
    // The table is built on the first call; the language makes that initialisation safe when
    // several threads arrive together, and afterwards it is only read. Running each level through
    // normalize16 and to_gray8 makes a lookup equal to the conversion itself, rounding included.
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
    // Each round reads 16 levels and writes 48 bytes. Pixels straddle the vectors: level 5 fills
    // the last byte of the first vector and the first two of the second, level 10 the last two of
    // the second and the first of the third. With n = 20, one round covers pixels 0 to 15 and the
    // loop below does the last four, so nothing is read or written past the row.
    for (; x + 16 <= n; x += 16) {
        Bytes g;
        // Copying through memcpy allows rows that start at an unaligned address, which a direct
        // vector load would not.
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
    // The reference is taken once per row, so the check for whether the static table exists stays
    // out of the pixel loop.
    const auto& grey = grey_of_level();
    for (int x = 0; x < n; ++x) levels[x] = grey[samples[x]];
}

// Grey renderings of `before` and `after` side by side in the top rows of `image`; returns the largest
// change between them.
int paste_halves(PreviewImage& image, const Heightmap16& before, const Heightmap16& after) {
    const int w = before.cols();
    PerThread<std::vector<std::uint8_t>> per_thread(static_cast<std::size_t>(w));
    // One pass both draws the halves and finds the largest change, so the grey comparison needs no
    // second walk over the maps. Bands may finish in a different order, which does not matter to a
    // maximum.
    return parallel_reduce(
        before.rows(), 6 * WORK_PER_CELL * w, 0,
        [&](std::ptrdiff_t y0, std::ptrdiff_t y1) {
            std::vector<std::uint8_t>& levels = per_thread.local();
            int largest = 0;
            for (int y = static_cast<int>(y0); y < y1; ++y) {
                const std::uint16_t* b = before.row(y);
                const std::uint16_t* a = after.row(y);
                grey_levels_of(b, w, levels.data());
                // The row must be written out before the next call, because the same scratch
                // buffer is then refilled with the levels of the other map.
                put_grey_row(levels.data(), w, image.pixel(0, y));
                grey_levels_of(a, w, levels.data());
                put_grey_row(levels.data(), w, image.pixel(w, y));
                int row_largest = 0;
                for (int x = 0; x < w; ++x) row_largest = std::max(row_largest, std::abs(int(a[x]) - int(b[x])));
                largest = std::max(largest, row_largest);
            }
            return largest;
        },
        [](int a, int b) { return std::max(a, b); });
}

// The change of every cell scaled so that the largest is 255: diff / largest x 255 in single precision,
// the division first, truncated.
Gray8Grid change_levels(const Heightmap16& before, const Heightmap16& after, int largest) {
    // `largest` must be above zero, since it is the divisor; finish_comparison calls this only
    // then. It must also be the true maximum, or the result would not fit in a byte. With largest
    // = 200, a change of 50 gives 0.25 x 255 = 63.75, stored as 63, and a change of 200 gives
    // exactly 255 because the division comes first and yields 1.
    Gray8Grid levels(before.rows(), before.cols());
    const float scale = static_cast<float>(largest);
    const std::uint16_t* b = before.data();
    const std::uint16_t* a = after.data();
    std::uint8_t* out = levels.data();
    parallel_for(static_cast<std::ptrdiff_t>(levels.size()), WORK_PER_CELL,
                 [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
#pragma omp simd
                     for (std::ptrdiff_t i = begin; i < end; ++i) {
                         const float diff = static_cast<float>(std::abs(int(a[i]) - int(b[i])));
                         out[i] = static_cast<std::uint8_t>(diff / scale * 255.0f);
                     }
                 });
    return levels;
}

// For n cells of a row: the grey level of the value times the strength clipped to [0, 1] (in the
// grid's precision), and whether that is land (above ISLAND_BASE; the clip cannot move a value across
// it, so the test is made on the product). Returns the number of land cells. Three simple loops, so
// that each vectorises.
template <class T>
QUARLEN_INLINE int grey_and_land(const T* __restrict g, int n, T strength, std::uint8_t* __restrict grey,
                                 std::uint8_t* __restrict land) {
    // The threshold is rounded to the grid's own type, so a single-precision grid is tested as in
    // the fix pipeline. The comparison is strict: a cell exactly at the base counts as water.
    const T land_above = static_cast<T>(ISLAND_BASE);
    // At a strength of 150 %, a value of 0.8 becomes 1.2 and is clipped to 1, so it is drawn at
    // the top grey level instead of overflowing the byte.
    for (int c = 0; c < n; ++c) grey[c] = cell::gray_level(cell::clip_unit(g[c] * strength));
    for (int c = 0; c < n; ++c) land[c] = g[c] * strength > land_above;
    int land_cells = 0;
    for (int c = 0; c < n; ++c) land_cells += land[c];
    return land_cells;
}

// Paints every land cell closer to water than the beach reach (255, 0, 0) in `image`, a picture of
// the land mask's size. Without a water cell there is no coast to measure from, so no beach zone.
void paint_beach_zone(PreviewImage& image, const BoolMask& land, std::int64_t water, double beach_width_pct) {
    if (water == 0) return;
    // The reach depends on the number of rows, not columns: 5 % of 1000 rows is 50 cells, unless
    // the minimum reach is larger. A land cell exactly 50 cells from water is then left unpainted.
    const double reach = beach_reach(beach_width_pct, land.rows());
    const int cols = land.cols();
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
}

// The land test of one row of strength-scaled cells; returns the number of land cells.
template <class T>
std::uint32_t mark_land(const T* scaled, int cols, std::uint8_t* is_land) {
    const T land_above = static_cast<T>(ISLAND_BASE);
    std::uint32_t row_land = 0;
    for (int c = 0; c < cols; ++c) {
        is_land[c] = scaled[c] > land_above;
        row_land += is_land[c];
    }
    return row_land;
}

// Shared by the single and double precision grids; the strength is converted to the grid's type so
// that the products stay in that precision. The first pass draws the grey rows, fills the land
// mask and counts the water. The beach zone has to wait for the complete mask, because the nearest
// water of a cell may lie in a row another thread handles.
template <class T>
PreviewImage strength_preview(const Grid<T>& grid, int strength_pct, double beach_width_pct) {
    const int rows = grid.rows(), cols = grid.cols();
    PreviewImage image(cols, rows, 3);
    BoolMask land = BoolMask::uninitialized(rows, cols);  // every cell is marked
    const T strength = static_cast<T>(strength_pct / 100.0);
    PerThread<std::vector<std::uint8_t>> per_thread(static_cast<std::size_t>(cols));
    const std::int64_t water = parallel_reduce(
        rows, 3 * WORK_PER_CELL * cols, std::int64_t(0),
        [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
            std::vector<std::uint8_t>& grey = per_thread.local();
            std::int64_t piece_water = 0;
            for (int r = static_cast<int>(r0); r < r1; ++r) {
                const int land_cells =
                    simd_dispatch<grey_and_land<T>>(grid.row(r), cols, strength, grey.data(), land.row(r));
                put_grey_row(grey.data(), cols, image.pixel(0, r));
                // The kernel counts land, so water is the remainder: 1000 columns with 640 land
                // cells add 360. Only whether the total is zero matters to paint_beach_zone.
                piece_water += cols - land_cells;
            }
            return piece_water;
        },
        [](std::int64_t a, std::int64_t b) { return a + b; });
    paint_beach_zone(image, land, water, beach_width_pct);
    return image;
}

// The same scaling and beach zone over the relief of the scaled grid.
template <class T>
PreviewImage relief_strength_preview(const Grid<T>& grid, int strength_pct, double beach_width_pct,
                                     const render::ReliefOptions& options) {
    const int rows = grid.rows(), cols = grid.cols();
    // The relief renderer takes 16-bit heights, so the scaled values are quantised for it, while
    // the land mask is made from the unquantised ones.
    Heightmap16 scaled16(rows, cols);
    BoolMask land(rows, cols);
    const T strength = static_cast<T>(strength_pct / 100.0);
    PerThread<std::vector<T>> per_thread(static_cast<std::size_t>(cols));
    const std::int64_t water = parallel_reduce(
        rows, 3 * WORK_PER_CELL * cols, std::int64_t(0),
        [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
            T* scaled = per_thread.local().data();
            std::int64_t piece_water = 0;
            for (int r = static_cast<int>(r0); r < r1; ++r) {
                const T* g = grid.row(r);
                std::uint16_t* heights = scaled16.row(r);
                // The clipped row is kept in the thread's buffer because two steps read it: the
                // quantising, which needs values within [0, 1], and the land test.
                for (int c = 0; c < cols; ++c) scaled[c] = cell::clip_unit(g[c] * strength);
                for (int c = 0; c < cols; ++c) heights[c] = cell::quantized_trunc(scaled[c]);
                // Testing the values before quantising matters at the coast: truncation to a
                // 16-bit level could push a value just above the base down to it and turn land
                // into water. This way the mask agrees with that of the grey preview.
                piece_water += cols - static_cast<std::int64_t>(mark_land(scaled, cols, land.row(r)));
            }
            return piece_water;
        },
        [](std::int64_t a, std::int64_t b) { return a + b; });
    // The relief has to be complete before the beach zone is painted, since the red replaces its
    // shading.
    PreviewImage image = render::render_relief(scaled16, options);
    paint_beach_zone(image, land, water, beach_width_pct);
    return image;
}

// The red change strip under the halves and the three labels: the end of either comparison image.
void finish_comparison(PreviewImage& image, const Heightmap16& before16, const Heightmap16& after16, int largest) {
    // Expects an image 2w wide and h plus the strip height tall, with the halves already in its
    // top h rows. Maps of 512 x 600 cells, for example, give an image of 1024 x 700 with the strip
    // in rows 600 to 699.
    const int w = before16.cols(), h = before16.rows();
    const int strip_height = comparison_strip_height(h);
    // Equal maps have a largest change of 0; skipping the strip then avoids a division by zero in
    // change_levels and leaves those rows as the image was created.
    if (largest > 0) {
        // The change map of the whole terrain is stretched to twice its width and squeezed to the
        // strip's height, so strip column x stands for map column x / 2 and not for the cell drawn
        // directly above it.
        const Gray8Grid strip = resize_lanczos(change_levels(before16, after16, largest), 2 * w, strip_height);
        parallel_for(strip_height, WORK_PER_CELL * 2 * w, [&](std::ptrdiff_t y0, std::ptrdiff_t y1) {
            for (int y = static_cast<int>(y0); y < y1; ++y) {
                const std::uint8_t* level = strip.row(y);
                std::uint8_t* p = image.pixel(0, h + y);
                // Only the red byte is written; green and blue keep the values the image was
                // created with.
                for (int x = 0; x < 2 * w; ++x) p[3 * x] = level[x];
            }
        });
    }
    // The labels come last because the third one lies inside the strip, 4 pixels below its top,
    // and would otherwise be overwritten.
    const int scale = comparison_label_scale(h);
    draw_labels(image,
                {{"Before", 8, 8, scale}, {"After", w + 8, 8, scale}, {"Change (red intensity)", 8, h + 4, scale}});
}

// Gives the relief comparison the number that paste_halves finds while drawing the grey one. It is
// taken from the 16-bit maps and not from the shaded pictures, so both comparisons get the same
// strip. Both maps must have the same shape, as one index runs over both.
int largest_change(const Heightmap16& before, const Heightmap16& after) {
    const std::uint16_t* b = before.data();
    const std::uint16_t* a = after.data();
    return parallel_reduce(
        static_cast<std::ptrdiff_t>(before.size()), WORK_PER_CELL, 0,
        [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
            int largest = 0;
#pragma omp simd reduction(max : largest)
            for (std::ptrdiff_t i = begin; i < end; ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
            return largest;
        },
        [](int x, int y) { return std::max(x, y); });
}

// Copies `half` (w x h) into `image` with its top-left corner at column x0.
void paste_half(PreviewImage& image, const PreviewImage& half, int x0) {
    // The half must fit in the image from column x0 on, and the copy relies on three bytes per
    // pixel in both. Rows are copied one by one because the image is wider than the half.
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(half.width);
    parallel_for(half.height, WORK_PER_CELL * half.width, [&](std::ptrdiff_t y0, std::ptrdiff_t y1) {
        for (int y = static_cast<int>(y0); y < y1; ++y) std::memcpy(image.pixel(x0, y), half.pixel(0, y), row_bytes);
    });
}

}  // namespace

// A sixth of the map's height but at least 32 rows, which leaves room for the strip's label: 96
// rows give 32, 600 rows give 100. The image size and finish_comparison both depend on this value,
// so they must go on taking it from here.
int comparison_strip_height(int rows) { return std::max(32, rows / 6); }

// Integer division makes the text grow in whole steps: scale 1 up to 499 rows, 2 from 500, 4 at
// 1000.
int comparison_label_scale(int rows) { return std::max(1, rows / 250); }

// Uses the same level table as the grey comparison, so a map has the same shades in both pictures.
PreviewImage to_preview_rgb(const Heightmap16& arr16) {
    PreviewImage image(arr16.cols(), arr16.rows(), 3);
    PerThread<std::vector<std::uint8_t>> per_thread(static_cast<std::size_t>(arr16.cols()));
    parallel_for(arr16.rows(), 2 * WORK_PER_CELL * arr16.cols(), [&](std::ptrdiff_t y0, std::ptrdiff_t y1) {
        std::vector<std::uint8_t>& levels = per_thread.local();
        for (int y = static_cast<int>(y0); y < y1; ++y) {
            grey_levels_of(arr16.row(y), arr16.cols(), levels.data());
            put_grey_row(levels.data(), arr16.cols(), image.pixel(0, y));
        }
    });
    return image;
}

PreviewImage _build_comparison_preview(const Heightmap16& before16, const Heightmap16& after16) {
    // Checked before anything is drawn, since paste_halves walks the second map with the rows and
    // columns of the first.
    if (!before16.same_shape(after16)) throw std::invalid_argument("the maps to compare differ in size");
    const int w = before16.cols(), h = before16.rows();
    PreviewImage image(2 * w, h + comparison_strip_height(h), 3);
    const int largest = paste_halves(image, before16, after16);
    finish_comparison(image, before16, after16, largest);
    return image;
}

PreviewImage build_relief_comparison_preview(const Heightmap16& before16, const Heightmap16& after16,
                                             const render::ReliefOptions& options) {
    // The pasting and the change measurement both assume equal shapes, so a mismatch is refused
    // before the costly renderings.
    if (!before16.same_shape(after16)) throw std::invalid_argument("the maps to compare differ in size");
    const int w = before16.cols(), h = before16.rows();
    PreviewImage image(2 * w, h + comparison_strip_height(h), 3);
    paste_half(image, render::render_relief(before16, options), 0);
    paste_half(image, render::render_relief(after16, options), w);
    finish_comparison(image, before16, after16, largest_change(before16, after16));
    return image;
}

void draw_labels(PreviewImage& image, const std::vector<Label>& labels) {
    // The try block surrounds the whole loop, so the first label that throws a standard exception
    // also ends the drawing of those after it.
    try {
        for (const Label& label : labels) draw_text(image, label.x, label.y, label.text, WHITE, label.scale);
    } catch (const std::exception&) {
        // Labels are decoration: the image keeps those drawn so far.
    }
}

// This overload and the one for double grids are the entry points to the shared template, which
// stays private to this source.
PreviewImage build_strength_preview(const FloatGrid& grid, int strength_pct, double beach_width_pct) {
    return strength_preview(grid, strength_pct, beach_width_pct);
}

PreviewImage build_strength_preview(const DoubleGrid& grid, int strength_pct, double beach_width_pct) {
    return strength_preview(grid, strength_pct, beach_width_pct);
}

}  // namespace quarlen::fix

namespace quarlen::fix {

// Putting the sea level at the land threshold makes the relief's waterline agree with the land
// mask from which the beach zone is measured.
render::ReliefOptions fix_relief_options() { return {.sea_level = ISLAND_BASE}; }

PreviewImage build_relief_strength_preview(const FloatGrid& grid, int strength_pct, double beach_width_pct,
                                           const render::ReliefOptions& options) {
    return relief_strength_preview(grid, strength_pct, beach_width_pct, options);
}

PreviewImage build_relief_strength_preview(const DoubleGrid& grid, int strength_pct, double beach_width_pct,
                                           const render::ReliefOptions& options) {
    return relief_strength_preview(grid, strength_pct, beach_width_pct, options);
}

namespace {

// Visitor with one overload for each kind of preview input. A new kind added to the variant would
// not compile here until it has its own overload, whereas preview_height_at treats whatever is not
// a comparison as a strength preview and would have to be extended by hand.
struct PreviewBuilder {
    render::PreviewStyle style;

    PreviewImage operator()(const StrengthPreviewInput& input) const {
        // The grid is itself a variant, so this second visit picks the overload for its precision.
        return std::visit(
            [&](const auto& grid) {
                return style == render::PreviewStyle::relief
                           ? build_relief_strength_preview(grid, input.strength_pct, input.beach_width_pct,
                                                           fix_relief_options())
                           : build_strength_preview(grid, input.strength_pct, input.beach_width_pct);
            },
            input.grid);
    }

    PreviewImage operator()(const ComparisonInput& input) const {
        // The maps are held through pointers, so an unset one is refused here before it is
        // dereferenced.
        if (!input.before || !input.after) throw std::invalid_argument("a comparison needs both maps");
        return style == render::PreviewStyle::relief
                   ? build_relief_comparison_preview(*input.before, *input.after, fix_relief_options())
                   : _build_comparison_preview(*input.before, *input.after);
    }
};

}  // namespace

PreviewImage build_preview(const PreviewInput& input, render::PreviewStyle style) {
    return std::visit(PreviewBuilder{style}, input);
}

std::optional<HeightReadout> preview_height_at(const PreviewInput& input, const Heightmap16& current, CellIndex pixel,
                                               std::optional<MetreRange> metres) {
    // Each map is drawn one pixel per cell, at its place in the picture.
    const auto on = [&](const Heightmap16& map, const CellRect& placement) -> std::optional<HeightReadout> {
        // A pixel outside the map's rectangle gives no cell and so no reading; in a comparison
        // this covers the change strip, whose rows start at the map's height.
        const std::optional<CellIndex> cell = map_cell_at(pixel, placement);
        if (!cell) return std::nullopt;
        return read_height(map, *cell, metres);
    };
    if (const auto* comparison = std::get_if<ComparisonInput>(&input)) {
        const int rows = comparison->before->rows(), cols = comparison->before->cols();
        // The halves do not overlap, so at most one of them answers. With maps 512 columns wide, a
        // pixel in column 600 misses the first half and falls on column 88 of the second.
        if (auto before = on(*comparison->before, {0, rows, 0, cols})) return before;
        return on(*comparison->after, {0, rows, cols, 2 * cols});
    }
    // A strength preview shows the map its grid was made from: the current one, when of its shape.
    const auto& grid = std::get<StrengthPreviewInput>(input).grid;
    const int rows = std::visit([](const auto& g) { return g.rows(); }, grid);
    const int cols = std::visit([](const auto& g) { return g.cols(); }, grid);
    // The input carries only the grid, so the height is read from the current 16-bit map and is
    // the stored one, not scaled by the preview's strength. If the map has since changed size, its
    // cells no longer match the picture's pixels and there is no reading.
    if (!current.same_shape(rows, cols)) return std::nullopt;
    return on(current, {0, rows, 0, cols});
}

}  // namespace quarlen::fix
