// The generator window's state without widgets: the settings a generation captures, the hand-off map
// and saving.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/heightmap_io.h"
#include "terrain_gui/generator_state.h"
#include "tests/support/test_maps.h"

namespace quarlen::generation {
namespace {

// Truncation is told apart from rounding by positions just below a whole number: 9.99 gives 9 and
// 0.4 gives 0, where rounding would give 10 in the first case. The settings are a snapshot, so
// `start` keeps the defaults after the sliders move.
TEST(GeneratorState, AGenerationReadsTheSlidersTruncatedTowardZero) {
    GeneratorState state;
    const GenerationSettings start = state.generation_settings();
    EXPECT_EQ(start.island_nodes, 5);
    EXPECT_EQ(start.num_mountains, 3);
    EXPECT_EQ(start.beach_width, 10);

    state.island_nodes.position = 4.7;
    state.num_mountains.position = 9.99;
    state.beach_width.position = 0.4;
    state.land_pct.position = 115.0;
    const GenerationSettings moved = state.generation_settings();
    EXPECT_EQ(moved.island_nodes, 4);
    EXPECT_EQ(moved.num_mountains, 9);
    EXPECT_EQ(moved.beach_width, 0);
}

// Before a generation the hand-off is a zero map of the full canvas size, so a caller gets a map
// either way. The listener is attached ahead of the delivery and must hear one "Generate" step.
TEST(GeneratorState, TheHandOffMapIsTheCurrentMapOrAnAllZeroCanvas) {
    GeneratorState state;
    EXPECT_EQ(state.handoff_map(), Heightmap16(CANVAS_SIZE, CANVAS_SIZE, 0));
    std::vector<std::string> steps;
    state.set_change_listener([&](const GeneratorChange& change) { steps.push_back(change.step); });
    state.take_generated_map(test::patterned_map(5, 7));
    EXPECT_EQ(state.handoff_map(), test::patterned_map(5, 7));
    EXPECT_EQ(steps, std::vector<std::string>{"Generate"}) << "the delivered map is announced once";
}

TEST(GeneratorState, SaveWritesTheMapInTheFormatOfItsExtension) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    GeneratorState state;
    // Saving without a map is a misuse by the caller and throws logic_error, while a path that
    // can't be written throws HeightmapFileError and leaves the held map as it was.
    EXPECT_THROW(state.save(dir.filePath("none.png").toStdString()), std::logic_error);

    const Heightmap16 map = test::patterned_map(5, 7);
    state.take_generated_map(map);
    for (const char* name : {"map.png", "map.tif"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.filePath(name).toStdString();
        state.save(path);
        // The expected size is passed as 7, 5, the reverse of the order patterned_map takes.
        const HeightmapImport back = read_heightmap_image(path, 7, 5, nullptr);
        EXPECT_EQ(back.mode, "I;16");
        EXPECT_EQ(back.heightmap, map);
    }
    EXPECT_THROW(state.save(dir.filePath("missing/map.png").toStdString()), HeightmapFileError);
    EXPECT_EQ(*state.generated_16bit(), map);
}

}  // namespace
}  // namespace quarlen::generation
