#include "erosion/rivers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/simd.h"
#include "erosion/internal/exact_math.h"
#include "erosion/internal/parallel.h"
#include "erosion/internal/radix_heap.h"

namespace quarlen::erosion {
namespace {

constexpr double SQRT2 = 1.41421356237309504880;
// The slope a filled depression keeps towards its outlet: enough that rounding in later steps does not
// turn it back into pits, too little to see.
constexpr double FILLED_SLOPE = 1e-4;

template <class T>
void ensure_shape(Grid<T>& grid, int rows, int cols) {
    if (!grid.same_shape(rows, cols)) grid = Grid<T>::uninitialized(rows, cols);
}

// The smallest land height: land never sinks to the sea level, where it would turn into sea.
float lowest_land(const ErosionTerrain& terrain) { return std::nextafter(terrain.sea_level_m, terrain.top_m + 1.0f); }

// The offsets of the 8 neighbours in a grid of `cols` columns, and the inverse of their distances.
struct Neighbourhood {
    std::ptrdiff_t offset[8];
    float inverse_distance[8];

    Neighbourhood(int cols, double cell_m) {
        for (int k = 0; k < 8; ++k) {
            offset[k] = static_cast<std::ptrdiff_t>(RECEIVER_OFFSETS[k][0]) * cols + RECEIVER_OFFSETS[k][1];
            inverse_distance[k] = static_cast<float>(1.0 / (cell_m * (is_diagonal(k) ? SQRT2 : 1.0)));
        }
    }
};

// Row blocks of the map: the parts of the routing (the trees of the outlets found in each block), and the
// most parts the depressions' regions are grouped into.
constexpr int ROUTING_PARTS = 64;

// Steepest descent for the cells 1 ... cols - 2 of an inner row: codes (SEA, a direction with
// RECEIVER_IS_SEA, or PIT) and an unknown water level. The vectorised inner loop: every neighbour is a
// select, the same in every lane.
// Keeps the steeper of the descent seen so far and the one towards a neighbour of height `next` in
// direction k (a sea neighbour counts at sea level).
QUARLEN_INLINE void steeper(float here, float next, float inverse_distance, int k, float sea, float& steepest,
                            int& towards, int& to_sea) {
    const bool next_sea = !(next > sea);
    const float slope = (here - (next_sea ? sea : next)) * inverse_distance;
    const bool take = slope > steepest;
    steepest = take ? slope : steepest;
    towards = take ? k : towards;
    to_sea = take ? (next_sea ? FlowRouting::RECEIVER_IS_SEA : 0) : to_sea;
}

QUARLEN_INLINE void receivers_row(const float* up, const float* mid, const float* down, std::uint8_t* code, float* w,
                                  int cols, float sea, Neighbourhood nb) {
    const float unknown = std::numeric_limits<float>::infinity();
    const float* d = nb.inverse_distance;
    for (int c = 1; c < cols - 1; ++c) {
        const float here = mid[c];
        float steepest = 0.0f;
        int towards = 0, to_sea = 0;
        steeper(here, up[c - 1], d[0], 0, sea, steepest, towards, to_sea);
        steeper(here, up[c], d[1], 1, sea, steepest, towards, to_sea);
        steeper(here, up[c + 1], d[2], 2, sea, steepest, towards, to_sea);
        steeper(here, mid[c - 1], d[3], 3, sea, steepest, towards, to_sea);
        steeper(here, mid[c + 1], d[4], 4, sea, steepest, towards, to_sea);
        steeper(here, down[c - 1], d[5], 5, sea, steepest, towards, to_sea);
        steeper(here, down[c], d[6], 6, sea, steepest, towards, to_sea);
        steeper(here, down[c + 1], d[7], 7, sea, steepest, towards, to_sea);
        const int land_code = steepest > 0.0f ? (towards | to_sea) : FlowRouting::PIT;
        code[c] = static_cast<std::uint8_t>(here > sea ? land_code : FlowRouting::SEA);
        w[c] = unknown;
    }
}

// Steepest descent from every land cell: its code, and its water level (its own height for edge cells,
// unknown for the others until the cells draining to an outlet are known).
void local_receivers(const ErosionTerrain& terrain, FlowRouting& routing, const Neighbourhood& nb) {
    const int rows = terrain.rows(), cols = terrain.cols();
    const FloatGrid& h = terrain.height;
    const float sea = terrain.sea_level_m;
    const SimdLevel level = simd_level();
    // Edge land drains off the map.
    auto edge = [&](int r, int c) {
        const float here = h(r, c);
        routing.receiver(r, c) = here > sea ? FlowRouting::OUTLET : FlowRouting::SEA;
        routing.water_level(r, c) = here;
    };
    parallel_for(rows, ROUTING_CELL_WORK * cols, [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (int r = static_cast<int>(r0); r < static_cast<int>(r1); ++r) {
            if (r == 0 || r == rows - 1 || cols < 3) {
                for (int c = 0; c < cols; ++c) edge(r, c);
                continue;
            }
            simd_dispatch_at<receivers_row>(level, h.row(r - 1), h.row(r), h.row(r + 1), routing.receiver.row(r),
                                            routing.water_level.row(r), cols, sea, nb);
            edge(r, 0);
            edge(r, cols - 1);
        }
    });
}

// The trees of the outlets (edge land and land that drains into the sea), one part per block of rows:
// each tree from its root up through the cells that send their water to a cell already in it. These
// cells' water levels are their heights.
void outlet_trees(const ErosionTerrain& terrain, FlowRouting& routing, const Neighbourhood& nb) {
    const int rows = terrain.rows(), cols = terrain.cols();
    const float* h = terrain.height.data();
    const std::uint8_t* code = routing.receiver.data();
    float* w = routing.water_level.data();
    const int parts = std::min(ROUTING_PARTS, rows);
    if (routing.parts.size() < static_cast<std::size_t>(parts)) routing.parts.resize(static_cast<std::size_t>(parts));
    for (std::vector<std::int32_t>& part : routing.parts) part.clear();
    for_each_part(0, parts, double(terrain.height.size()), ROUTING_CELL_WORK, [&](int p) {
        const int r0 = static_cast<int>(static_cast<std::int64_t>(rows) * p / parts);
        const int r1 = static_cast<int>(static_cast<std::int64_t>(rows) * (p + 1) / parts);
        std::vector<std::int32_t>& order = routing.parts[static_cast<std::size_t>(p)];
        std::vector<std::int32_t> stack;
        for (int r = r0; r < r1; ++r)
            for (int c = 0; c < cols; ++c) {
                const std::int32_t root = r * cols + c;
                const std::uint8_t rc = code[root];
                if (!(rc == FlowRouting::OUTLET || (rc & FlowRouting::RECEIVER_IS_SEA))) continue;
                stack.push_back(root);
                while (!stack.empty()) {
                    const std::int32_t cell = stack.back();
                    stack.pop_back();
                    order.push_back(cell);
                    w[cell] = h[cell];
                    const int cr = cell / cols, cc = cell - cr * cols;
                    const bool edge = cr == 0 || cc == 0 || cr == rows - 1 || cc == cols - 1;
                    for (int k = 0; k < 8; ++k) {
                        if (edge) {
                            const int nr = cr + RECEIVER_OFFSETS[k][0], nc = cc + RECEIVER_OFFSETS[k][1];
                            if (nr < 0 || nc < 0 || nr >= rows || nc >= cols) continue;
                        }
                        const std::int32_t donor = cell + static_cast<std::int32_t>(nb.offset[k]);
                        if (code[donor] == 7 - k) stack.push_back(donor);
                    }
                }
            }
    });
    routing.tree_parts = parts;
    routing.used_parts = parts;
}

// Marks a cell whose water ends in a depression while its region is gathered.
constexpr float CLAIMED = -1.0f;
// Heap entries of cells around a region carry this bit: they only let the flood in.
constexpr std::uint32_t AROUND = 0x80000000u;

// The priority flood of one region of cells whose water ends in a depression, from the cells around it
// (already routed land at its height, sea at sea level): pops the lowest waiting cell (cells raised into
// a depression first, in the order they were reached), fixes its receiver and queues its neighbours that
// still wait. Appends the region's cells to `order` as they are popped.
struct RegionFlood {
    const float* h;
    float* w;
    std::uint8_t* code;
    const std::int32_t* region;
    float sea;
    const Neighbourhood* nb;
    int rows, cols;
    std::int32_t current = 0;  // the region being flooded
    RadixHeap heap;
    std::vector<std::int32_t> raised;  // cells raised to the level that reached them, first in first out
    std::vector<std::int32_t> around;

