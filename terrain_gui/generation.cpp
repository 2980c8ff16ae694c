#include "terrain_gui/generation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/blur.h"
#include "core/conversions.h"
#include "core/distance.h"
#include "core/grid_region.h"
#include "core/parallel.h"
#include "core/process_memory.h"
#include "core/simd.h"

namespace quarlen::generation {
namespace {

constexpr float PEAK_THRESHOLD = 0.85f;   // cells above this get the peak blur's value
constexpr double NOISE_BLUR_SIGMA = 3.0;  // blur of the fine noise field
constexpr float MAX_RAW_HEIGHT = 65535.0f;

// v clipped to [lo, hi], by value so that the loops using it vectorise (std::clamp returns a reference).
QUARLEN_INLINE float clip(float v, float lo, float hi) {
    const float low = v < lo ? lo : v;
    return low > hi ? hi : low;
}

struct Cone {
    int cx;
    int cy;
    int radius;
    double height;
};

// The largest w >= 0 with w * w < limit (limit >= 1): the half-width of a disc's chord.
int chord_half_width(long long limit) {
    long long w = static_cast<long long>(std::sqrt(static_cast<double>(limit - 1)));
    while (w * w >= limit) --w;
    while ((w + 1) * (w + 1) < limit) ++w;
    return static_cast<int>(w);
}

// The loops below run through simd_dispatch, in a build for each instruction set. None of these
// targets enables FMA, so every build rounds exactly as the baseline does.

// terms[dx] = (1 - dist / radius) * height with dist = sqrt(dx^2 + dy^2), for dx = 0 ... w. (The build
// sets -fno-math-errno for this file: without it the square root keeps this loop scalar.)
QUARLEN_INLINE void cone_terms(double* __restrict terms, int w, double dy2, double radius, double height) {
    for (int dx = 0; dx <= w; ++dx) {
        const double dist = std::sqrt(static_cast<double>(dx) * dx + dy2);
        terms[dx] = (1.0 - dist / radius) * height;
    }
}

// dst[i] = src[count - 1 - i].
QUARLEN_INLINE void copy_reversed(double* __restrict dst, const double* __restrict src, int count) {
    for (int i = 0; i < count; ++i) dst[i] = src[count - 1 - i];
}

// cells[i] += terms[i], the sum in double precision rounded to single.
QUARLEN_INLINE void add_terms(float* __restrict cells, const double* __restrict terms, int count) {
    for (int i = 0; i < count; ++i) cells[i] = static_cast<float>(static_cast<double>(cells[i]) + terms[i]);
}

// Clips each raw height to [0, 65535] and divides it by 65535. Dividing first and clipping to [0, 1]
// gives the same bits (the division is monotone and exact at both ends) and lets the loop vectorise.
QUARLEN_INLINE void normalise_raw_heights(float* __restrict cells, int count) {
    for (int i = 0; i < count; ++i) cells[i] = clip(cells[i] / MAX_RAW_HEIGHT, 0.0f, 1.0f);
}

// Adds the cone's cells on row y to `row` (cols cells), with the kernels built for `level`. The cone is
// symmetric about its centre column, so its terms are computed for dx = 0 ... w only and mirrored:
// chord[w + dx] = chord[w - dx].
void add_cone_to_row(SimdLevel level, float* row, int cols, int y, const Cone& cone, std::vector<double>& chord) {
    const long long dy = y - cone.cy;
    const long long r = cone.radius;
    if (dy <= -r || dy >= r) return;
    const int w = chord_half_width(r * r - dy * dy);  // dist < r exactly when |dx| <= w
    chord.resize(2 * static_cast<std::size_t>(w) + 1);
    simd_dispatch_at<cone_terms>(level, chord.data() + w, w, static_cast<double>(dy * dy),
                                 static_cast<double>(cone.radius), cone.height);
    simd_dispatch_at<copy_reversed>(level, chord.data(), chord.data() + w + 1, w);
    const int first = std::max(cone.cx - w, 0), last = std::min(cone.cx + w, cols - 1);
    if (first <= last)
        simd_dispatch_at<add_terms>(level, row + first, chord.data() + (first - (cone.cx - w)), last - first + 1);
}

// Adds every cone, in order, to the raw accumulation grid, then clips each cell to [0, 65535] and
// divides it by 65535. Rows are independent and each row receives the cones in the drawn order, so
// the sums are the same as stamping one cone after another over the whole grid.
void stamp_and_normalise(FloatGrid& grid, const std::vector<Cone>& cones) {
    const int rows = grid.rows(), cols = grid.cols();
    const SimdLevel level = simd_level();
    PerThread<std::vector<double>> chords;
    // A row costs a pass over its cells and, for each cone, a test and the add along its chord.
    const double row_work = WORK_PER_CELL * cols * (1.0 + 0.1 * double(cones.size()));
    parallel_for(rows, row_work, [&](std::ptrdiff_t y0, std::ptrdiff_t y1) {
        std::vector<double>& chord = chords.local();
        for (int y = static_cast<int>(y0); y < y1; ++y) {
            float* row = grid.row(y);
            for (const Cone& cone : cones) add_cone_to_row(level, row, cols, y, cone, chord);
            // The division applies only when the grid's largest value is above 0; an all-zero grid
            // divides to itself, so it needs no separate test.
            simd_dispatch_at<normalise_raw_heights>(level, row, cols);
        }
    });
}

int draw_centre(Rng& rng, int radius, int extent) {
    return static_cast<int>(rng.random_int(MIN_BORDER + radius, extent - MIN_BORDER - radius));
}

void check_room(int radius, int size) {
    if (size - 2 * (MIN_BORDER + radius) < 0)
        throw std::invalid_argument("a " + std::to_string(size) + "-cell grid has no room for a feature of radius " +
                                    std::to_string(radius));
}

void send(const LogFn& log, const std::string& line) {
    if (log) log(line);
}

// Clips a[0 ... n) to [0, 1] and marks the cells above the peak threshold; returns how many there are.
QUARLEN_INLINE std::ptrdiff_t clip_unit_mark_peaks(float* __restrict a, std::uint8_t* __restrict peak,
                                                   std::ptrdiff_t n) {
    std::ptrdiff_t peaks = 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const float value = a[i];
        peak[i] = value > PEAK_THRESHOLD;  // the clip does not move a value across the threshold
        peaks += peak[i];
        a[i] = clip(value, 0.0f, 1.0f);
    }
    return peaks;
}

// land[i] = a[i] > ISLAND_BASE (at single precision); returns the number of land cells.
QUARLEN_INLINE std::ptrdiff_t mark_land_cells(const float* __restrict a, std::uint8_t* __restrict land,
                                              std::ptrdiff_t n) {
    const float base = static_cast<float>(ISLAND_BASE);
    std::ptrdiff_t land_cells = 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const bool is_land = a[i] > base;
        land[i] = is_land;
        land_cells += is_land;
    }
    return land_cells;
}

