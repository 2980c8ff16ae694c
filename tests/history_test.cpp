// The history's pieces without widgets: grids kept compressed come back sample for sample, steps are
// numbered and shared, and the memory cap drops the oldest steps first.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/history.h"
#include "core/rng.h"
#include "tests/support/test_maps.h"

namespace quarlen {
namespace {

// Noise in every bit: the low bytes of such grids are stored as they are, the high ones deflated.
Heightmap16 noisy_map(int rows, int cols, std::uint32_t seed) {
    // The generator is local and seeded, so the same arguments give the same map again; the cap
    // test relies on this when it rebuilds the newest map to compare.
    Rng rng(seed);
    Heightmap16 map(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            map(r, c) = static_cast<std::uint16_t>(r * 200 + static_cast<int>(rng.uniform() * 256.0));
    return map;
}

// Each call compresses into a new grid of its own, so two snapshots of one map start out with
// different pointers. Only the first part is given here.
Snapshot snapshot_of(const Heightmap16& map) { return {std::make_shared<const CompressedGrid>(map)}; }

TEST(CompressedGrid, EveryKindOfGridComesBackSampleForSample) {
    const Heightmap16 smooth = test::island_map(257, 0.9, 80.0);
    const Heightmap16 noisy = noisy_map(300, 211, 4);
    FloatGrid floats(123, 77);
    for (std::size_t i = 0; i < floats.size(); ++i) floats[i] = std::sin(float(i) * 0.001f) * 0.5f + 0.5f;
    // The smallest denormal and, below, negative zero are values that a round trip through
    // arithmetic or text could change.
    floats[5] = std::numeric_limits<float>::denorm_min();
    floats[6] = -0.0f;
    BoolMask mask(64, 64, 0);
    for (int i = 0; i < 64; ++i) mask(i, i) = 1;

    EXPECT_EQ(CompressedGrid(smooth).restore<std::uint16_t>(), smooth);
    EXPECT_EQ(CompressedGrid(noisy).restore<std::uint16_t>(), noisy);
    const FloatGrid back = CompressedGrid(floats).restore<float>();
    // The shape has to match before memcmp, which reads floats.size() samples from both grids.
    ASSERT_TRUE(back.same_shape(floats));
    // Comparing with == would take -0.0f and 0.0f for equal; comparing bytes also checks the sign.
    EXPECT_EQ(std::memcmp(back.data(), floats.data(), floats.size() * sizeof(float)), 0) << "bit for bit";
    EXPECT_EQ(CompressedGrid(mask).restore<std::uint8_t>(), mask);
    EXPECT_EQ(CompressedGrid(Heightmap16()).restore<std::uint16_t>(), Heightmap16());

    // The map is 257 * 257 = 66049 samples of two bytes, so the bound is 132098 / 4 = 33024 bytes.
    EXPECT_LT(CompressedGrid(smooth).stored_bytes(), smooth.size() * 2 / 4) << "smooth terrain shrinks";
    EXPECT_THROW(CompressedGrid(smooth).restore<float>(), std::logic_error) << "another sample type";
}

TEST(History, StepsAreNumberedAndTheCurrentOneMoves) {
    History history;
    EXPECT_TRUE(history.empty());
    // The seed changes with i, so the three maps differ.
    for (int i = 0; i < 3; ++i) history.record("Step " + std::to_string(i), snapshot_of(noisy_map(20, 20, i)), {});
    ASSERT_EQ(history.steps().size(), 3u);
    EXPECT_EQ(history.current(), 2u);
    // Indexes count from 0 and numbers from 1: index 1 holds number 2.
    EXPECT_EQ(history.steps()[1].number, 2);
    EXPECT_EQ(history.steps()[1].name, "Step 1");

    // Moving the current step back must not cut off the steps after it: the next record goes to
    // index 3, not index 1.
    history.set_current(0);
    history.record("After going back", snapshot_of(noisy_map(20, 20, 9)), {});
    ASSERT_EQ(history.steps().size(), 4u) << "a change after going back is added; nothing is lost";
    EXPECT_EQ(history.current(), 3u);
    EXPECT_EQ(history.steps()[3].number, 4);
    // Four steps have indexes 0 to 3, so 4 is the first one refused.
    EXPECT_THROW(history.set_current(4), std::out_of_range);
}

TEST(History, APartEqualToTheCurrentStepsIsKeptOnce) {
    History history;
    const Heightmap16 map = noisy_map(200, 200, 1);
    history.record("First", snapshot_of(map), {});
    const std::size_t one = history.stored_bytes();
    history.record("Same map", snapshot_of(map), {});
    // This compares pointers, not samples. The two snapshots were compressed separately, so they
    // can be equal only if the history put the current step's grid in place of the new one.
    EXPECT_EQ(history.steps()[0].snapshot[0], history.steps()[1].snapshot[0]) << "shared";
    EXPECT_LT(history.stored_bytes(), one + one / 10) << "the second step costs its name and thumbnail only";
    history.record("Other map", snapshot_of(noisy_map(200, 200, 2)), {});
    EXPECT_NE(history.steps()[2].snapshot[0], history.steps()[1].snapshot[0]);
}

TEST(History, OverTheCapTheOldestStepsAreDroppedAndCounted) {
    // The compressed size isn't known beforehand, so a history with a single step measures it. The
    // spare half step in the cap below absorbs small differences between seeds.
    const std::size_t one_step = [] {
        History probe;
        probe.record("probe", snapshot_of(noisy_map(100, 100, 0)), {});
        return probe.stored_bytes();
    }();
    History history(one_step * 3 + one_step / 2);  // room for three steps
    for (int i = 0; i < 5; ++i) history.record("Step", snapshot_of(noisy_map(100, 100, i)), {});
    ASSERT_EQ(history.steps().size(), 3u);
    // Five steps were recorded and numbers 1 and 2 went, so the current index moves from 4 to 2
    // along with its step.
    EXPECT_EQ(history.dropped(), 2);
    EXPECT_EQ(history.steps().front().number, 3) << "the numbers stay";
    EXPECT_EQ(history.current(), 2u);
    EXPECT_LE(history.stored_bytes(), history.byte_cap());
    EXPECT_EQ(history.steps().back().snapshot[0]->restore<std::uint16_t>(), noisy_map(100, 100, 4));

    history.set_byte_cap(1);  // smaller than any step: the newest stays all the same
    EXPECT_EQ(history.steps().size(), 1u);
    // The count is a running total: two dropped earlier and two more now.
    EXPECT_EQ(history.dropped(), 4);
    EXPECT_EQ(history.current(), 0u);
}

TEST(History, ThumbnailsAreSmallGreyMeans) {
    const PreviewImage wide = history_thumbnail(Heightmap16(100, 400, 65535));
    EXPECT_EQ(wide.width, THUMBNAIL_SIZE);
    // The map is four times as wide as it is high, so the longer side fills the thumbnail and the
    // height is a quarter of it.
    EXPECT_EQ(wide.height, THUMBNAIL_SIZE / 4);
    EXPECT_EQ(wide.pixel(3, 3)[0], 255);
    FloatGrid half(96, 96, 0.0f);
    for (int r = 0; r < 96; ++r)
        for (int c = 48; c < 96; ++c) half(r, c) = 1.0f;
    // Columns 0 to 47 are 0 and the rest 1. pixel() takes x first, unlike the grid's (row,
    // column), so the last x lies in the white half.
    const PreviewImage split = history_thumbnail(half);
    EXPECT_EQ(split.pixel(0, 0)[0], 0);
    EXPECT_EQ(split.pixel(THUMBNAIL_SIZE - 1, 0)[0], 255);
    EXPECT_EQ(split.pixel(THUMBNAIL_SIZE - 1, 0)[1], split.pixel(THUMBNAIL_SIZE - 1, 0)[2]);
}

}  // namespace
}  // namespace quarlen