    // Whether a cell waits in this region. The region is read first: cells of another region, which another
    // thread may be flooding, are never read further.
    bool waiting(std::int32_t cell) const { return region[cell] == current && w[cell] == CLAIMED; }

    void queue(std::int32_t cell, float level, int from_direction) {
        code[cell] = static_cast<std::uint8_t>(from_direction);  // a direction alone: waiting to be popped
        if (h[cell] <= level) {
            w[cell] = level;
            raised.push_back(cell);
        } else {
            w[cell] = h[cell];
            heap.push(RadixHeap::key_of(h[cell]), cell);
        }
    }
    void let_in(std::int32_t cell, float level) {
        for (int k = 0; k < 8; ++k) {
            const std::int32_t next = cell + static_cast<std::int32_t>(nb->offset[k]);
            if (waiting(next)) queue(next, level, 7 - k);
        }
    }

    void run(std::int32_t region_index, const std::int32_t* cells, std::size_t count,
             std::vector<std::int32_t>& order) {
        current = region_index;
        heap.clear();
        raised.clear();
        // The cells around the region, each once.
        around.clear();
        for (std::size_t i = 0; i < count; ++i)
            for (int k = 0; k < 8; ++k) {
                const std::int32_t next = cells[i] + static_cast<std::int32_t>(nb->offset[k]);
                if (!waiting(next)) around.push_back(next);
            }
        std::sort(around.begin(), around.end());
        around.erase(std::unique(around.begin(), around.end()), around.end());
        for (const std::int32_t next : around)
            heap.push(RadixHeap::key_of(code[next] == FlowRouting::SEA ? sea : w[next]),
                      static_cast<std::int32_t>(static_cast<std::uint32_t>(next) | AROUND));
        std::size_t raised_next = 0;
        while (raised_next < raised.size() || !heap.empty()) {
            std::int32_t cell;
            if (raised_next < raised.size()) {
                cell = raised[raised_next++];
                if (raised_next == raised.size()) {
                    raised.clear();
                    raised_next = 0;
                }
            } else {
                const RadixHeap::Entry top = heap.pop();
                if (static_cast<std::uint32_t>(top.cell) & AROUND) {
                    const std::int32_t around =
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(top.cell) & ~AROUND);
                    let_in_from_around(around);
                    continue;
                }
                cell = top.cell;
            }
            order.push_back(cell);
            route(cell);
        }
    }