// a[i] = clip(a[i] + noise[i], 0, 1), the sum in double precision rounded to single, and marks land
// as mark_land_cells does; returns the number of land cells.
QUARLEN_INLINE std::ptrdiff_t add_noise_clip_mark(float* __restrict a, const double* __restrict noise,
                                                  std::uint8_t* __restrict land, std::ptrdiff_t n) {
    const float base = static_cast<float>(ISLAND_BASE);
    std::ptrdiff_t land_cells = 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const float sum = static_cast<float>(static_cast<double>(a[i]) + noise[i]);
        const bool is_land = sum > base;  // the clip below does not move a value across the threshold
        a[i] = clip(sum, 0.0f, 1.0f);
        land[i] = is_land;
        land_cells += is_land;
    }
    return land_cells;
}

// Clips arr to [0, 1] in place and marks the cells above the peak threshold; true when there is one.
bool clip_unit_and_mark_peaks(FloatGrid& arr, BoolMask& peaks) {
    float* a = arr.data();
    std::uint8_t* p = peaks.data();
    return sum_over_blocks(static_cast<std::ptrdiff_t>(arr.size()), [&](std::ptrdiff_t begin, std::ptrdiff_t count) {
               return simd_dispatch<clip_unit_mark_peaks>(a + begin, p + begin, count);
           }) > 0;
}

