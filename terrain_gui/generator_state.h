#pragma once
// The generator window's working state: the current map and the four slider settings, with what the
// window does to them apart from generating (which runs on a worker and delivers a new map).

#include <optional>
#include <string>

#include "core/grid.h"
#include "core/slider_setting.h"
#include "terrain_gui/generation.h"

namespace quarlen::generation {

struct GeneratorState {
    std::optional<Heightmap16> generated_16bit;  // the last map a generation delivered
    SliderSetting island_nodes{5};
    SliderSetting num_mountains{3};
    SliderSetting land_pct{30};  // shown and adjustable; nothing reads it
    SliderSetting beach_width{10};

    // The settings a generation reads, captured when it starts (integer settings, truncated).
    GenerationSettings generation_settings() const;

    // The map the hand-over writes to the hand-off file: the current map, or an all-zero one of
    // CANVAS_SIZE when there is none.
    Heightmap16 handoff_map() const;

    // Writes the current map to `path`, in the format its extension names. Throws std::logic_error
    // without a map and HeightmapFileError when the write fails; the state is unchanged either way.
    void save(const std::string& path) const;
};

}  // namespace quarlen::generation