    // A cell around the region lets the flood in at its level (only into cells inside the map's edge,
    // where all waiting cells lie).
    void let_in_from_around(std::int32_t around) {
        const float level = code[around] == FlowRouting::SEA ? sea : w[around];
        const int ar = around / cols, ac = around - ar * cols;
        if (ar > 0 && ac > 0 && ar < rows - 1 && ac < cols - 1) {
            let_in(around, level);
            return;
        }
        for (int k = 0; k < 8; ++k) {
            const int nr = ar + RECEIVER_OFFSETS[k][0], nc = ac + RECEIVER_OFFSETS[k][1];
            if (nr <= 0 || nc <= 0 || nr >= rows - 1 || nc >= cols - 1) continue;
            const std::int32_t next = around + static_cast<std::int32_t>(nb->offset[k]);
            if (waiting(next)) queue(next, level, 7 - k);
        }
    }

    // Fixes a popped cell's receiver: the steepest descent of the filled surface, else back where the
    // flood came from; LAKE when the cell lies under its level.
    void route(std::int32_t cell) {
        const float level = w[cell];
        const std::uint8_t reached_from = code[cell];
        float steepest = 0.0f;
        int towards = -1;
        bool towards_sea = false;
        for (int k = 0; k < 8; ++k) {
            const std::int32_t next = cell + static_cast<std::int32_t>(nb->offset[k]);
            const bool next_sea = code[next] == FlowRouting::SEA;
            const float below = next_sea ? sea : w[next];
            if (below < level && below != CLAIMED) {  // a cell still waiting has no level yet
                const float slope = (level - below) * nb->inverse_distance[k];
                if (slope > steepest) {
                    steepest = slope;
                    towards = k;
                    towards_sea = next_sea;
                }
            }
        }
        let_in(cell, level);
        std::uint8_t result = towards >= 0 ? static_cast<std::uint8_t>(towards) : reached_from;
        result |= FlowRouting::DEPRESSION;
        if (towards_sea) result |= FlowRouting::RECEIVER_IS_SEA;
        if (h[cell] < level) result |= FlowRouting::LAKE;
        code[cell] = result;
    }
};

// The root of a cell's group in `parent`, where every group's root is its smallest cell; halves the path.
std::int32_t group_root(std::int32_t* parent, std::int32_t cell) {
    while (parent[cell] != cell) {
        parent[cell] = parent[parent[cell]];
        cell = parent[cell];
    }
    return cell;
}

// Puts the groups of cells a and b together (the smaller root stays the root).
void join_groups(std::int32_t* parent, std::int32_t a, std::int32_t b) {
    a = group_root(parent, a);
    b = group_root(parent, b);
    if (a < b)
        parent[b] = a;
    else if (b < a)
        parent[a] = b;
}

// The first cell, row by row, of each group of neighbouring waiting cells (waits(cell)), in that order.
// `found` holds the waiting cells of each block of rows, row by row; `parent` (a grid's storage) is
// overwritten for them. Each block joins its own cells side by side, then the blocks' edges are joined,
// so every group's root is its first cell.
template <class Waits>
std::vector<std::int32_t> first_cells_of_regions(const std::vector<std::vector<std::int32_t>>& found,
                                                 const Waits& waits, std::int32_t* parent, const Neighbourhood& nb,
                                                 int cols) {
    const int blocks = static_cast<int>(found.size());
    // The neighbours before a cell row by row: up-left, up, up-right and left.
    constexpr int EARLIER[4] = {0, 1, 2, 3};
    std::size_t cells = 0;
    for (const std::vector<std::int32_t>& block : found) cells += block.size();
    for_each_part(0, blocks, double(cells), REGION_CELL_WORK, [&](int b) {
        const std::vector<std::int32_t>& block = found[static_cast<std::size_t>(b)];
        if (block.empty()) return;
        const std::int32_t block_start = block.front() / cols * cols;  // the block's first row
        for (const std::int32_t cell : block) {
            parent[cell] = cell;
            for (const int k : EARLIER) {
                const std::int32_t n = cell + static_cast<std::int32_t>(nb.offset[k]);
                if (n >= block_start && waits(n)) join_groups(parent, cell, n);
            }
        }
    });
    // Across the edges between blocks: a block's first row with the row above it.
    for (int b = 1; b < blocks; ++b) {
        const std::vector<std::int32_t>& block = found[static_cast<std::size_t>(b)];
        if (block.empty()) continue;
        const std::int32_t first_row = block.front() / cols;
        for (const std::int32_t cell : block) {
            if (cell / cols != first_row) break;
            for (int k = 0; k < 3; ++k) {
                const std::int32_t n = cell + static_cast<std::int32_t>(nb.offset[k]);
                if (waits(n)) join_groups(parent, cell, n);
            }
        }
    }
    std::vector<std::int32_t> firsts;
    for (const std::vector<std::int32_t>& block : found)
        for (const std::int32_t cell : block)
            if (parent[cell] == cell) firsts.push_back(cell);
    return firsts;
}

// The regions' cells, walked side by side in groups of whole regions: region g's cells start at first[g],
// and the regions before g hold ends[g - 1] cells (ends[g] with region g).
struct WalkedRegions {
    std::vector<std::vector<std::int32_t>> group_cells;  // the storage, one list per group
    std::vector<const std::int32_t*> first;
    std::vector<std::size_t> ends;

