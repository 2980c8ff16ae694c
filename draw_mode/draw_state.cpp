#include "draw_mode/draw_state.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>

#include "core/blur.h"
#include "core/conversions.h"
#include "core/parallel.h"
#include "core/resample.h"

namespace quarlen::draw {
namespace {

// Sets `mask` to the cells of the grid above the threshold (single-precision comparison), reusing
// its storage when the shape matches.
void mark_above(BoolMask& mask, const FloatGrid& grid, float threshold) {
    if (!mask.same_shape(grid)) mask = BoolMask(grid.rows(), grid.cols());
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(grid.size());
    parallel_for(n, WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t i = begin; i < end; ++i) mask[i] = grid[i] > threshold ? 1 : 0;
    });
}

bool any_true(const BoolMask& mask) {
    return std::any_of(mask.begin(), mask.end(), [](std::uint8_t v) { return v != 0; });
}

bool any_nonzero(const FloatGrid& grid) {
    return std::any_of(grid.begin(), grid.end(), [](float v) { return v != 0.0f; });
}

// Whether a cell of the grid counts as drawn (above DRAWN_THRESHOLD).
bool any_drawn(const FloatGrid& grid) {
    return std::any_of(grid.begin(), grid.end(), [](float v) { return v > DRAWN_THRESHOLD; });
}

FloatGrid to_single(const DoubleGrid& grid) {
    FloatGrid out(grid.rows(), grid.cols());
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(grid.size());
    parallel_for(n, WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t i = begin; i < end; ++i) out[i] = static_cast<float>(grid[i]);
    });
    return out;
}

// Terrain in height units to normalised heights, in place and in single precision: divided by
// highland_max (by FLAT_RANGE where that is larger, so that a height scale of 0 divides by no zero) and
// clipped to [0, 1].
void normalise_terrain(FloatGrid& terrain, double highland_max) {
    const float divisor = static_cast<float>(std::max(highland_max, FLAT_RANGE));
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(terrain.size());
    parallel_for(n, WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t i = begin; i < end; ++i) terrain[i] = std::clamp(terrain[i] / divisor, 0.0f, 1.0f);
    });
}

// The painting modulated by a smooth random field, in double precision: the noise, blurred and
// stretched to span [0, 1], scales each cell up where it lies above its middle and down where below,
// by at most reshuffle_strength at its ends; the result is capped at max_shading_cap.
DoubleGrid modulated_painting(const FloatGrid& shading, DoubleGrid noise) {
    DoubleGrid field = blur_gaussian(std::move(noise), reshuffle_random_sigma);
    const auto [lowest, highest] = std::minmax_element(field.begin(), field.end());
    const double rmin = *lowest, range = *highest - *lowest;
    const bool flat = !(range > FLAT_RANGE);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(field.size());
    parallel_for(n, WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t i = begin; i < end; ++i) {
            const double r = flat ? 0.0 : (field[i] - rmin) / range;
            const double modulation = 1.0 + (r - 0.5) * 2.0 * reshuffle_strength;
            field[i] = std::clamp(double(shading[i]) * modulation, 0.0, max_shading_cap);
        }
    });
    return field;
}

// The painted shape widened by a blur (clipped back to [0, 1]) and softened by a wider one: the outer
// part of the blend weight, before its min-max stretch.
FloatGrid softened_shape(const FloatGrid& shading) {
    FloatGrid hard_mask(shading.rows(), shading.cols());
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(shading.size());
    parallel_for(n, WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t i = begin; i < end; ++i) hard_mask[i] = shading[i] > DRAWN_THRESHOLD ? 1.0f : 0.0f;
    });
    FloatGrid expanded = blur_gaussian(std::move(hard_mask), SHAPE_WIDEN_SIGMA);
    parallel_for(n, WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t i = begin; i < end; ++i) expanded[i] = std::clamp(expanded[i], 0.0f, 1.0f);
    });
    return blur_gaussian(std::move(expanded), SHAPE_SOFTEN_SIGMA);
}

