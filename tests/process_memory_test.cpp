#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "core/grid.h"
#include "core/process_memory.h"

using namespace quarlen;

namespace {

constexpr int MAP = 1533;

// Fills every cell with a value that depends on the grid's tag and the cell, and checks it back.
template <class T>
void fill_tagged(Grid<T>& grid, int tag) {
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<T>((i * 7 + tag) % 251);
}
template <class T>
bool holds_tag(const Grid<T>& grid, int tag) {
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (grid[i] != static_cast<T>((i * 7 + tag) % 251)) return false;
    return true;
}

}  // namespace

TEST(GridBlocks, FreedBlockServesTheNextGridOfItsSizeOrUpToHalfOfIt) {
    struct Case {
        const char* name;
        std::size_t freed_bytes;
        std::size_t wanted_bytes;
        bool reused;
    };
    const std::size_t doubles = std::size_t(MAP) * MAP * sizeof(double);  // 18.8 MB
    const Case cases[] = {
        {"same size", doubles, doubles, true},
        {"a float grid in a double grid's block", doubles, doubles / 2, true},
        {"a mask does not take a double grid's block", doubles, std::size_t(MAP) * MAP, false},
        {"a larger grid gets a block of its own", doubles, 2 * doubles, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        void* freed = allocate_grid_storage(k.freed_bytes);
        free_grid_storage(freed, k.freed_bytes);
        void* wanted = allocate_grid_storage(k.wanted_bytes);
        EXPECT_EQ(wanted == freed, k.reused);
        free_grid_storage(wanted, k.wanted_bytes);
    }
}

TEST(GridBlocks, GridsAliveTogetherNeverShareStorage) {
    // Sizes that round to the same and to different block lengths, freed and made again in between so
    // that cached blocks are handed out while others are in use.
    std::vector<FloatGrid> floats;
    std::vector<DoubleGrid> doubles;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) {
            floats.push_back(FloatGrid::uninitialized(MAP - 97 * i, MAP));
            doubles.push_back(DoubleGrid::uninitialized(800 + 150 * i, 800));
        }
        for (std::size_t i = 0; i < floats.size(); ++i) fill_tagged(floats[i], int(i));
        for (std::size_t i = 0; i < doubles.size(); ++i) fill_tagged(doubles[i], 100 + int(i));
        for (std::size_t i = 0; i < floats.size(); ++i) ASSERT_TRUE(holds_tag(floats[i], int(i))) << "float " << i;
        for (std::size_t i = 0; i < doubles.size(); ++i)
            ASSERT_TRUE(holds_tag(doubles[i], 100 + int(i))) << "double " << i;
        floats.erase(floats.begin(), floats.begin() + 3);
        doubles.erase(doubles.begin() + 1, doubles.begin() + 3);
    }
}

TEST(GridBlocks, ThreadsMakeAndFreeGridsAtTheSameTime) {
    // As the generation and fix workers do beside the UI thread.
    std::vector<std::thread> threads;
    std::vector<int> intact(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &intact] {
            for (int i = 0; i < 20; ++i) {
                FloatGrid grid = FloatGrid::uninitialized(900 + 40 * t, 700);
                fill_tagged(grid, t * 31 + i);
                intact[t] += holds_tag(grid, t * 31 + i);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(intact[t], 20) << "thread " << t;
}

TEST(GridBlocks, ReservedStorageServesGridsMadeTogetherWithoutNewMemory) {
    const std::size_t floats = std::size_t(MAP) * MAP * sizeof(float), mask = std::size_t(MAP) * MAP;
    // Below the block size nothing is reserved.
    const std::size_t before_small = grid_blocks_mapped();
    reserve_grid_storage({1000, GRID_BLOCK_MIN_BYTES - 1});
    EXPECT_EQ(grid_blocks_mapped(), before_small);

    // Two grids of one size need two blocks: the reservation must not count one block twice.
    reserve_grid_storage({floats, floats, mask});
    const std::size_t reserved = grid_blocks_mapped();
    {
        FloatGrid a = FloatGrid::uninitialized(MAP, MAP), b = FloatGrid::uninitialized(MAP, MAP);
        BoolMask m = BoolMask::uninitialized(MAP, MAP);
        fill_tagged(a, 1);
        fill_tagged(b, 2);
        fill_tagged(m, 3);
        EXPECT_TRUE(holds_tag(a, 1) && holds_tag(b, 2) && holds_tag(m, 3));
        EXPECT_EQ(grid_blocks_mapped(), reserved);
    }
    // Reserving again what the cache already holds maps nothing more.
    reserve_grid_storage({floats, floats, mask});
    EXPECT_EQ(grid_blocks_mapped(), reserved);
}