    std::size_t cells() const { return ends.empty() ? 0 : ends.back(); }
    std::size_t size(std::size_t g) const { return ends[g] - (g == 0 ? 0 : ends[g - 1]); }
};

// Gathers each region from its first cell by a breadth-first walk over the waiting cells (waits(cell),
// cells_waiting of them), the regions side by side: marks every cell CLAIMED in `w` and its region's index
// in `region`.
template <class Waits>
WalkedRegions walk_regions(const std::vector<std::int32_t>& firsts, std::size_t cells_waiting, const Waits& waits,
                           float* w, std::int32_t* region, const Neighbourhood& nb) {
    const int regions = static_cast<int>(firsts.size());
    const int groups = std::min(ROUTING_PARTS, regions);
    WalkedRegions walked;
    walked.group_cells.resize(static_cast<std::size_t>(groups));
    std::vector<std::size_t> sizes(static_cast<std::size_t>(regions));
    for_each_part(0, groups, double(cells_waiting), REGION_CELL_WORK, [&](int g) {
        std::vector<std::int32_t>& cells = walked.group_cells[static_cast<std::size_t>(g)];
        const int first = static_cast<int>(static_cast<std::int64_t>(regions) * g / groups);
        const int last = static_cast<int>(static_cast<std::int64_t>(regions) * (g + 1) / groups);
        for (int index = first; index < last; ++index) {
            const std::int32_t start = firsts[static_cast<std::size_t>(index)];
            const std::size_t begin = cells.size();
            std::size_t next = begin;
            cells.push_back(start);
            w[start] = CLAIMED;
            region[start] = index;
            while (next < cells.size()) {
                const std::int32_t cell = cells[next++];
                for (int k = 0; k < 8; ++k) {
                    const std::int32_t n = cell + static_cast<std::int32_t>(nb.offset[k]);
                    if (waits(n)) {
                        w[n] = CLAIMED;
                        region[n] = index;
                        cells.push_back(n);
                    }
                }
            }
            sizes[static_cast<std::size_t>(index)] = cells.size() - begin;
        }
    });
    std::size_t total = 0;
    for (int g = 0; g < groups; ++g) {
        const int first = static_cast<int>(static_cast<std::int64_t>(regions) * g / groups);
        const int last = static_cast<int>(static_cast<std::int64_t>(regions) * (g + 1) / groups);
        const std::int32_t* at = walked.group_cells[static_cast<std::size_t>(g)].data();
        for (int index = first; index < last; ++index) {
            walked.first.push_back(at);
            at += sizes[static_cast<std::size_t>(index)];
            total += sizes[static_cast<std::size_t>(index)];
            walked.ends.push_back(total);
        }
    }
    return walked;
}

// The cells whose water ends in a depression (still of unknown level after the trees), gathered into
// regions of neighbouring cells (each region is flooded on its own: nothing flows from one into
// another), the regions grouped into parts of similar size, each part flooded on one thread.
void flood_depressions(const ErosionTerrain& terrain, FlowRouting& routing, const Neighbourhood& nb) {
    const int rows = terrain.rows(), cols = terrain.cols();
    float* w = routing.water_level.data();
    std::uint8_t* code = routing.receiver.data();
    constexpr float UNKNOWN = std::numeric_limits<float>::infinity();

    // The cells still waiting, found block by block of rows side by side.
    const int blocks = std::min(ROUTING_PARTS, rows);
    std::vector<std::vector<std::int32_t>> found(static_cast<std::size_t>(blocks));
    for_each_part(0, blocks, double(terrain.height.size()), ROUTING_CELL_WORK, [&](int b) {
        const int r0 = std::max(1, static_cast<int>(static_cast<std::int64_t>(rows) * b / blocks));
        const int r1 = std::min(rows - 1, static_cast<int>(static_cast<std::int64_t>(rows) * (b + 1) / blocks));
        for (int r = r0; r < r1; ++r)
            for (int c = 1; c < cols - 1; ++c) {
                const std::int32_t cell = r * cols + c;
                if (w[cell] == UNKNOWN && code[cell] != FlowRouting::SEA)
                    found[static_cast<std::size_t>(b)].push_back(cell);
            }
    });
    // The regions, in the order of their first cell row by row; each region's cells in the order a
    // breadth-first walk from that cell reaches them.
    std::int32_t* region = routing.region.data();
    auto waits = [&](std::int32_t cell) { return w[cell] == UNKNOWN && code[cell] != FlowRouting::SEA; };
    const std::vector<std::int32_t> firsts = first_cells_of_regions(found, waits, region, nb, cols);
    std::size_t cells_waiting = 0;
    for (const std::vector<std::int32_t>& block : found) cells_waiting += block.size();
    const WalkedRegions walked = walk_regions(firsts, cells_waiting, waits, w, region, nb);
    if (walked.cells() == 0) return;

    // Parts of whole regions holding about an equal share of the cells.
    const std::size_t regions = walked.ends.size();
    const int parts = static_cast<int>(std::min<std::size_t>(ROUTING_PARTS, regions));
    std::vector<std::size_t> first_region(static_cast<std::size_t>(parts) + 1, regions);
    first_region[0] = 0;
    for (std::size_t g = 0, p = 1; g < regions && p < static_cast<std::size_t>(parts); ++g)
        if (walked.ends[g] * parts >= p * walked.cells()) first_region[p++] = g + 1;
    const std::size_t first = static_cast<std::size_t>(routing.tree_parts);
    if (routing.parts.size() < first + static_cast<std::size_t>(parts))
        routing.parts.resize(first + static_cast<std::size_t>(parts));
    routing.used_parts = routing.tree_parts + parts;
    // One flood (its heap and queues) per thread, reused from part to part.
    PerThread<RegionFlood> floods(
        RegionFlood{terrain.height.data(), w, code, region, terrain.sea_level_m, &nb, rows, cols, 0, {}, {}, {}});
    for_each_part(0, parts, double(walked.cells()), FLOOD_CELL_WORK, [&](int p) {
        RegionFlood& flood = floods.local();
        for (std::size_t g = first_region[static_cast<std::size_t>(p)];
             g < first_region[static_cast<std::size_t>(p) + 1]; ++g) {
            flood.run(static_cast<std::int32_t>(g), walked.first[g], walked.size(g),
                      routing.parts[first + static_cast<std::size_t>(p)]);
        }
    });
}

// The cell a land cell sends its water to (a land cell that is not an outlet and whose receiver is land).
inline std::int32_t receiver_cell(std::int32_t cell, std::uint8_t code, int cols) {
    const int k = code & 7;
    return cell + RECEIVER_OFFSETS[k][0] * cols + RECEIVER_OFFSETS[k][1];
}

// Drainage: one per land cell, added along the receivers from the sources down: the depressions' part
// first (its water may go into any part), then the other parts side by side.
void sum_drainage(const ErosionTerrain& terrain, FlowRouting& routing) {
    const int cols = terrain.cols();
    float* drainage = routing.drainage.data();
    const std::uint8_t* code = routing.receiver.data();
    const int parts = routing.used_parts;
    const double cells = double(terrain.height.size());
    for_each_part(0, parts, cells, WORK_PER_CELL, [&](int p) {
        for (const std::int32_t cell : routing.parts[static_cast<std::size_t>(p)]) drainage[cell] = 1.0f;
    });
    // Adds each cell's drainage to its receiver, from the sources down; `into_trees` false leaves out the
    // receivers in the trees (cells of other parts).
    auto pass_down = [&](int p, bool into_trees) {
        const std::vector<std::int32_t>& part = routing.parts[static_cast<std::size_t>(p)];
        for (auto it = part.rbegin(); it != part.rend(); ++it) {
            const std::int32_t cell = *it;
            const std::uint8_t c = code[cell];
            if (c & (FlowRouting::OUTLET | FlowRouting::RECEIVER_IS_SEA)) continue;
            const std::int32_t to = receiver_cell(cell, c, cols);
            if (into_trees || (code[to] & FlowRouting::DEPRESSION)) drainage[to] += drainage[cell];
        }
    };
    // The depressions' parts first, each on its own; then what they send into the trees, in order (several
    // parts may send water to one tree cell); then the trees.
    for_each_part(routing.tree_parts, parts, cells, ROUTING_CELL_WORK, [&](int p) { pass_down(p, false); });
    for (int p = routing.tree_parts; p < parts; ++p)
        for (const std::int32_t cell : routing.parts[static_cast<std::size_t>(p)]) {
            const std::uint8_t c = code[cell];
            if (c & (FlowRouting::OUTLET | FlowRouting::RECEIVER_IS_SEA)) continue;
            const std::int32_t to = receiver_cell(cell, c, cols);
            if (!(code[to] & FlowRouting::DEPRESSION)) drainage[to] += drainage[cell];
        }
    for_each_part(0, routing.tree_parts, cells, ROUTING_CELL_WORK, [&](int p) { pass_down(p, true); });
}

// A^m for drainage counts: a table for the many small counts, the power itself for the few large ones.
class AreaPower {
public:
    explicit AreaPower(double exponent) : exponent_(exponent), table_(TABLE_SIZE + 1) {
        table_[0] = 0.0;
        for (int a = 1; a <= TABLE_SIZE; ++a) table_[a] = exact_math::pow(a, exponent);
    }
    double operator()(float count) const {
        if (count <= static_cast<float>(TABLE_SIZE)) return table_[static_cast<int>(count)];
        return exact_math::pow(static_cast<double>(count), exponent_);
    }

private:
    static constexpr int TABLE_SIZE = 4096;
    double exponent_;
    std::vector<double> table_;
};

void check(const RiverParams& params) {
    if (!(params.time_step_yr >= 0 && params.erodibility_mm_per_yr >= 0 && params.diffusion_m2_per_yr >= 0 &&
          params.area_exponent > 0 && params.area_exponent < 1))
        throw std::invalid_argument("river parameters out of range");
}

// One implicit diffusion sweep along `n` positions for `lanes` independent lines: line l's value at
// position i is z[i * stride + l]. Solves (1 - lambda d^2/ds^2) x = z exactly (the Thomas algorithm):
// a sea cell holds at the sea level for its land neighbours and keeps its own height; the two ends
// let nothing through. cp and dp are scratch of z's layout. Adds to into_sea[l] the line's flow into
// the sea (per unit of cell area, in metres).
QUARLEN_INLINE void diffusion_sweep(float* z, float* cp, float* dp, int n, int lanes, std::ptrdiff_t stride,
                                    float lambda, float sea, float lowest, float top, double* into_sea) {
    const float sea_term = lambda * sea;
    // Forward: c'_i = -C m, d'_i = (r_i + A d'_{i-1}) m, m = 1 / (b_i + A c'_{i-1}).
    for (int i = 0; i < n; ++i) {
        const float* zi = z + i * stride;
        const float* zu = i > 0 ? zi - stride : zi;
        const float* zd = i < n - 1 ? zi + stride : zi;
        const float* cu = i > 0 ? cp + (i - 1) * stride : cp;
        const float* du = i > 0 ? dp + (i - 1) * stride : dp;
        float* ci = cp + i * stride;
        float* di = dp + i * stride;
        const bool has_up = i > 0, has_down = i < n - 1;
        for (int l = 0; l < lanes; ++l) {
            const float h = zi[l];
            const bool up_land = has_up && zu[l] > sea;
            const bool down_land = has_down && zd[l] > sea;
            const bool up_sea = has_up && !(zu[l] > sea);
            const bool down_sea = has_down && !(zd[l] > sea);
            const float b = 1.0f + (has_up ? lambda : 0.0f) + (has_down ? lambda : 0.0f);
            const float rhs = h + (up_sea ? sea_term : 0.0f) + (down_sea ? sea_term : 0.0f);
            const float a = up_land ? lambda : 0.0f;
            const float c = down_land ? lambda : 0.0f;
            const float m = 1.0f / (b + a * cu[l]);
            const bool land = h > sea;
            ci[l] = land ? -c * m : 0.0f;
            di[l] = land ? (rhs + a * du[l]) * m : h;
        }
    }
    // Back: x_i = d'_i - c'_i x_{i+1}.
    for (int i = n - 1; i >= 0; --i) {
        float* zi = z + i * stride;
        const float* zu = i > 0 ? zi - stride : zi;
        const float* zd = i < n - 1 ? zi + stride : zi;
        const float* ci = cp + i * stride;
        const float* di = dp + i * stride;
        const bool has_up = i > 0, has_down = i < n - 1;
        for (int l = 0; l < lanes; ++l) {
            const float h = zi[l];
            const bool land = h > sea;
            const float below = has_down ? zd[l] : 0.0f;  // already solved
            float x = di[l] - ci[l] * below;
            x = x > lowest ? x : lowest;
            x = x < top ? x : top;  // rounding may otherwise lift a cell at the top of the scale above it
            const int sea_sides = (has_up && !(zu[l] > sea) ? 1 : 0) + (has_down && !(zd[l] > sea) ? 1 : 0);
            const float out = land ? lambda * (x - sea) * static_cast<float>(sea_sides) : 0.0f;
            into_sea[l] += static_cast<double>(out);
            zi[l] = land ? x : h;
        }
    }
}

QUARLEN_INLINE void diffuse_column_strip(float* z, float* cp, float* dp, int rows, int lanes, std::ptrdiff_t stride,
                                         float lambda, float sea, float lowest, float top, double* into_sea) {
    diffusion_sweep(z, cp, dp, rows, lanes, stride, lambda, sea, lowest, top, into_sea);
}

constexpr int ROW_BAND = 16;  // rows swept together along the rows, one lane each
constexpr int COLUMN_STRIP = 256;

QUARLEN_INLINE void diffuse_row_band(float* lines, float* cp, float* dp, int cols, int lanes, float lambda, float sea,
                                     float lowest, float top, double* into_sea) {
    diffusion_sweep(lines, cp, dp, cols, lanes, ROW_BAND, lambda, sea, lowest, top, into_sea);
}

}  // namespace

