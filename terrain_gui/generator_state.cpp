/*
 * Gives out the generator state as by-value copies, so later slider moves or new maps don't affect
 * them, or as a saved file.
 */
#include "terrain_gui/generator_state.h"

#include <stdexcept>

#include "core/heightmap_io.h"

namespace quarlen::generation {

GenerationSettings GeneratorState::generation_settings() const {
    // Filled by position: keep the field order of GenerationSettings, since swapped ints would
    // still compile.
    return {island_nodes.integer(), num_mountains.integer(), beach_width.integer()};
}

Heightmap16 GeneratorState::handoff_map() const {
    return generated_16bit ? *generated_16bit : Heightmap16(CANVAS_SIZE, CANVAS_SIZE);
}

void GeneratorState::save(const std::string& path) const {
    if (!generated_16bit) throw std::logic_error("there is no map to save");
    write_heightmap_file(path, *generated_16bit, false);
}

}  // namespace quarlen::generation
