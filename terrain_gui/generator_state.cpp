/*
 * Keeps the generator's current map, which may be absent, and replaces it before announcing the
 * change, because the window's listener reads the map back at once to draw and record it.
 */
#include "terrain_gui/generator_state.h"

#include <memory>
#include <stdexcept>

#include "core/heightmap_io.h"

namespace quarlen::generation {

GenerationSettings GeneratorState::generation_settings() const {
    return {island_nodes.integer(), num_mountains.integer(), beach_width.integer()};
}

OperationResult GeneratorState::take_generated_map(Heightmap16 map) {
    generated_16bit_ = std::move(map);
    // True, as the worker posts its own preview after the map; restore passes false so that the
    // listener draws one.
    announce({"Generate", true});
    return OperationResult::change("Procedural terrain generated");
}

Snapshot GeneratorState::snapshot() const {
    // A single null entry stands for no map: it passes restore's size check and clears the map
    // there.
    if (!generated_16bit_) return {nullptr};
    return {std::make_shared<const CompressedGrid>(*generated_16bit_)};
}

OperationResult GeneratorState::restore(const Snapshot& snapshot, const std::string& step) {
    // Checked before anything is touched, so a rejected snapshot leaves the current map in place
    // and announces nothing.
    if (snapshot.size() != 1) throw std::invalid_argument("not a snapshot of the generator");
    if (snapshot[0])
        generated_16bit_ = snapshot[0]->restore<std::uint16_t>();
    else
        generated_16bit_.reset();
    announce({step, false});
    return OperationResult::change(step);
}

Heightmap16 GeneratorState::handoff_map() const {
    return generated_16bit_ ? *generated_16bit_ : Heightmap16(CANVAS_SIZE, CANVAS_SIZE);
}

void GeneratorState::save(const std::string& path) const {
    if (!generated_16bit_) throw std::logic_error("there is no map to save");
    write_heightmap_file(path, *generated_16bit_, false);
}

}  // namespace quarlen::generation