void route_flow(const ErosionTerrain& terrain, FlowRouting& routing) {
    const int rows = terrain.rows(), cols = terrain.cols();
    ensure_shape(routing.receiver, rows, cols);
    ensure_shape(routing.water_level, rows, cols);
    ensure_shape(routing.drainage, rows, cols);
    if (!routing.region.same_shape(rows, cols)) routing.region = Grid<std::int32_t>(rows, cols, -1);
    const Neighbourhood nb(cols, terrain.cell_m);
    local_receivers(terrain, routing, nb);
    outlet_trees(terrain, routing, nb);
    flood_depressions(terrain, routing, nb);
    sum_drainage(terrain, routing);
}

double incise(ErosionTerrain& terrain, const RiverParams& params, const FlowRouting& routing) {
    check(params);
    if (params.erodibility_mm_per_yr == 0 || params.time_step_yr == 0) return 0.0;
    const int cols = terrain.cols();
    const double dx = terrain.cell_m;
    // F = K dt A^m / distance with K = erodibility / (1 km^2)^m and A = count x dx^2.
    const double k_dt = params.erodibility_mm_per_yr * 1e-3 * params.time_step_yr *
                        exact_math::pow(dx * dx / 1e6, params.area_exponent);
    const double f_straight = k_dt / dx, f_diagonal = k_dt / (dx * SQRT2);
    const AreaPower area_power(params.area_exponent);
    float* z = terrain.height.data();
    const float* w = routing.water_level.data();
    const float* drainage = routing.drainage.data();
    const std::uint8_t* code = routing.receiver.data();
    const float sea = terrain.sea_level_m, lowest = lowest_land(terrain);
    // Lowers the cells of part p in turn; returns the height they lost.
    auto cut_part = [&](int p) {
        double cut = 0.0;
        for (const std::int32_t cell : routing.parts[static_cast<std::size_t>(p)]) {
            const std::uint8_t c = code[cell];
            if (c & (FlowRouting::OUTLET | FlowRouting::LAKE)) continue;
            const std::int32_t to = receiver_cell(cell, c, cols);
            const float base =
                (c & FlowRouting::RECEIVER_IS_SEA) ? sea : ((code[to] & FlowRouting::LAKE) ? w[to] : z[to]);
            const float here = z[cell];
            if (here <= base) continue;
            const double f = (is_diagonal(c & 7) ? f_diagonal : f_straight) * area_power(drainage[cell]);
            float lowered = static_cast<float>((static_cast<double>(here) + f * static_cast<double>(base)) / (1.0 + f));
            lowered = lowered > lowest ? lowered : lowest;
            cut += static_cast<double>(here - lowered);
            z[cell] = lowered;
        }
        return cut;
    };
    // The trees first, side by side, then the cells routed through depressions, which may drain into them.
    const int parts = routing.used_parts;
    const double cells = double(terrain.height.size());
    std::vector<double> part_cut(static_cast<std::size_t>(parts), 0.0);
    for_each_part(0, routing.tree_parts, cells, ROUTING_CELL_WORK,
                  [&](int p) { part_cut[static_cast<std::size_t>(p)] = cut_part(p); });
    for_each_part(routing.tree_parts, parts, cells, ROUTING_CELL_WORK,
                  [&](int p) { part_cut[static_cast<std::size_t>(p)] = cut_part(p); });
    double cut = 0.0;
    for (const double c : part_cut) cut += c;
    return cut * dx * dx;
}

