#include "tests/fuzz/erosion_input.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "core/rng.h"
#include "erosion/erosion.h"
#include "tests/support/code_paths.h"

namespace quarlen::test {
namespace {

using namespace quarlen::erosion;

// Reads the bytes in order; past their end every byte is 0.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t little_endian(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return v;
    }
    const std::uint8_t* rest() const { return data_ + at_; }
    std::size_t rest_size() const { return size_ - at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::uint16_t clamp_sample(double v) { return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0)); }

// The map of a shape: its samples read from the bytes (shape 0), or a cone, a tilted plane or noise with
// a signed byte of bumps added to each cell (about 1.5 % of the scale per step of the byte).
Heightmap16 map_of_shape(int shape, int rows, int cols, std::uint32_t seed, ByteReader& bytes) {
    Heightmap16 map(rows, cols, 0);
    const std::uint8_t* rest = bytes.rest();
    const std::size_t rest_size = bytes.rest_size();
    if (shape == 0) {
        if (rest_size < 2) return map;
        const std::size_t samples = rest_size / 2;
        for (std::size_t i = 0; i < map.size(); ++i) {
            const std::size_t k = 2 * (i % samples);
            map[i] = static_cast<std::uint16_t>(rest[k] | rest[k + 1] << 8);
        }
        return map;
    }
    Rng rng(seed);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double y = (r + 0.5) / rows - 0.5, x = (c + 0.5) / cols - 0.5;
            double v = 0;
            if (shape == 1) v = 60000.0 * (1.0 - 2.2 * std::sqrt(x * x + y * y));
            if (shape == 2) v = 30000.0 + 50000.0 * (0.7 * x + 0.3 * y);
            if (shape == 3) v = rng.uniform() * 65535.0;
            map(r, c) = clamp_sample(v);
        }
    for (std::size_t i = 0; i < map.size() && rest_size > 0; ++i) {
        const auto bump = static_cast<std::int8_t>(rest[i % rest_size]);
        map[i] = clamp_sample(map[i] + 1000.0 * bump);
    }
    return map;
}

// A setting at its place in its range: 0 the least, 65535 the most; integer settings whole numbers.
double setting_at(ErosionParam param, std::uint32_t place) {
    const SettingSpec& spec = erosion_spec(param);
    const double v = spec.min + (spec.max - spec.min) * (place / 65535.0);
    return std::clamp(spec.type == SettingType::integer ? std::round(v) : v, spec.min, spec.max);
}

// Lowers the settings' droplets, river steps and thermal iterations to what a short run may ask for.
void cap_work(ErosionSettings& s, int rows, int cols) {
    s.hydraulic.droplets = static_cast<int>(
        std::min<std::int64_t>(s.hydraulic.droplets, FUZZ_MAX_DROPLET_STEPS / std::max(1, s.hydraulic.lifetime)));
    s.rivers.time_steps = std::min(s.rivers.time_steps, FUZZ_MAX_RIVER_STEPS);
    try {
        const int planned = plan_erosion(s, rows, cols).thermal.iterations;
        if (planned > FUZZ_MAX_THERMAL_ITERATIONS)
            s.thermal.iterations = static_cast<int>(static_cast<std::int64_t>(s.thermal.iterations) *
                                                    FUZZ_MAX_THERMAL_ITERATIONS / planned);
    } catch (const std::invalid_argument&) {
        // A brush too wide for this map: the run refuses it before any work.
    }
}

bool finite_and_not_negative(double v) { return std::isfinite(v) && v >= 0.0; }

// The share of the material a run moved that rounding may leave in a volume meant to be positive (the
// droplets' sediment is single precision: what they carry away can come out a hair below nothing).
constexpr double ROUNDING_SHARE = 1e-4;

// A volume carried away: finite, and not below nothing by more than rounding of the `moved` volume.
bool a_volume_carried_away(double v, double moved) { return std::isfinite(v) && v >= -ROUNDING_SHARE * moved; }

// The volume between two terrains, in cubic metres.
double moved_between(const ErosionTerrain& before, const ErosionTerrain& after) {
    double moved = 0.0;
    for (std::size_t i = 0; i < after.height.size(); ++i)
        moved += std::fabs(static_cast<double>(after.height[i]) - static_cast<double>(before.height[i]));
    return moved * after.cell_m * after.cell_m;
}

// What is wrong with the terrain a plan left, measured against the terrain it started from.
std::string terrain_faults(const ErosionTerrain& before, const ErosionTerrain& after) {
    for (std::size_t i = 0; i < after.height.size(); ++i) {
        const float h = after.height[i];
        std::ostringstream at;
        at << " at cell " << i << " (row " << i / static_cast<std::size_t>(after.cols()) << ")";
        if (!std::isfinite(h) || h < 0.0f || h > after.top_m)
            return "height " + std::to_string(h) + " outside 0 ... " + std::to_string(after.top_m) + at.str();
        if (before.is_sea(before.height[i]) && h != before.height[i])
            return "sea cell changed from " + std::to_string(before.height[i]) + " to " + std::to_string(h) + at.str();
    }
    return "";
}

