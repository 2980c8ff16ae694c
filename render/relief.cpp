#include "render/relief.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "core/resample.h"

namespace quarlen::render {
namespace {

// Colours along a band of heights: `at` runs from 0 at the band's start to 1 at its end.
struct ColourStop {
    float at;
    float r, g, b;
};

// Water by depth below the sea level, as a fraction of the sea level: pale at the coast, deep blue
// on the sea floor.
constexpr ColourStop WATER_STOPS[] = {
    {0.00f, 132.0f, 196.0f, 230.0f},
    {0.30f, 66.0f, 136.0f, 198.0f},
    {0.70f, 38.0f, 90.0f, 160.0f},
    {1.00f, 22.0f, 56.0f, 120.0f},
};

// Land by height above the sea level, as a fraction of the way from the sea level to the top of the
// scale: a sand rim that marks the coast, greens, olive, brown, grey rock, snow from SNOW_LINE.
constexpr ColourStop LAND_STOPS[] = {
    {0.000f, 226.0f, 210.0f, 156.0f}, {0.006f, 140.0f, 182.0f, 100.0f},
    {0.070f, 78.0f, 146.0f, 70.0f},   {0.180f, 142.0f, 156.0f, 86.0f},
    {0.300f, 148.0f, 112.0f, 72.0f},  {0.480f, 124.0f, 112.0f, 104.0f},
    {0.650f, 164.0f, 160.0f, 156.0f}, {static_cast<float>(SNOW_LINE), 246.0f, 246.0f, 248.0f},
    {1.000f, 255.0f, 255.0f, 255.0f},
};

// How much of the hillshading shows under water, where the depth tint should lead.
constexpr float WATER_RELIEF = 0.4f;

// The tint of every 16-bit height for one sea level, and how strongly the shading applies to it.
class TintTable {
public:
    struct alignas(16) Entry {
        float r, g, b;
        float relief;  // 1 on land, WATER_RELIEF under water
    };

    explicit TintTable(double sea_level) : sea_level_(sea_level), entries_(65536) {
        const float sea = static_cast<float>(sea_level);
        for (int h = 0; h < 65536; ++h) {
            const float height = static_cast<float>(h) / 65535.0f;
            Entry& e = entries_[static_cast<std::size_t>(h)];
            if (height <= sea) {
                const float depth = sea > 0.0f ? (sea - height) / sea : 0.0f;
                set_colour(e, WATER_STOPS, depth);
                e.relief = WATER_RELIEF;
            } else {
                set_colour(e, LAND_STOPS, (height - sea) / (1.0f - sea));
                e.relief = 1.0f;
            }
        }
    }

    const Entry& operator[](std::uint16_t height) const { return entries_[height]; }
    double sea_level() const { return sea_level_; }

private:
    template <std::size_t N>
    static void set_colour(Entry& e, const ColourStop (&stops)[N], float at) {
        std::size_t i = 1;
        while (i + 1 < N && at > stops[i].at) ++i;
        const ColourStop& lo = stops[i - 1];
        const ColourStop& hi = stops[i];
        const float t = std::clamp((at - lo.at) / (hi.at - lo.at), 0.0f, 1.0f);
        e.r = lo.r + (hi.r - lo.r) * t;
        e.g = lo.g + (hi.g - lo.g) * t;
        e.b = lo.b + (hi.b - lo.b) * t;
    }