double diffuse(ErosionTerrain& terrain, double diffusion_m2_per_yr, double time_step_yr, FloatGrid& scratch_a,
               FloatGrid& scratch_b) {
    const int rows = terrain.rows(), cols = terrain.cols();
    if (diffusion_m2_per_yr <= 0 || time_step_yr <= 0) return 0.0;
    if (!scratch_a.same_shape(rows, cols) || !scratch_b.same_shape(rows, cols))
        throw std::invalid_argument("diffuse: scratch grids of another shape");
    const float lambda = static_cast<float>(diffusion_m2_per_yr * time_step_yr / (terrain.cell_m * terrain.cell_m));
    const float sea = terrain.sea_level_m, lowest = lowest_land(terrain), top = terrain.top_m;
    const SimdLevel level = simd_level();
    float* z = terrain.height.data();

    // Along the columns, strips of columns side by side; one accumulator per column.
    std::vector<double> column_flow(static_cast<std::size_t>(cols), 0.0);
    const int strips = (cols + COLUMN_STRIP - 1) / COLUMN_STRIP;
    for_each_part(0, strips, double(terrain.height.size()), ROUTING_CELL_WORK, [&](int s) {
        const int c0 = s * COLUMN_STRIP, width = std::min(COLUMN_STRIP, cols - c0);
        simd_dispatch_at<diffuse_column_strip>(level, z + c0, scratch_a.data() + c0, scratch_b.data() + c0, rows, width,
                                               static_cast<std::ptrdiff_t>(cols), lambda, sea, lowest, top,
                                               column_flow.data() + c0);
    });

    // Along the rows, bands of ROW_BAND rows turned into lines of one column each; one accumulator per row.
    std::vector<double> row_flow(static_cast<std::size_t>(rows) + ROW_BAND, 0.0);
    const int bands = (rows + ROW_BAND - 1) / ROW_BAND;
    // Each thread's lines and sweep buffers, reused from band to band.
    struct BandLines {
        explicit BandLines(std::size_t size) : lines(size), cp(size), dp(size) {}
        std::vector<float> lines, cp, dp;
    };
    PerThread<BandLines> band_lines(static_cast<std::size_t>(cols) * ROW_BAND);
    for_each_part(0, bands, double(terrain.height.size()), ROUTING_CELL_WORK, [&](int b) {
        BandLines& buffers = band_lines.local();
        std::vector<float>& lines = buffers.lines;
        const int r0 = b * ROW_BAND, lanes = std::min(ROW_BAND, rows - r0);
        for (int l = 0; l < lanes; ++l) {
            const float* row = z + static_cast<std::ptrdiff_t>(r0 + l) * cols;
            for (int c = 0; c < cols; ++c) lines[static_cast<std::size_t>(c) * ROW_BAND + l] = row[c];
        }
        simd_dispatch_at<diffuse_row_band>(level, lines.data(), buffers.cp.data(), buffers.dp.data(), cols, lanes,
                                           lambda, sea, lowest, top, row_flow.data() + r0);
        for (int l = 0; l < lanes; ++l) {
            float* row = z + static_cast<std::ptrdiff_t>(r0 + l) * cols;
            for (int c = 0; c < cols; ++c) row[c] = lines[static_cast<std::size_t>(c) * ROW_BAND + l];
        }
    });
    double into_sea = 0.0;
    for (const double f : column_flow) into_sea += f;
    for (const double f : row_flow) into_sea += f;
    return into_sea * terrain.cell_m * terrain.cell_m;
}

