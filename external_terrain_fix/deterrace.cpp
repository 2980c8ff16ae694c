#include "external_terrain_fix/deterrace.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "core/parallel.h"

namespace quarlen::fix {
namespace {

constexpr int NO_EDGE = INT_MAX;  // the terrace has no edge of that kind

// Chamfer steps in tenths of a cell: 10 along a side, 14 across a corner (sqrt 2), 5 from a cell on a
// terrace's edge to the edge itself, which lies half-way to the next cell.
constexpr int SIDE_STEP = 10;
constexpr int CORNER_STEP = 14;
constexpr int EDGE_STEP = 5;

struct Neighbour {
    int dr, dc, step;
};
constexpr std::array<Neighbour, 8> NEIGHBOURS = {{{-1, -1, CORNER_STEP},
                                                  {-1, 0, SIDE_STEP},
                                                  {-1, 1, CORNER_STEP},
                                                  {0, -1, SIDE_STEP},
                                                  {0, 1, SIDE_STEP},
                                                  {1, -1, CORNER_STEP},
                                                  {1, 0, SIDE_STEP},
                                                  {1, 1, CORNER_STEP}}};

Gray8Grid levels_of(const Heightmap16& map) {
    Gray8Grid levels = Gray8Grid::uninitialized(map.rows(), map.cols());
    for (std::size_t i = 0; i < map.size(); ++i) levels[i] = static_cast<std::uint8_t>(map[i] >> 8);
    return levels;
}

// The chamfer distance of every cell from the nearest edge of its terrace towards a lower level
// (`towards_lower`) or a higher one, going only through cells of its own level; NO_EDGE where the
// terrace has no such edge. Dial's algorithm: the distances are small integers, so a ring of buckets
// replaces the priority queue, and cells are taken in a fixed order.
Grid<int> distance_to_edge(const Gray8Grid& levels, bool towards_lower) {
    const int rows = levels.rows(), cols = levels.cols();
    Grid<int> distance(rows, cols, NO_EDGE);
    constexpr int RING = CORNER_STEP + 1;
    std::array<std::vector<int>, RING> buckets;
    long long waiting = 0;
    const auto beyond = [&](std::uint8_t own, std::uint8_t other) { return towards_lower ? other < own : other > own; };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const std::uint8_t own = levels(r, c);
            bool edge = false;
            for (const Neighbour& n : NEIGHBOURS) {
                const int rr = r + n.dr, cc = c + n.dc;
                if (rr >= 0 && rr < rows && cc >= 0 && cc < cols && beyond(own, levels(rr, cc))) edge = true;
            }
            if (!edge) continue;
            distance(r, c) = EDGE_STEP;
            buckets[EDGE_STEP % RING].push_back(r * cols + c);
            ++waiting;
        }
    }
    for (int d = EDGE_STEP; waiting > 0; ++d) {
        std::vector<int>& bucket = buckets[d % RING];
        for (std::size_t k = 0; k < bucket.size(); ++k) {
            const int i = bucket[k];
            --waiting;
            const int r = i / cols, c = i % cols;
            if (distance(r, c) != d) continue;  // reached sooner by another way
            for (const Neighbour& n : NEIGHBOURS) {
                const int rr = r + n.dr, cc = c + n.dc;
                if (rr < 0 || rr >= rows || cc < 0 || cc >= cols || levels(rr, cc) != levels(r, c)) continue;
                const int reached = d + n.step;
                if (reached >= distance(rr, cc)) continue;
                distance(rr, cc) = reached;
                buckets[reached % RING].push_back(rr * cols + cc);
                ++waiting;
            }
        }
        bucket.clear();
    }
    return distance;
}

// The terraces: cells of one level joined through their eight neighbours, numbered from 0 in storage
// order; returns the number of terraces.
int label_terraces(const Gray8Grid& levels, Grid<int>& labels) {
    const int rows = levels.rows(), cols = levels.cols();
    labels = Grid<int>(rows, cols, -1);
    std::vector<int> stack;
    int count = 0;
    for (int start = 0; start < rows * cols; ++start) {
        if (labels[std::size_t(start)] >= 0) continue;
        labels[std::size_t(start)] = count;
        stack.push_back(start);
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int r = i / cols, c = i % cols;
            for (const Neighbour& n : NEIGHBOURS) {
                const int rr = r + n.dr, cc = c + n.dc;
                if (rr < 0 || rr >= rows || cc < 0 || cc >= cols) continue;
                const int j = rr * cols + cc;
                if (labels[std::size_t(j)] >= 0 || levels[std::size_t(j)] != levels[std::size_t(i)]) continue;
                labels[std::size_t(j)] = count;
                stack.push_back(j);
            }
        }
        ++count;
    }
    return count;
}

// The width of a typical terrace: the median, over the cells between a lower and a higher level, of
// the distance from one edge to the other.
int typical_terrace_width(const Grid<int>& down, const Grid<int>& up) {
    std::vector<int> widths;
    for (std::size_t i = 0; i < down.size(); ++i)
        if (down[i] != NO_EDGE && up[i] != NO_EDGE) widths.push_back(down[i] + up[i]);
    if (widths.empty()) return SIDE_STEP;
    std::nth_element(widths.begin(), widths.begin() + std::ptrdiff_t(widths.size() / 2), widths.end());
    return widths[widths.size() / 2];
}

