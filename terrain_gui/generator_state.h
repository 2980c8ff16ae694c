#pragma once
// The generator window's working state: the current map and the four slider settings, with what the
// window does to them. Generating runs on a worker and hands its map to take_generated_map; every
// change of the map is announced once (ChangeAnnouncer).

#include <optional>
#include <string>

#include "core/change_announcer.h"
#include "core/grid.h"
#include "core/history.h"
#include "core/operation_result.h"
#include "core/slider_setting.h"
#include "terrain_gui/generation.h"

namespace quarlen::generation {

// A change of the map, as announced.
struct GeneratorChange {
    std::string step;              // its name in the history ("Generate")
    bool preview_follows = false;  // the job that made the map delivers its preview; else the window draws it
};

class GeneratorState : public ChangeAnnouncer<GeneratorChange> {
public:
    SliderSetting island_nodes{ISLAND_NODES_SETTING};
    SliderSetting num_mountains{MOUNTAINS_SETTING};
    SliderSetting land_pct{LAND_PCT_SETTING};  // shown and adjustable; nothing reads it
    SliderSetting beach_width{BEACH_PCT_SETTING};

    const std::optional<Heightmap16>& generated_16bit() const { return generated_16bit_; }  // the last map delivered

    // The settings a generation reads, captured when it starts (integer settings, truncated).
    GenerationSettings generation_settings() const;
    // Takes the map a generation delivered as the current map.
    OperationResult take_generated_map(Heightmap16 map);

    // The map, compressed, for the window's history; restore() makes a snapshot's map current again as
    // the step `step`.
    Snapshot snapshot() const;
    OperationResult restore(const Snapshot& snapshot, const std::string& step);

    // The map the hand-over writes to the hand-off file: the current map, or an all-zero one of
    // CANVAS_SIZE when there is none.
    Heightmap16 handoff_map() const;

    // Writes the current map to `path`, in the format its extension names. Throws std::logic_error
    // without a map and HeightmapFileError when the write fails; the state is unchanged either way.
    void save(const std::string& path) const;

private:
    std::optional<Heightmap16> generated_16bit_;
};

}  // namespace quarlen::generation