double rivers_step(ErosionTerrain& terrain, const RiverParams& params, FlowRouting& routing) {
    check(params);
    route_flow(terrain, routing);
    const double cut = incise(terrain, params, routing);
    // The routing's level and drainage grids are free once the rivers have cut.
    const double crept =
        diffuse(terrain, params.diffusion_m2_per_yr, params.time_step_yr, routing.water_level, routing.drainage);
    return cut + crept;
}

double roughen_land(ErosionTerrain& terrain, double amplitude_m, Rng& rng) {
    if (!(amplitude_m > 0)) return 0.0;
    const int rows = terrain.rows(), cols = terrain.cols();
    const float sea = terrain.sea_level_m, lowest = lowest_land(terrain), top = terrain.top_m;
    // Octave o: lattice spacing ROUGHNESS_WAVELENGTH_M / 2^o, amplitude halving, together amplitude_m.
    struct Lattice {
        double spacing, amplitude;
        int nx, ny;
        std::vector<double> values;
    };
    constexpr int OCTAVES = ROUGHNESS_OCTAVES;
    Lattice octaves[OCTAVES];
    double total_amplitude = 0.0;
    for (int o = 0; o < OCTAVES; ++o) total_amplitude += 1.0 / (1 << o);
    for (int o = 0; o < OCTAVES; ++o) {
        Lattice& l = octaves[o];
        l.spacing = std::max(ROUGHNESS_WAVELENGTH_M / (1 << o), terrain.cell_m);
        l.amplitude = amplitude_m / (1 << o) / total_amplitude;
        l.nx = static_cast<int>(std::ceil(cols * terrain.cell_m / l.spacing)) + 2;
        l.ny = static_cast<int>(std::ceil(rows * terrain.cell_m / l.spacing)) + 2;
        l.values.resize(static_cast<std::size_t>(l.nx) * l.ny);
        for (double& v : l.values) v = rng.uniform() * 2.0 - 1.0;
    }
    auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
    std::vector<double> added(static_cast<std::size_t>(rows), 0.0);
    float* z = terrain.height.data();
    parallel_for(rows, ROUTING_CELL_WORK * cols, [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (int r = static_cast<int>(r0); r < static_cast<int>(r1); ++r) {
            double row_added = 0.0;
            for (int c = 0; c < cols; ++c) {
                float& h = z[static_cast<std::ptrdiff_t>(r) * cols + c];
                if (!(h > sea)) continue;
                double bump = 0.0;
                for (const Lattice& l : octaves) {
                    const double x = (c + 0.5) * terrain.cell_m / l.spacing, y = (r + 0.5) * terrain.cell_m / l.spacing;
                    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
                    const double fx = smooth(x - ix), fy = smooth(y - iy);
                    const double* v0 = l.values.data() + static_cast<std::size_t>(iy) * l.nx + ix;
                    const double* v1 = v0 + l.nx;
                    bump += l.amplitude *
                            ((v0[0] * (1.0 - fx) + v0[1] * fx) * (1.0 - fy) + (v1[0] * (1.0 - fx) + v1[1] * fx) * fy);
                }
                float bumped = static_cast<float>(static_cast<double>(h) + bump);
                bumped = std::clamp(bumped, lowest, top);
                row_added += static_cast<double>(bumped - h);
                h = bumped;
            }
            added[static_cast<std::size_t>(r)] = row_added;
        }
    });
    double total = 0.0;
    for (const double a : added) total += a;
    FlowRouting routing;
    route_flow(terrain, routing);
    return total * terrain.cell_m * terrain.cell_m + fill_depressions(terrain, routing);
}