// How far up its step (0 ... 1) a cell lies, from its distances to the terrace's lower and upper edges.
// Between two levels: in proportion. On a top (no level above): a dome, with the edge's slope at the
// rim and flat at the centre, half a step up (`largest_down`: the top's largest distance from its edge).
// In a hollow (no level below, such as a sea): down from the rim at a typical terrace's slope to the
// bottom of the step, then flat.
double rise_in_step(int down, int up, int largest_down, int typical_width) {
    if (down != NO_EDGE && up != NO_EDGE) return double(down) / double(down + up);
    if (down != NO_EDGE) {
        const double x = std::min(1.0, double(down) / double(std::max(largest_down, 1)));
        return 0.5 * (1.0 - (1.0 - x) * (1.0 - x));
    }
    if (up != NO_EDGE) return 1.0 - std::min(1.0, double(up) / double(typical_width));
    return 0.0;  // the whole map is one level: left as it is
}

constexpr int SMOOTHING_PASSES = 2;

// A 3 x 3 mean (cells beyond the edge left out), each result clamped to the cell's step.
Heightmap16 smooth_within_steps(const Heightmap16& map, const Gray8Grid& levels) {
    const int rows = map.rows(), cols = map.cols();
    Heightmap16 out = Heightmap16::uninitialized(rows, cols);
    // Nine neighbours read one by one, a division and a clamp: some ten plain per-cell passes a cell.
    parallel_for(rows, 10 * WORK_PER_CELL * cols, [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (int r = static_cast<int>(r0); r < r1; ++r) {
            for (int c = 0; c < cols; ++c) {
                int sum = 0, n = 0;
                for (int rr = std::max(r - 1, 0); rr <= std::min(r + 1, rows - 1); ++rr)
                    for (int cc = std::max(c - 1, 0); cc <= std::min(c + 1, cols - 1); ++cc) sum += map(rr, cc), ++n;
                const int low = levels(r, c) << 8;
                out(r, c) = static_cast<std::uint16_t>(std::clamp((sum + n / 2) / n, low, low + 255));
            }
        }
    });
    return out;
}

}  // namespace

LevelKind level_kind(const Heightmap16& map) {
    std::vector<std::uint8_t> seen(65536, 0);
    int distinct = 0;
    bool widened = true;
    for (const std::uint16_t v : map) {
        widened = widened && (v & 0xFF) == 0;
        if (!seen[v]) {
            seen[v] = 1;
            if (++distinct > 256) return LevelKind::full16;
        }
    }
    return widened ? LevelKind::widened8 : LevelKind::levels8;
}

bool has_8bit_steps(const Heightmap16& map) {
    if (map.empty() || level_kind(map) == LevelKind::full16) return false;
    const std::uint16_t first = map[0];
    return std::any_of(map.begin(), map.end(), [first](std::uint16_t v) { return v != first; });
}

std::string level_status(LevelKind kind) {
    if (kind == LevelKind::full16) return {};
    return "This map has only 256 levels (8-bit): \"Smooth 8-bit Steps\" turns its terraces into slopes.";
}

Heightmap16 deterrace(const Heightmap16& map) {
    if (map.empty()) return map;
    const Gray8Grid levels = levels_of(map);
    const Grid<int> down = distance_to_edge(levels, true);
    const Grid<int> up = distance_to_edge(levels, false);
    Grid<int> terrace;
    const int terraces = label_terraces(levels, terrace);
    std::vector<int> largest_down(std::size_t(terraces), 0);
    for (std::size_t i = 0; i < map.size(); ++i)
        if (down[i] != NO_EDGE)
            largest_down[std::size_t(terrace[i])] = std::max(largest_down[std::size_t(terrace[i])], down[i]);
    const int typical_width = typical_terrace_width(down, up);
    Heightmap16 ramp = Heightmap16::uninitialized(map.rows(), map.cols());
    for (std::size_t i = 0; i < map.size(); ++i) {
        const double rise = rise_in_step(down[i], up[i], largest_down[std::size_t(terrace[i])], typical_width);
        const int offset = std::min(255, static_cast<int>(rise * 256.0));
        ramp[i] = static_cast<std::uint16_t>((levels[i] << 8) + offset);
    }
    for (int pass = 0; pass < SMOOTHING_PASSES; ++pass) ramp = smooth_within_steps(ramp, levels);
    return ramp;
}

long long equal_neighbour_pairs(const Heightmap16& map) {
    long long pairs = 0;
    for (int r = 0; r < map.rows(); ++r)
        for (int c = 0; c < map.cols(); ++c) {
            if (c + 1 < map.cols() && map(r, c) == map(r, c + 1)) ++pairs;
            if (r + 1 < map.rows() && map(r, c) == map(r + 1, c)) ++pairs;
        }
    return pairs;
}

}  // namespace quarlen::fix