// Blends the new terrain into the previous map: the weight is the softened shape stretched to [0, 1]
// (0 when flat) plus INTERIOR_BOOST inside the shape, clipped to [0, 1]; the blend is clipped to
// [0, 1]. Double precision.
DoubleGrid blend_into_map(const FloatGrid& previous, const FloatGrid& fresh, const FloatGrid& soft_mask,
                          const FloatGrid& shading) {
    const auto [lowest, highest] = std::minmax_element(soft_mask.begin(), soft_mask.end());
    const float smin = *lowest, range = *highest - *lowest;
    const bool flat = !(range > static_cast<float>(FLAT_RANGE));
    DoubleGrid combined(previous.rows(), previous.cols());
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(previous.size());
    parallel_for(n, WORK_PER_CELL, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        for (std::ptrdiff_t i = begin; i < end; ++i) {
            const float soft = flat ? 0.0f : std::clamp((soft_mask[i] - smin) / range, 0.0f, 1.0f);
            // The hard mask is 1.0 exactly where the shading is drawn, so it is > 0.5 there and only there.
            const double boost = shading[i] > DRAWN_THRESHOLD ? INTERIOR_BOOST : 0.0;
            const double weight = std::clamp(double(soft) + boost, 0.0, 1.0);
            const double mixed = double(previous[i]) * (1.0 - weight) + double(fresh[i]) * weight;
            combined[i] = std::clamp(mixed, 0.0, 1.0);
        }
    });
    return combined;
}

void require_canvas_shape(const Heightmap16& map) {
    if (!map.same_shape(CANVAS_SIZE, CANVAS_SIZE))
        throw std::invalid_argument("the imported heightmap must be " + std::to_string(CANVAS_SIZE) + " x " +
                                    std::to_string(CANVAS_SIZE));
}

}  // namespace

OperationResult DrawState::upload(const HeightmapImport& imported, const std::string& name) {
    require_canvas_shape(imported.heightmap);
    FloatGrid normalized = std::holds_alternative<DoubleGrid>(imported.normalized)
                               ? to_single(std::get<DoubleGrid>(imported.normalized))
                               : std::get<FloatGrid>(imported.normalized);
    if (!normalized.same_shape(imported.heightmap))
        throw std::invalid_argument("the imported grid and heightmap differ in size");
    generated_16bit_ = imported.heightmap;
    previous_16bit_ = imported.heightmap;
    paint_shading_ = normalized;
    mark_above(draw_mask_, normalized, DRAWN_THRESHOLD);
    mask_for_reshuffle_ = normalized;
    draw_overlay_ = std::move(normalized);
    strokes_since_terrain_ = 0;
    metre_range_ = imported.elevation;
    announce({"Upload: " + name, true});
    return OperationResult::change("Heightmap uploaded: " + name);
}

CellRect DrawState::stroke_press(const BrushEvent& event) {
    stroke_previous_.reset();
    return stroke_drag(event);
}

CellRect DrawState::stroke_drag(const BrushEvent& event) {
    const CellRect changed = stamp_stroke_segment(draw_overlay_, stroke_previous_, event);
    stroke_previous_ = event;
    return changed;
}

OperationResult DrawState::commit() {
    stroke_previous_.reset();
    paint_shading_ = draw_overlay_;
    mask_for_reshuffle_ = paint_shading_;
    mark_above(draw_mask_, paint_shading_, DRAWN_THRESHOLD);
    ++strokes_since_terrain_;
    announce({"Stroke", false});
    return OperationResult::change("Stroke applied.");
}

// The drawn cells are those of the mask, or of the committed painting: after an undo the mask follows
// the restored map, which may be empty while the painting is still there.
OperationResult DrawState::patch(const TerrainSettings& settings, Rng& rng) {
    if (!any_true(draw_mask_) && !any_drawn(paint_shading_)) return OperationResult::refusal(NOTHING_DRAWN);
    previous_16bit_ = generated_16bit_;

    // The committed painting is the input; the overlay only stands in when the painting is empty.
    const bool painted = any_nonzero(paint_shading_);
    FloatGrid terrain = generate_terrain(painted ? paint_shading_ : draw_overlay_, settings, rng);
    normalise_terrain(terrain, settings.highland_max);
    generated_16bit_ = quantize16_round(terrain);
    draw_overlay_ = std::move(terrain);
    if (!painted) paint_shading_ = draw_overlay_;
    mask_for_reshuffle_ = paint_shading_;
    mark_above(draw_mask_, *mask_for_reshuffle_, DRAWN_THRESHOLD);
    strokes_since_terrain_ = 0;
    announce({"Patch", true});
    return OperationResult::change("Patch applied (terrain respects shading).");
}