double fill_depressions(ErosionTerrain& terrain, const FlowRouting& routing) {
    // Only the last part of the order passes through depressions; the trees already run downhill.
    const int cols = terrain.cols();
    float* z = terrain.height.data();
    const std::uint8_t* code = routing.receiver.data();
    const float sea = terrain.sea_level_m, top = terrain.top_m, above = top + 1.0f;
    const float rise = static_cast<float>(FILLED_SLOPE * terrain.cell_m);
    const float rise_diagonal = static_cast<float>(FILLED_SLOPE * terrain.cell_m * SQRT2);
    double added = 0.0;
    for (int p = routing.tree_parts; p < routing.used_parts; ++p)
        for (const std::int32_t cell : routing.parts[static_cast<std::size_t>(p)]) {
            const std::uint8_t c = code[cell];
            if (c & FlowRouting::OUTLET) continue;
            const float below = (c & FlowRouting::RECEIVER_IS_SEA) ? sea : z[receiver_cell(cell, c, cols)];
            // Never above the top of the scale: a flat at the top stays flat there.
            const float least = std::min(
                top, std::max(std::nextafter(below, above), below + (is_diagonal(c & 7) ? rise_diagonal : rise)));
            if (z[cell] < least) {
                added += static_cast<double>(least - z[cell]);
                z[cell] = least;
            }
        }
    return added * terrain.cell_m * terrain.cell_m;
}

double erode_rivers(ErosionTerrain& terrain, const RiverParams& params, int steps, const ProcessProgress& progress) {
    FlowRouting routing;
    double out = 0.0;
    for (int s = 0; s < steps; ++s) {
        out += rivers_step(terrain, params, routing);
        if (progress) progress(static_cast<double>(s + 1) / steps);
    }
    return out;
}

}  // namespace quarlen::erosion