// Replaces every peak cell by its value in a PEAK_SMOOTH_SIGMA blur of arr. The blur is needed only
// there, so it runs only around the peaks; the values are those of blurring the whole grid.
void soften_peaks(FloatGrid& arr, const BoolMask& peaks) {
    visit_blurred_at(arr, PEAK_SMOOTH_SIGMA, peaks, [&](int r, int c, float smoothed) { arr(r, c) = smoothed; });
}

// uniform_noise scaled to [0, NOISE_SCALE) and blurred, all in double precision.
DoubleGrid fine_noise(Rng& rng, int rows, int cols) {
    return blur_gaussian_uniform_noise(rng, rows, cols, NOISE_SCALE, NOISE_BLUR_SIGMA);
}

struct LandCensus {
    bool any_land = false;
    bool any_water = false;
};

LandCensus census_of(std::ptrdiff_t land_cells, std::size_t cells) {
    return {land_cells > 0, land_cells < static_cast<std::ptrdiff_t>(cells)};
}

// Marks land (arr > ISLAND_BASE, at single precision) and says whether there is land and water.
LandCensus mark_land(const FloatGrid& arr, BoolMask& land) {
    const float* a = arr.data();
    std::uint8_t* m = land.data();
    const std::ptrdiff_t land_cells =
        sum_over_blocks(static_cast<std::ptrdiff_t>(arr.size()), [&](std::ptrdiff_t begin, std::ptrdiff_t count) {
            return simd_dispatch<mark_land_cells>(a + begin, m + begin, count);
        });
    return census_of(land_cells, arr.size());
}

// Adds the noise field to arr in double precision, rounds to single, clips to [0, 1] and marks land.
LandCensus add_noise_clip_and_mark_land(FloatGrid& arr, const DoubleGrid& noise, BoolMask& land) {
    float* a = arr.data();
    const double* z = noise.data();
    std::uint8_t* m = land.data();
    const std::ptrdiff_t land_cells =
        sum_over_blocks(static_cast<std::ptrdiff_t>(arr.size()), [&](std::ptrdiff_t begin, std::ptrdiff_t count) {
            return simd_dispatch<add_noise_clip_mark>(a + begin, z + begin, m + begin, count);
        });
    return census_of(land_cells, arr.size());
}

// The easing factor of a cell at `dist` from the water: 0.5 * (1 - cos(pi * t)) with
// t = dist / beach_px, all in single precision.
float ease_factor(double dist, float beach_px) {
    const float t = static_cast<float>(dist) / beach_px;
    return 0.5f * (1.0f - std::cos(std::numbers::pi_v<float> * t));
}