// What is wrong with an eroded map and its masks, against the input map.
std::string result_faults(const Heightmap16& input, const ErosionTerrain& input_terrain, const ErosionResult& result) {
    if (!result.map.same_shape(input)) return "the eroded map is not the input's size";
    if (!result.flow.same_shape(input) || !result.wear.same_shape(input) || !result.deposition.same_shape(input))
        return "a mask is not the input's size";
    if (!finite_and_not_negative(result.removed_m3) || !finite_and_not_negative(result.deposited_m3) ||
        !a_volume_carried_away(result.carried_away_m3, result.removed_m3 + result.deposited_m3))
        return "a volume of the run is not a finite amount: removed " + std::to_string(result.removed_m3) +
               " m3, deposited " + std::to_string(result.deposited_m3) + " m3, carried away " +
               std::to_string(result.carried_away_m3) + " m3";
    for (std::size_t i = 0; i < input.size(); ++i)
        if (input_terrain.is_sea(input_terrain.height[i]) && result.map[i] != input[i])
            return "sea sample " + std::to_string(i) + " changed from " + std::to_string(input[i]) + " to " +
                   std::to_string(result.map[i]);
    return "";
}

bool same_result(const ErosionResult& a, const ErosionResult& b) {
    return a.map == b.map && a.flow == b.flow && a.wear == b.wear && a.deposition == b.deposition &&
           a.removed_m3 == b.removed_m3 && a.deposited_m3 == b.deposited_m3 && a.carried_away_m3 == b.carried_away_m3;
}

std::string case_faults(const ErosionCase& run) {
    const ErosionSettings& s = run.settings;
    const ErosionTerrain input_terrain =
        terrain_from_map(run.map, s.world_size_km, s.height_range_m, s.sea_level_pct / 100.0);
    const CodePath path{std::min(static_cast<SimdLevel>(run.seed % 3), available_simd_levels().back()), run.threads};

    ErosionTerrain eroded = input_terrain;
    {
        const PinnedCodePath pinned(path);
        Rng rng(run.seed);
        const ErosionVolumes volumes = run_erosion_plan(eroded, plan_erosion(s, run.map.rows(), run.map.cols()), rng);
        if (!a_volume_carried_away(volumes.carried_away_m3, moved_between(input_terrain, eroded)) ||
            !std::isfinite(volumes.roughened_m3))
            return "the processes' volumes are not finite amounts: moved " +
                   std::to_string(moved_between(input_terrain, eroded)) + " m3, carried away " +
                   std::to_string(volumes.carried_away_m3) + " m3, roughened " + std::to_string(volumes.roughened_m3) +
                   " m3";
    }
    if (std::string fault = terrain_faults(input_terrain, eroded); !fault.empty()) return "the processes: " + fault;

    ErosionResult result;
    {
        const PinnedCodePath pinned(path);
        Rng rng(run.seed);
        result = erode(run.map, s, rng);
    }
    if (std::string fault = result_faults(run.map, input_terrain, result); !fault.empty()) return "erode: " + fault;
    if (path.threads != 1 || path.level != available_simd_levels().back()) {
        const PinnedCodePath one_thread({available_simd_levels().back(), 1});
        Rng rng(run.seed);
        if (!same_result(erode(run.map, s, rng), result))
            return "erode on " + path.name() + " differs from one thread at the best level";
    }
    return "";
}

}  // namespace

ErosionCase erosion_case_from_bytes(const std::uint8_t* data, std::size_t size) {
    ByteReader bytes(data, size);
    ErosionCase run;
    run.settings.preset = EROSION_PRESETS[bytes.byte() % EROSION_PRESETS.size()].preset;
    const int rows = 16 + bytes.byte() % 113, cols = 16 + bytes.byte() % 113;
    const int shape = bytes.byte() % 4;
    run.threads = 1 + bytes.byte() % 4;
    run.seed = bytes.little_endian(4);
    for (std::size_t p = 0; p < EROSION_PARAM_COUNT; ++p) {
        const auto param = static_cast<ErosionParam>(p);
        set_setting(run.settings, param, setting_at(param, bytes.little_endian(2)));
    }
    cap_work(run.settings, rows, cols);
    run.map = map_of_shape(shape, rows, cols, run.seed, bytes);
    return run;
}

std::string erosion_case_faults(const ErosionCase& run) {
    try {
        return case_faults(run);
    } catch (const std::invalid_argument& e) {
        if (std::string(e.what()).find("brush") != std::string::npos) return "";
        return std::string("refused a run within the settings' ranges: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("threw: ") + e.what();
    }
}

}  // namespace quarlen::test