OperationResult DrawState::reshuffle(const TerrainSettings& settings, Rng& rng) {
    if (!mask_for_reshuffle_ || !any_nonzero(*mask_for_reshuffle_))
        return OperationResult::refusal(NOTHING_TO_RESHUFFLE);
    previous_16bit_ = generated_16bit_;

    FloatGrid shading = *mask_for_reshuffle_;
    for (float& v : shading) v = std::clamp(v, 0.0f, 1.0f);

    // Drawing the random field is serial; the blend's shape and the current map are prepared on the
    // other thread meanwhile.
    DoubleGrid noise;
    FloatGrid soft_mask, previous;
    run_side_by_side([&] { noise = uniform_noise(rng, shading.rows(), shading.cols()); },
                     [&] {
                         soft_mask = softened_shape(shading);
                         previous = normalize16(generated_16bit_);
                     });
    FloatGrid fresh = generate_terrain(modulated_painting(shading, std::move(noise)), settings, rng);
    normalise_terrain(fresh, settings.highland_max);
    DoubleGrid combined = blend_into_map(previous, fresh, soft_mask, shading);
    combined = blur_gaussian(std::move(combined), FINAL_SMOOTH_SIGMA);

    generated_16bit_ = quantize16_round(combined);
    draw_overlay_ = to_single(combined);
    mark_above(draw_mask_, shading, DRAWN_THRESHOLD);
    mask_for_reshuffle_ = paint_shading_;
    strokes_since_terrain_ = 0;
    announce({"Reshuffle", true});
    return OperationResult::change("Reshuffled: randomized heights inside painted shape (undo available).");
}

OperationResult DrawState::undo() {
    if (!previous_16bit_) return OperationResult::refusal(NOTHING_TO_UNDO);
    generated_16bit_ = *previous_16bit_;
    draw_overlay_ = normalize16(generated_16bit_);
    mark_above(draw_mask_, draw_overlay_, DRAWN_THRESHOLD);
    announce({"Undo", true});
    return OperationResult::change("Undo applied.");
}

OperationResult DrawState::upload_file(const std::string& path, const LogFn& progress) {
    const HeightmapImport imported = read_heightmap_image(path, CANVAS_SIZE, CANVAS_SIZE, progress);
    return upload(imported, std::filesystem::path(path).filename().string());
}

// The parts in order: map, overlay, painting, drawn mask, reshuffle shape. The overlay and the shape are
// often the painting itself (after every stroke): they then share its part.
Snapshot DrawState::snapshot() const {
    const auto painting = std::make_shared<const CompressedGrid>(paint_shading_);
    const auto same_or_new = [&](const FloatGrid& grid) {
        return grid == paint_shading_ ? painting : std::make_shared<const CompressedGrid>(grid);
    };
    return {std::make_shared<const CompressedGrid>(generated_16bit_), same_or_new(draw_overlay_), painting,
            std::make_shared<const CompressedGrid>(draw_mask_),
            mask_for_reshuffle_ ? same_or_new(*mask_for_reshuffle_) : nullptr};
}

OperationResult DrawState::restore(const Snapshot& snapshot, const std::string& step) {
    if (snapshot.size() != 5 || !snapshot[0] || !snapshot[1] || !snapshot[2] || !snapshot[3])
        throw std::invalid_argument("not a snapshot of the draw window");
    generated_16bit_ = snapshot[0]->restore<std::uint16_t>();
    draw_overlay_ = snapshot[1]->restore<float>();
    paint_shading_ = snapshot[2]->restore<float>();
    draw_mask_ = snapshot[3]->restore<std::uint8_t>();
    if (snapshot[4])
        mask_for_reshuffle_ = snapshot[4]->restore<float>();
    else
        mask_for_reshuffle_.reset();
    announce({step, true});
    return OperationResult::change(step);
}

Heightmap16 enlarge_for_save(const Heightmap16& map) { return resize_lanczos(map, SAVE_SIZE, SAVE_SIZE); }

std::string DrawState::save(const std::string& path) const {
    write_heightmap_file(path, enlarge_for_save(generated_16bit_), false);
    const std::string name = std::filesystem::path(path).filename().string();
    return "Saved heightmap: " + name + " (" + std::to_string(SAVE_SIZE) + "x" + std::to_string(SAVE_SIZE) + " 16-bit)";
}

}  // namespace quarlen::draw