// Easing factors by squared distance. An exact distance between cell centres is the square root of a
// whole number k of squared cells, and a beach cell has k <= beach_px^2, so the map needs at most that
// many cosines however many cells its beaches hold. A distance that is not such a root is computed
// directly, so the factors are always those of ease_factor.
class EaseTable {
public:
    explicit EaseTable(int beach_px) : beach_px_(static_cast<float>(beach_px)) {
        const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(beach_px) * beach_px + 1;
        root_.resize(static_cast<std::size_t>(size));
        factor_.resize(static_cast<std::size_t>(size));
        // A square root and a cosine: some tens of plain per-cell passes for each entry.
        parallel_for(size, 30 * WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
            for (std::ptrdiff_t k = begin; k < end; ++k) {
                root_[k] = std::sqrt(static_cast<double>(k));
                factor_[k] = ease_factor(root_[k], beach_px_);
            }
        });
    }
    // Worth building when the grid has several times more cells than the table has entries.
    static bool pays_off(int beach_px, std::size_t cells) {
        const double entries = (static_cast<double>(beach_px) + 1.0) * (static_cast<double>(beach_px) + 1.0);
        return entries * 4.0 <= static_cast<double>(cells);
    }
    float factor(double dist) const {
        const double k = std::nearbyint(dist * dist);
        if (k < static_cast<double>(root_.size())) {
            const std::size_t i = static_cast<std::size_t>(k);
            if (root_[i] == dist) return factor_[i];
        }
        return ease_factor(dist, beach_px_);
    }

private:
    float beach_px_;
    std::vector<double> root_;
    std::vector<float> factor_;
};

// arr = base + (arr - base) * factor(dist) for every land cell with 0 < dist <= beach_px. The
// distances come row by row as the transform finishes them (from several threads), exact up to
// beach_px; the land mask is read first so that the distances of water cells are never looked at.
template <class Factor>
void ease_within_beach(FloatGrid& arr, const BoolMask& land, int beach_px, const Factor& factor) {
    const float base = static_cast<float>(ISLAND_BASE);
    const double limit = beach_px;
    const int cols = arr.cols();
    // Distances up to and including beach_px are exact; the rest are reported as beyond it.
    const double exact_below = std::nextafter(limit, std::numeric_limits<double>::infinity());
    distances_below_by_rows(land, exact_below, [&](int r, const double* d) {
        float* a = arr.row(r);
        const std::uint8_t* m = land.row(r);
        for (int c = 0; c < cols; ++c) {
            if (!m[c] || !(d[c] > 0.0 && d[c] <= limit)) continue;  // water, or land beyond the beach
            a[c] = base + (a[c] - base) * factor(d[c]);
        }
    });
}

// The easing of ease_beaches, with the land mask already made.
void ease_marked_land(FloatGrid& arr, const BoolMask& land, LandCensus census, int beach_px) {
    // Without water there is no distance to measure, and without land nothing to ease: every cell
    // keeps its value.
    if (!census.any_land || !census.any_water) return;
    if (EaseTable::pays_off(beach_px, arr.size())) {
        const EaseTable table(beach_px);
        ease_within_beach(arr, land, beach_px, [&](double d) { return table.factor(d); });
    } else {
        const float width = static_cast<float>(beach_px);
        ease_within_beach(arr, land, beach_px, [&](double d) { return ease_factor(d, width); });
    }
}

}  // namespace

void add_cone(FloatGrid& grid, int cx, int cy, int radius, double height) {
    if (radius <= 0) return;
    const Cone cone{cx, cy, radius, height};
    std::vector<double> chord;
    const int first = std::max(cy - radius + 1, 0);
    const int last = std::min(cy + radius - 1, grid.rows() - 1);
    const SimdLevel level = simd_level();
    for (int y = first; y <= last; ++y) add_cone_to_row(level, grid.row(y), grid.cols(), y, cone, chord);
}