    double sea_level_;
    std::vector<Entry> entries_;
};

// The table for a sea level, kept from the last call: a view redraws at the same sea level again and
// again, and building the table (a megabyte) would cost as much as a quarter of the shading.
std::shared_ptr<const TintTable> tint_table_for(double sea_level) {
    static std::mutex mutex;
    static std::shared_ptr<const TintTable> last;
    std::lock_guard<std::mutex> lock(mutex);
    if (!last || last->sea_level() != sea_level) last = std::make_shared<const TintTable>(sea_level);
    return last;
}

// Light that reaches a slope facing away from the sun, as a fraction of the light on flat ground.
constexpr float AMBIENT = 0.45f;
// The most a slope facing the sun is brightened, as a multiple of the light on flat ground.
constexpr float MAX_GAIN = 1.45f;

// The sun as a unit vector in (east, north, up) and the slope scale of one 16-bit height step.
struct Lighting {
    float east = 0.0f;
    float north = 0.0f;
    float up = 1.0f;
    float gradient_scale = 0.0f;  // Horn's weighted difference of raw samples -> rise per cell
};

Lighting lighting_for(const ReliefOptions& options, int rows, int cols) {
    const double azimuth = options.sun_azimuth * std::numbers::pi / 180.0;
    const double altitude = options.sun_altitude * std::numbers::pi / 180.0;
    Lighting light;
    light.east = static_cast<float>(std::sin(azimuth) * std::cos(altitude));
    light.north = static_cast<float>(std::cos(azimuth) * std::cos(altitude));
    light.up = static_cast<float>(std::sin(altitude));
    // Heights in cells: the full scale stands FULL_SCALE_RISE x the larger side, times the exaggeration.
    // Horn's differences weigh 1 + 2 + 1 samples on each side, two cells apart: divide by 8.
    const double cells_per_step = FULL_SCALE_RISE * std::max(rows, cols) * options.exaggeration / 65535.0;
    light.gradient_scale = static_cast<float>(cells_per_step / 8.0);
    return light;
}

// The light on each cell of row y relative to flat ground: AMBIENT for slopes the sun does not reach,
// 1 on flat ground, up to MAX_GAIN on slopes facing the sun.
void shade_row(const Heightmap16& map, int y, const Lighting& light, float* shade) {
    const int cols = map.cols();
    const std::uint16_t* above = map.row(std::max(y - 1, 0));
    const std::uint16_t* here = map.row(y);
    const std::uint16_t* below = map.row(std::min(y + 1, map.rows() - 1));
    const float direct = 1.0f - AMBIENT;

    const auto shade_at = [&](int left, int x, int right) {
        // Horn: a b c / d e f / g h i around e; x grows east, rows grow south.
        const int west = above[left] + 2 * here[left] + below[left];
        const int east = above[right] + 2 * here[right] + below[right];
        const int north = above[left] + 2 * above[x] + above[right];
        const int south = below[left] + 2 * below[x] + below[right];
        const float dz_east = static_cast<float>(east - west) * light.gradient_scale;
        const float dz_north = static_cast<float>(north - south) * light.gradient_scale;
        // The surface normal is (-dz_east, -dz_north, 1) before normalising.
        const float facing = light.up - dz_east * light.east - dz_north * light.north;
        // The light on the slope over the light on flat ground; exactly 1 where the ground is flat.
        const float lit =
            std::max(facing, 0.0f) / (light.up * std::sqrt(1.0f + dz_east * dz_east + dz_north * dz_north));
        return std::min(1.0f - direct * (1.0f - lit), MAX_GAIN);
    };

    if (cols == 1) {
        shade[0] = shade_at(0, 0, 0);
        return;
    }
    shade[0] = shade_at(0, 0, 1);
    for (int x = 1; x < cols - 1; ++x) shade[x] = shade_at(x - 1, x, x + 1);
    shade[cols - 1] = shade_at(cols - 2, cols - 1, cols - 1);
}

// Four floats handled together; a table entry is loaded as one.
typedef float Float4 __attribute__((vector_size(16)));
typedef std::int32_t Int4 __attribute__((vector_size(16)));

// Each cell's tint times its light, rounded and capped at 255 (R, G, B at once; the fourth lane carries
// the shading weight along and is not stored).
void colour_row(const std::uint16_t* heights, const float* shade, const TintTable& tints, std::uint8_t* out, int cols) {
    const Float4 brightest = {255.0f, 255.0f, 255.0f, 255.0f};
    for (int x = 0; x < cols; ++x) {
        Float4 tint;
        std::memcpy(&tint, &tints[heights[x]], sizeof tint);
        const float light = 1.0f + tint[3] * (shade[x] - 1.0f);
        Float4 level = tint * light + 0.5f;
        level = level < brightest ? level : brightest;
        const Int4 rounded = __builtin_convertvector(level, Int4);
        out[3 * x] = static_cast<std::uint8_t>(rounded[0]);
        out[3 * x + 1] = static_cast<std::uint8_t>(rounded[1]);
        out[3 * x + 2] = static_cast<std::uint8_t>(rounded[2]);
    }
}

void require(bool ok, const std::string& message) {
    if (!ok) throw std::invalid_argument(message);
}

}  // namespace

void validate(const ReliefOptions& options) {
    require(std::isfinite(options.sun_azimuth), "the sun's azimuth must be a finite number of degrees");
    require(options.sun_altitude > 0.0 && options.sun_altitude <= 90.0,
            "the sun's altitude must lie above 0 and at most 90 degrees");
    require(options.exaggeration >= 0.0 && std::isfinite(options.exaggeration),
            "the vertical exaggeration must be 0 or more");
    require(options.sea_level >= 0.0 && options.sea_level <= 1.0, "the sea level must lie in 0 ... 1");
}

PreviewImage render_relief(const Heightmap16& map, const ReliefOptions& options) {
    PreviewImage picture(map.cols(), map.rows());
    render_relief_rows(map, 0, map.rows(), options, picture);
    return picture;
}

PreviewImage render_relief(const Heightmap16& map, const ReliefOptions& options, int width, int height) {
    require(width >= 1 && height >= 1, "a relief picture needs a width and height of at least 1");
    return resize_lanczos(render_relief(map, options), width, height);
}

void render_relief_rows(const Heightmap16& map, int row_begin, int row_end, const ReliefOptions& options,
                        PreviewImage& picture) {
    validate(options);
    require(picture.width == map.cols() && picture.height == map.rows() && picture.channels == 3,
            "a relief picture is an RGB picture of the map's size");
    row_begin = std::clamp(row_begin, 0, map.rows());
    row_end = std::clamp(row_end, row_begin, map.rows());
    if (row_begin == row_end || map.cols() == 0) return;
    const std::shared_ptr<const TintTable> tints = tint_table_for(options.sea_level);
    const Lighting light = lighting_for(options, map.rows(), map.cols());
    // A brush stroke's few rows pay for no second thread; a whole map's do. Shading and tinting a
    // cell costs about four plain per-cell passes.
    PerThread<std::vector<float>> shades(static_cast<std::size_t>(map.cols()));
    parallel_for(row_end - row_begin, 4 * WORK_PER_CELL * map.cols(), [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        std::vector<float>& shade = shades.local();
        for (int y = row_begin + static_cast<int>(first); y < row_begin + last; ++y) {
            shade_row(map, y, light, shade.data());
            colour_row(map.row(y), shade.data(), *tints, picture.pixel(0, y), map.cols());
        }
    });
}

}  // namespace quarlen::render