FloatGrid place_features(int island_count, int mountain_count, Rng& rng, const LogFn& log, int size) {
    const int width = size, height = size;
    std::vector<Cone> cones;
    std::vector<std::string> lines;
    const int islands = std::max(1, island_count);
    for (int i = 0; i < islands; ++i) {
        const int r = static_cast<int>(rng.random_int(ISLAND_MIN_RADIUS, ISLAND_MAX_RADIUS));
        check_room(r, size);
        const int cx = draw_centre(rng, r, width);
        const int cy = draw_centre(rng, r, height);
        cones.push_back({cx, cy, r, ISLAND_HEIGHT});
        lines.push_back("Island " + std::to_string(i + 1) + " added (r=" + std::to_string(r) + ")");
    }
    const int mountains = std::max(0, mountain_count);
    for (int i = 0; i < mountains; ++i) {
        const int r = static_cast<int>(rng.random_int(MOUNTAIN_MIN_RADIUS, MOUNTAIN_MAX_RADIUS));
        check_room(r, size);
        const int cx = draw_centre(rng, r, width);
        const int cy = draw_centre(rng, r, height);
        const int h = static_cast<int>(rng.random_int(MOUNTAIN_MIN_HEIGHT, MOUNTAIN_MAX_HEIGHT));
        cones.push_back({cx, cy, r, static_cast<double>(h)});
        lines.push_back("Mountain " + std::to_string(i + 1) + " added (h=" + std::to_string(h) + ")");
    }
    FloatGrid grid(height, width, 0.0f);
    stamp_and_normalise(grid, cones);
    for (const std::string& line : lines) send(log, line);
    return grid;
}

int beach_px_for(int beach_width, int rows, int cols) {
    const double fraction = beach_width / 100.0;
    return std::max(1, static_cast<int>(fraction * std::min(rows, cols)));
}

void ease_beaches(FloatGrid& arr, int beach_px) {
    BoolMask land = BoolMask::uninitialized(arr.rows(), arr.cols());  // every cell is marked
    const LandCensus census = mark_land(arr, land);
    ease_marked_land(arr, land, census, beach_px);
}

void clear_border(FloatGrid& arr) {
    const int rows = arr.rows(), cols = arr.cols();
    const int band = OUTER_BORDER_PX;
    for (int y = 0; y < rows; ++y) {
        float* row = arr.row(y);
        if (y < band || y >= rows - band) {
            std::fill(row, row + cols, 0.0f);
            continue;
        }
        std::fill(row, row + std::min(band, cols), 0.0f);
        std::fill(row + std::max(cols - band, 0), row + cols, 0.0f);
    }
}

Heightmap16 _internal_fix_and_smooth(FloatGrid normalized, int beach_width, Rng& rng, const LogFn& log) {
    send(log, "Smoothing terrain...");
    const int rows = normalized.rows(), cols = normalized.cols();
    FloatGrid arr = blur_gaussian(std::move(normalized), ISLAND_SMOOTHNESS);  // blurred where it lies
    {
        BoolMask peaks = BoolMask::uninitialized(rows, cols);  // every cell is marked
        if (clip_unit_and_mark_peaks(arr, peaks)) soften_peaks(arr, peaks);
    }
    BoolMask land = BoolMask::uninitialized(rows, cols);  // every cell is marked
    // The noise field lives only while it is added: the distance field of the easing reuses its storage.
    const LandCensus census = add_noise_clip_and_mark_land(arr, fine_noise(rng, rows, cols), land);
    ease_marked_land(arr, land, census, beach_px_for(beach_width, rows, cols));
    clear_border(arr);
    return quantize16_trunc(arr);
}

Heightmap16 generate_heightmap(const GenerationSettings& settings, Rng& rng, const LogFn& log) {
    return _internal_fix_and_smooth(place_features(settings.island_nodes, settings.num_mountains, rng, log),
                                    settings.beach_width, rng, log);
}

void reserve_generation_storage(int size) {
    // The most a generation holds at once: the smoothed grid (blurred where it was placed) beside the
    // noise (which the distance field then reuses) and a land or peak mask; then the map beside the
    // smoothed grid, and its preview: the normalised grid and the picture's three bytes a cell. The
    // map takes the second single-precision block, the normalised grid the smoothed grid's once it is
    // gone; the picture needs its own.
    const std::size_t cells = std::size_t(size) * std::size_t(size);
    reserve_grid_storage({cells * sizeof(float), cells * sizeof(float), cells * sizeof(double), cells, cells * 3});
}

PreviewImage generation_preview(const Heightmap16& map) { return grey_preview(normalize16(map)); }

}  // namespace quarlen::generation
