#include "erosion/hydraulic.h"
#include "erosion/internal/droplet_lanes.h"
#include "erosion/internal/parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/simd.h"

namespace quarlen::erosion {
namespace {

// The round brush a droplet wears the ground with: nodes within the radius of its centre node, weighted
// by radius - distance and scaled so that the weights sum to the step's area in cells.
struct Brush {
    std::vector<int> rows, cols;
    std::vector<std::ptrdiff_t> offsets;  // rows * grid cols + cols
    std::vector<float> weights;
    int reach = 0;  // the largest row or column step

    Brush(double radius, double area, int grid_cols) {
        const int r = static_cast<int>(std::ceil(radius));
        double total = 0.0;
        std::vector<double> raw;
        for (int dr = -r; dr <= r; ++dr)
            for (int dc = -r; dc <= r; ++dc) {
                const double d = std::sqrt(static_cast<double>(dr * dr + dc * dc));
                const double w = radius - d;
                if (w <= 0) continue;
                rows.push_back(dr);
                cols.push_back(dc);
                offsets.push_back(static_cast<std::ptrdiff_t>(dr) * grid_cols + dc);
                raw.push_back(w);
                total += w;
                reach = std::max(reach, std::max(std::abs(dr), std::abs(dc)));
            }
        for (const double w : raw) weights.push_back(static_cast<float>(w / total * area));
    }
};

// The largest brush (in nodes) and step (in cells) of droplets stepped in lanes (runs_in_lanes).
constexpr std::size_t LANE_BRUSH_NODES = 32;
constexpr float LANE_STEP_CELLS = 1.1f;

// What every droplet of a run shares: the parameters as single-precision factors, the brush and the grid.
struct DropletRun {
    float* z;
    int rows, cols;
    float sea, lowest, top;
    float inertia, steering;  // steering = (1 - inertia) / cell width: turns a height gradient into a slope
    float capacity, erosion_rate, deposition_rate, keep_water, min_slope, gravity;
    float step, step_m, area;  // cells per step, metres per step, cells in a step's square
    float inverse_step, inverse_step_m, inverse_area;
    float last_x, last_y;  // a droplet stays below these, where every position has four nodes around it
    int lifetime;
    Brush brush;
};

// Height and gradient (in metres per cell) at (x, y), from the four nodes around it.
struct Sample {
    float height, gx, gy;
};

QUARLEN_INLINE Sample sample(const DropletRun& run, float x, float y) {
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
    const float* p = run.z + static_cast<std::ptrdiff_t>(iy) * run.cols + ix;
    const float h00 = p[0], h10 = p[1], h01 = p[run.cols], h11 = p[run.cols + 1];
    Sample s;
    s.gx = (h10 - h00) * (1.0f - fy) + (h11 - h01) * fy;
    s.gy = (h01 - h00) * (1.0f - fx) + (h11 - h10) * fx;
    s.height = (h00 * (1.0f - fx) + h10 * fx) * (1.0f - fy) + (h01 * (1.0f - fx) + h11 * fx) * fy;
    return s;
}

// Lowers the nodes of the brush around the node nearest to (x, y) by amount x weight, none below `floor`
// (the height the droplet runs down to, or the lowest land height: the ground is worn down towards where the
// water goes, not dug into pits below it) and no sea cell; returns the sediment taken, in sediment units
// (height over a step's square).
QUARLEN_INLINE float wear(const DropletRun& run, float x, float y, float amount, float floor) {
    const int cr = static_cast<int>(y + 0.5f), cc = static_cast<int>(x + 0.5f);
    const Brush& brush = run.brush;
    float* centre = run.z + static_cast<std::ptrdiff_t>(cr) * run.cols + cc;
    float taken = 0.0f;
    const std::size_t n = brush.weights.size();
    const bool inside =
        cr >= brush.reach && cc >= brush.reach && cr < run.rows - brush.reach && cc < run.cols - brush.reach;
    for (std::size_t i = 0; i < n; ++i) {
        if (!inside) {
            const int r = cr + brush.rows[i], c = cc + brush.cols[i];
            if (r < 0 || c < 0 || r >= run.rows || c >= run.cols) continue;
        }
        float* cell = centre + brush.offsets[i];
        const float old = *cell;
        float lowered = old - amount * brush.weights[i];
        lowered = lowered > floor ? lowered : floor;
        const float now = old > floor ? lowered : old;
        *cell = now;
        taken += old - now;
    }
    return taken * run.inverse_area;
}

// floor and ceil of a float as integers, without a call into the C library.
QUARLEN_INLINE int floor_int(float v) {
    const int i = static_cast<int>(v);
    return i - (v < static_cast<float>(i) ? 1 : 0);
}
QUARLEN_INLINE int ceil_int(float v) {
    const int i = static_cast<int>(v);
    return i + (v > static_cast<float>(i) ? 1 : 0);
}

// The weight of a node at `node` along one axis in the tent of a step's half-width around `at`.
QUARLEN_INLINE float tent_weight(const DropletRun& run, int node, float at) {
    const float t = 1.0f - std::fabs(static_cast<float>(node) - at) * run.inverse_step;
    return t > 0.0f ? t : 0.0f;
}

// Raises the nodes within a step of (x, y), weighted by a tent of that half-width, by amount in all
// (not on the sea, not above the top of the scale, land never down to the sea level); returns the sediment
// laid down.
QUARLEN_INLINE float lay_down(const DropletRun& run, float x, float y, float amount) {
    const float s = run.step;
    const int c0 = std::max(0, floor_int(x - s) + 1);
    const int c1 = std::min(run.cols - 1, ceil_int(x + s) - 1);
    const int r0 = std::max(0, floor_int(y - s) + 1);
    const int r1 = std::min(run.rows - 1, ceil_int(y + s) - 1);
    // The common case of two nodes each way is written out below (the same operations in the same order as
    // the general loops after it).
    auto tent = [&](int node, float at) { return tent_weight(run, node, at); };
    float laid = 0.0f;
    auto raise = [&](float* cell, float weight) {
        const float old = *cell;
        float raised = old + weight;
        raised = raised < run.top ? raised : run.top;
        // Rounding can leave a droplet a hair less than no sediment; laying that down never sinks land
        // into the sea.
        raised = raised > run.lowest ? raised : run.lowest;
        const float now = old > run.sea ? raised : old;
        *cell = now;
        laid += now - old;
    };
    if (c1 == c0 + 1 && r1 == r0 + 1) {
        const float wx0 = tent(c0, x), wx1 = tent(c1, x), wy0 = tent(r0, y), wy1 = tent(r1, y);
        const float sx = wx0 + wx1, sy = wy0 + wy1;
        if (!(sx > 0.0f && sy > 0.0f)) return 0.0f;
        const float scale = amount * run.area / (sx * sy);
        float* row0 = run.z + static_cast<std::ptrdiff_t>(r0) * run.cols + c0;
        float* row1 = row0 + run.cols;
        const float w0 = scale * wy0, w1 = scale * wy1;
        raise(row0, w0 * wx0);
        raise(row0 + 1, w0 * wx1);
        raise(row1, w1 * wx0);
        raise(row1 + 1, w1 * wx1);
        return laid * run.inverse_area;
    }
    constexpr int MAX_SIDE = 2 * 32 + 2;  // nodes within the longest step either side
    float wx[MAX_SIDE], wy[MAX_SIDE];
    float sx = 0.0f, sy = 0.0f;
    const int nc = std::min(MAX_SIDE, c1 - c0 + 1), nr = std::min(MAX_SIDE, r1 - r0 + 1);
    for (int i = 0; i < nc; ++i) {
        wx[i] = tent(c0 + i, x);
        sx += wx[i];
    }
    for (int j = 0; j < nr; ++j) {
        wy[j] = tent(r0 + j, y);
        sy += wy[j];
    }
    if (!(sx > 0.0f && sy > 0.0f)) return 0.0f;
    const float scale = amount * run.area / (sx * sy);
    for (int j = 0; j < nr; ++j) {
        float* row = run.z + static_cast<std::ptrdiff_t>(r0 + j) * run.cols + c0;
        const float wj = scale * wy[j];
        for (int i = 0; i < nc; ++i) raise(row + i, wj * wx[i]);
    }
    return laid * run.inverse_area;
}

// A tile of the schedule and what its droplets need.
struct Tile {
    int x0, y0, width, height;  // the cells that can start a droplet: columns x0 ... x0 + width - 1, ...
    int colour;
    std::int64_t land = 0;
    std::int64_t droplets = 0;
};

// A droplet under way.
struct Droplet {
    float x, y;
    float dir_x = 0.0f, dir_y = 0.0f, speed = 1.0f, water = 1.0f, sediment = 0.0f;
    int steps_left = 0;
};

// Moves a droplet one step: it turns down the slope, moves, and wears the ground or lays sediment down
// where it was. Returns false once it has ended, with what it carried into the sea or off the map (in
// sediment units) in `carried`; what it held at the end of its life is laid down where it stopped.
QUARLEN_INLINE bool step_droplet(const DropletRun& run, Droplet& d, float& carried) {
    if (d.steps_left > 0) {
        --d.steps_left;
        const Sample here = sample(run, d.x, d.y);
        d.dir_x = d.dir_x * run.inertia - here.gx * run.steering;
        d.dir_y = d.dir_y * run.inertia - here.gy * run.steering;
        const float length = std::sqrt(d.dir_x * d.dir_x + d.dir_y * d.dir_y);
        if (length > 0.0f) {  // else flat ground, nowhere to go: it ends here
            const float inverse_length = 1.0f / length;
            d.dir_x *= inverse_length;
            d.dir_y *= inverse_length;
            const float nx = d.x + d.dir_x * run.step, ny = d.y + d.dir_y * run.step;
            if (!(nx >= 0.0f && ny >= 0.0f && nx < run.last_x && ny < run.last_y)) {  // off the map
                carried = d.sediment;
                return false;
            }
            const float next_height = sample(run, nx, ny).height;
            if (next_height <= run.sea) {  // into the sea
                carried = d.sediment;
                return false;
            }
            const float drop = here.height - next_height;
            const float slope = drop * run.inverse_step_m;
            const float capacity =
                (slope > run.min_slope ? slope : run.min_slope) * d.speed * d.water * run.capacity * run.step_m;
            if (d.sediment > capacity || drop < 0.0f) {
                const float amount =
                    drop < 0.0f ? std::min(-drop, d.sediment) : (d.sediment - capacity) * run.deposition_rate;
                d.sediment -= lay_down(run, d.x, d.y, amount);
            } else {
                const float amount = std::min((capacity - d.sediment) * run.erosion_rate, drop);
                d.sediment += wear(run, d.x, d.y, amount, next_height > run.lowest ? next_height : run.lowest);
            }
            const float speed2 = d.speed * d.speed + slope * run.gravity;
            d.speed = std::sqrt(speed2 > 0.0f ? speed2 : 0.0f);
            d.water *= run.keep_water;
            d.x = nx;
            d.y = ny;
            return true;
        }
    }
    carried = d.sediment - lay_down(run, d.x, d.y, d.sediment);
    return false;
}

// The droplets of one tile in one round, in order: each starts where the tile's generator puts it.
class TileDroplets {
public:
    TileDroplets(const DropletRun& run, const BoolMask& can_start, const Tile& tile, Rng& gen, std::int64_t count)
        : run_(run), can_start_(can_start), tile_(tile), gen_(gen), left_(count) {}

    // Starts the next droplet; false when none is left.
    QUARLEN_INLINE bool start_next() {
        if (left_ == 0) return false;
        --left_;
        double x, y;
        do {
            x = tile_.x0 + gen_.uniform() * tile_.width;
            y = tile_.y0 + gen_.uniform() * tile_.height;
        } while (!can_start_(static_cast<int>(y), static_cast<int>(x)));
        // The position in single precision, kept inside the cell it was drawn in.
        const int cx = static_cast<int>(x), cy = static_cast<int>(y);
        droplet_ = Droplet{std::min(static_cast<float>(x), std::nextafter(static_cast<float>(cx + 1), 0.0f)),
                           std::min(static_cast<float>(y), std::nextafter(static_cast<float>(cy + 1), 0.0f))};
        droplet_.steps_left = run_.lifetime;
        return true;
    }
    // Moves the current droplet one step; when it ends, adds what it carried away and starts the next.
    // False once the last has ended.
    QUARLEN_INLINE bool step() {
        float carried_now;
        if (step_droplet(run_, droplet_, carried_now)) return true;
        carried += static_cast<double>(carried_now);
        return start_next();
    }

    // The droplets not yet started.
    std::int64_t left() const { return left_; }
    // The index of the tile among the run's tiles.
    int tile_index = 0;
    // The droplet under way (start_next and step set it; the lanes step it themselves meanwhile).
    Droplet& droplet() { return droplet_; }

    double carried = 0.0;  // in sediment units

private:
    const DropletRun& run_;
    const BoolMask& can_start_;
    const Tile& tile_;
    Rng& gen_;
    std::int64_t left_;
    Droplet droplet_{0.0f, 0.0f};
};

// Runs the droplets of two tiles (b may be null), their droplets stepped in turn: the two are independent,
// so one's arithmetic fills the other's waits, and each tile's droplets still run in their order. Built
// for each instruction set (the same operations in the same order in each: the same results).
QUARLEN_INLINE void run_tiles(TileDroplets* a, TileDroplets* b) {
    bool a_going = a->start_next();
    if (b) {
        bool b_going = b->start_next();
        while (a_going && b_going) {
            a_going = a->step();
            b_going = b->step();
        }
        while (b_going) b_going = b->step();
    }
    while (a_going) a_going = a->step();
}

// The rounds of the tiles (each a TileDroplets: one tile's droplets of one round), handed to the threads'
// lanes as soon as they may run. Tile k's round r takes the phase 4 r + colour of k; the only tiles whose
// droplets can reach a cell that k's reach are its eight neighbours (two tiles of a colour never do), so
// k's round r starts once each neighbour has ended its rounds of the phases before it, and a neighbour's
// round of a later phase starts only once k's has ended. Every cell then sees the droplets that reach it in
// the phase order, as when the phases run one after the other, so the result is the same; but a thread
// starts tiles of the next phases where their neighbours are done instead of waiting for the whole phase,
// and its lanes stay busy until the run's last tiles. Of the rounds that may run, the earliest phase goes
// first, then the one with the most droplets.
class TileRounds {
public:
    using Make = std::function<TileDroplets(int tile, int round)>;

    TileRounds(const std::vector<Tile>& tiles, int tiles_x, int rounds, Make make, ProcessProgress progress)
        : tiles_(tiles),
          tiles_x_(tiles_x),
          rounds_(rounds),
          make_(std::move(make)),
          progress_(std::move(progress)),
          done_(tiles.size(), 0),
          waiting_(tiles.size(), 0),
          running_(tiles.size()),
          carried_(tiles.size(), 0.0) {
        for (std::size_t k = 0; k < tiles.size(); ++k) {
            if (tiles[k].droplets == 0) done_[k] = rounds;
            unfinished_ += rounds - done_[k];
        }
        total_ = unfinished_;
        const std::lock_guard<std::mutex> lock(mutex_);
        for (int k = 0; k < static_cast<int>(tiles.size()); ++k) release(k);
    }

    // A round that may run, or null when none may now.
    TileDroplets* take() {
        if (ready_count_.load(std::memory_order_relaxed) == 0) return nullptr;
        const std::lock_guard<std::mutex> lock(mutex_);
        return pop();
    }

    // A round that may run, waiting for one while other threads hold rounds that may release one; null
    // once every round has ended or the run stops. The calling thread of the run (`reports`) also returns
    // null when the progress is due, to report it.
    TileDroplets* wait_take(bool reports) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return !ready_.empty() || unfinished_ == 0 || stopped() || (reports && progress_due()); });
        return pop();
    }

    // Round t has ended: its tile's neighbours' rounds that waited for it may run.
    void finish(TileDroplets* t) {
        const int k = t->tile_index;
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            carried_[static_cast<std::size_t>(k)] += t->carried;
            running_[static_cast<std::size_t>(k)].reset();
            end_round(k);
            wake = !ready_.empty() || unfinished_ == 0 || progress_due();
        }
        if (wake) cv_.notify_all();
    }

    // On the run's calling thread: reports the share of rounds ended when it has grown by a phase's worth.
    // When the progress throws, the other threads stop at their next step and the failure is rethrown here.
    void report_progress() {
        if (!progress_ || !progress_due()) return;
        const std::int64_t ended = total_ - unfinished_now_.load(std::memory_order_relaxed);
        reported_.store(ended, std::memory_order_relaxed);
        try {
            progress_(static_cast<double>(ended) / static_cast<double>(total_));
        } catch (...) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                stopped_.store(true, std::memory_order_relaxed);
            }
            cv_.notify_all();
            throw;
        }
    }

    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
    bool all_ended() const { return unfinished_now_.load(std::memory_order_relaxed) == 0; }
    bool has_ready() const { return ready_count_.load(std::memory_order_relaxed) > 0; }
    // What each tile's droplets carried into the sea or off the map, over its rounds in order.
    const std::vector<double>& carried() const { return carried_; }

private:
    struct Ready {
        int phase;
        std::int64_t droplets;
        int tile;
    };
    // The heap's order: the earliest phase on top, then the most droplets, then the first tile.
    static bool later(const Ready& a, const Ready& b) {
        if (a.phase != b.phase) return a.phase > b.phase;
        if (a.droplets != b.droplets) return a.droplets < b.droplets;
        return a.tile > b.tile;
    }

    std::int64_t droplets_in(int k, int round) const {
        const std::int64_t n = tiles_[static_cast<std::size_t>(k)].droplets;
        return n * (round + 1) / rounds_ - n * round / rounds_;
    }

    // Calls f(j) for the tiles around tile k (not k itself).
    template <class F>
    void for_each_neighbour(int k, const F& f) const {
        const int tiles_y = static_cast<int>(tiles_.size()) / tiles_x_;
        const int tx = k % tiles_x_, ty = k / tiles_x_;
        for (int y = std::max(0, ty - 1); y <= std::min(tiles_y - 1, ty + 1); ++y)
            for (int x = std::max(0, tx - 1); x <= std::min(tiles_x_ - 1, tx + 1); ++x)
                if (x != tx || y != ty) f(y * tiles_x_ + x);
    }

    // Whether tile k's next round may run: each neighbour has ended its rounds of the earlier phases.
    bool may_run(int k) const {
        const int round = done_[static_cast<std::size_t>(k)];
        const int colour = tiles_[static_cast<std::size_t>(k)].colour;
        bool may = true;
        for_each_neighbour(k, [&](int j) {
            const int before = round + (tiles_[static_cast<std::size_t>(j)].colour < colour ? 1 : 0);
            if (done_[static_cast<std::size_t>(j)] < before) may = false;
        });
        return may;
    }

    // Queues tile k's next round if it may run (a round without droplets ends at once, which may release
    // more).
    void release(int k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        if (waiting_[kk] || done_[kk] >= rounds_ || !may_run(k)) return;
        const int round = done_[kk];
        const std::int64_t droplets = droplets_in(k, round);
        if (droplets == 0) {
            end_round(k);
            return;
        }
        waiting_[kk] = 1;
        ready_.push_back({4 * round + tiles_[kk].colour, droplets, k});
        std::push_heap(ready_.begin(), ready_.end(), later);
        ready_count_.store(static_cast<int>(ready_.size()), std::memory_order_relaxed);
    }

    void end_round(int k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        waiting_[kk] = 0;
        ++done_[kk];
        --unfinished_;
        unfinished_now_.store(unfinished_, std::memory_order_relaxed);
        release(k);
        for_each_neighbour(k, [&](int j) { release(j); });
    }

    TileDroplets* pop() {
        if (ready_.empty() || stopped()) return nullptr;
        std::pop_heap(ready_.begin(), ready_.end(), later);
        const Ready r = ready_.back();
        ready_.pop_back();
        ready_count_.store(static_cast<int>(ready_.size()), std::memory_order_relaxed);
        std::optional<TileDroplets>& slot = running_[static_cast<std::size_t>(r.tile)];
        slot.emplace(make_(r.tile, done_[static_cast<std::size_t>(r.tile)]));
        slot->tile_index = r.tile;
        return &*slot;
    }

    // Whether a phase's worth of rounds has ended since the last report.
    bool progress_due() const {
        if (!progress_) return false;
        const std::int64_t ended = total_ - unfinished_now_.load(std::memory_order_relaxed);
        return ended - reported_.load(std::memory_order_relaxed) >= std::max<std::int64_t>(1, total_ / (4 * rounds_));
    }

    const std::vector<Tile>& tiles_;
    const int tiles_x_, rounds_;
    const Make make_;
    const ProcessProgress progress_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<int> done_;      // rounds ended, per tile (all of them for a tile without droplets)
    std::vector<char> waiting_;  // the tile's next round is queued or running
    std::vector<std::optional<TileDroplets>> running_;
    std::vector<double> carried_;
    std::vector<Ready> ready_;  // a heap (later)
    std::atomic<int> ready_count_{0};
    std::int64_t unfinished_ = 0, total_ = 0;
    std::atomic<std::int64_t> unfinished_now_{0};
    std::atomic<std::int64_t> reported_{0};  // rounds ended at the last report
    std::atomic<bool> stopped_{false};
};

// Droplets of several tiles stepped side by side, one tile's round in each lane of a vector (16 lanes of
// AVX-512, 8 of AVX2, 4 of plain x86-64): the tiles that run at once never reach the same cells, so the
// lanes are independent, and each lane's steps run in their order, computed exactly as step_droplet
// computes them (erosion/internal/droplet_lanes_kernel.h), so the result is the same as one tile after
// the other. A lane whose step is not the common one (its droplet ends, or lays sediment on more than two
// by two nodes) is left as it was by the kernel and steps on its own with step_droplet. When a tile's
// round is done, its lane takes the next round that may run (TileRounds).
class DropletLanes {
public:
    DropletLanes(SimdLevel level, const lanes::LaneRun& lane_run, TileRounds& rounds, bool reports)
        : lane_run_(lane_run), rounds_(rounds), reports_(reports) {
        switch (level) {
            case SimdLevel::avx512:
                kernel_ = lanes::step_lanes_avx512;
                lanes_ = 16;
                break;
            case SimdLevel::avx2:
                kernel_ = lanes::step_lanes_avx2;
                lanes_ = 8;
                break;
            case SimdLevel::sse2:
                kernel_ = lanes::step_lanes_sse2;
                lanes_ = 4;
                break;
        }
        state_ = {};
        for (int l = 0; l < lanes::MOST_LANES; ++l) tile_[l] = nullptr;
    }

    // Steps the lanes until every round has ended (or the run stops).
    void run() {
        for (;;) {
            if (reports_) rounds_.report_progress();
            if (busy_lanes_ == 0) {
                if (TileDroplets* t = rounds_.wait_take(reports_)) {
                    start(0, t);
                } else if (rounds_.stopped() || rounds_.all_ended()) {
                    return;
                }  // else the calling thread woke to report the progress
                continue;
            }
            if (busy_lanes_ < lanes_ && rounds_.has_ready()) fill_idle_lanes();
            if (rounds_.stopped()) return;
            kernel_(lane_run_, state_);
            for (int l = 0; l < lanes_; ++l)
                if (state_.busy[l] && !state_.common[l]) step_alone(l);
        }
    }

private:
    void fill_idle_lanes() {
        for (int l = 0; l < lanes_; ++l)
            if (!tile_[l]) {
                TileDroplets* t = rounds_.take();
                if (!t) return;
                start(l, t);
            }
    }

    // Lane l takes round t (which always has a droplet to start).
    void start(int l, TileDroplets* t) {
        if (!t->start_next()) {
            rounds_.finish(t);
            return;
        }
        tile_[l] = t;
        state_.busy[l] = -1;
        ++busy_lanes_;
        load(l, t->droplet());
    }

    // Lane l's round has ended: it takes the next that may run, if any.
    void end_round(int l) {
        TileDroplets* t = tile_[l];
        tile_[l] = nullptr;
        state_.busy[l] = 0;
        --busy_lanes_;
        rounds_.finish(t);
        if (TileDroplets* next = rounds_.take()) start(l, next);
    }

    void load(int l, const Droplet& d) {
        state_.x[l] = d.x;
        state_.y[l] = d.y;
        state_.dir_x[l] = d.dir_x;
        state_.dir_y[l] = d.dir_y;
        state_.speed[l] = d.speed;
        state_.water[l] = d.water;
        state_.sediment[l] = d.sediment;
        state_.steps_left[l] = d.steps_left;
    }

    // Lane l's step by step_droplet (through its tile), then its next droplet or round when it ends.
    void step_alone(int l) {
        TileDroplets* t = tile_[l];
        Droplet& d = t->droplet();
        d.x = state_.x[l];
        d.y = state_.y[l];
        d.dir_x = state_.dir_x[l];
        d.dir_y = state_.dir_y[l];
        d.speed = state_.speed[l];
        d.water = state_.water[l];
        d.sediment = state_.sediment[l];
        d.steps_left = state_.steps_left[l];
        if (t->step())
            load(l, t->droplet());
        else
            end_round(l);
    }

    const lanes::LaneRun& lane_run_;
    TileRounds& rounds_;
    const bool reports_;
    void (*kernel_)(const lanes::LaneRun&, lanes::LaneState&) = lanes::step_lanes_sse2;
    int lanes_ = 4;
    int busy_lanes_ = 0;
    TileDroplets* tile_[lanes::MOST_LANES];
    lanes::LaneState state_;
};

// The run's numbers and brush as the lane kernels take them; the brush lists live in `brush_lists`.
struct LaneBrush {
    std::vector<int> rows, cols, offsets;
};

lanes::LaneRun lane_run_of(const DropletRun& run, LaneBrush& brush_lists) {
    brush_lists.rows = run.brush.rows;
    brush_lists.cols = run.brush.cols;
    for (const std::ptrdiff_t o : run.brush.offsets) brush_lists.offsets.push_back(static_cast<int>(o));
    return {run.z,
            run.rows,
            run.cols,
            run.sea,
            run.lowest,
            run.top,
            run.inertia,
            run.steering,
            run.capacity,
            run.erosion_rate,
            run.deposition_rate,
            run.keep_water,
            run.min_slope,
            run.gravity,
            run.step,
            run.step_m,
            run.area,
            run.inverse_step,
            run.inverse_step_m,
            run.inverse_area,
            run.last_x,
            run.last_y,
            run.brush.reach,
            static_cast<int>(run.brush.weights.size()),
            brush_lists.rows.data(),
            brush_lists.cols.data(),
            brush_lists.offsets.data(),
            run.brush.weights.data()};
}

// Whether a run's droplets go in lanes: a small brush, and a step short enough that a droplet lays its
// sediment on two by two nodes nearly always (a lane steps on its own otherwise). Larger brushes and steps
// run two tiles at a time instead (run_tiles).
bool runs_in_lanes(const DropletRun& run) {
    return run.brush.weights.size() <= LANE_BRUSH_NODES && run.step <= LANE_STEP_CELLS;
}

// The lanes of a level's kernel.
int lanes_of(SimdLevel level) { return simd_bytes(level) / static_cast<int>(sizeof(float)); }

// The level whose lanes `threads` threads fill: about a sixth of the tiles with droplets have a round that
// may run at any time (the rounds wait for their neighbours'; measured on the generated map), so many
// threads run narrower vectors, whose steps cost less, rather than wide ones with most lanes idle. Each lane
// computes the same at every level, so this changes the speed alone. One thread keeps the level it is given
// (tests pin each level so).
SimdLevel lane_level(SimdLevel level, int threads, int tiles_with_droplets) {
    if (threads <= 1) return level;
    const int at_once = std::max(1, tiles_with_droplets / 6);
    while (level != SimdLevel::sse2 && threads * lanes_of(level) > at_once)
        level = static_cast<SimdLevel>(static_cast<int>(level) - 1);
    return level;
}

// Runs every tile's rounds in lanes (TileRounds, DropletLanes) on as many threads as the work pays for;
// returns what each tile's droplets carried away. The calling thread reports the progress.
std::vector<double> run_in_lanes(SimdLevel level, const lanes::LaneRun& lane_run, const std::vector<Tile>& tiles,
                                 int tiles_x, int rounds, double work, const TileRounds::Make& make,
                                 const ProcessProgress& progress) {
    TileRounds queue(tiles, tiles_x, rounds, make, progress);
    const int threads = std::max(1, threads_for(work));
    int with_droplets = 0;
    for (const Tile& t : tiles) with_droplets += t.droplets > 0 ? 1 : 0;
    level = lane_level(level, threads, with_droplets);
    const std::thread::id caller = std::this_thread::get_id();
    parallel_for(threads, work / threads, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t i = first; i < last; ++i)
            DropletLanes(level, lane_run, queue, std::this_thread::get_id() == caller).run();
    });
    if (progress) progress(1.0);
    return queue.carried();
}

void check(const DropletParams& p) {
    if (!(p.lifetime >= 1 && p.lifetime <= 100000 && p.inertia >= 0 && p.inertia < 1 && p.capacity >= 0 &&
          p.erosion_rate >= 0 && p.erosion_rate <= 1 && p.deposition_rate >= 0 && p.deposition_rate <= 1 &&
          p.evaporation >= 0 && p.evaporation < 1 && p.brush_radius > 0 && p.brush_radius <= 64 && p.min_slope >= 0 &&
          p.step > 0 && p.step <= 32 && p.gravity >= 0))
        throw std::invalid_argument("droplet parameters out of range");
}

}  // namespace

int droplet_reach(const DropletParams& params) {
    const double travel = std::ceil(params.lifetime * params.step);
    const double around = std::ceil(std::max(params.brush_radius, params.step));
    return static_cast<int>(travel + around) + 2;
}

int droplet_tile_cells(const DropletParams& params, const DropletSchedule& schedule) {
    const int least = 2 * droplet_reach(params) + 2;
    return std::max(least, schedule.tile_cells);
}

double erode_droplets(ErosionTerrain& terrain, const DropletParams& params, std::int64_t count, Rng& rng,
                      const ProcessProgress& progress, const DropletSchedule& schedule) {
    check(params);
    const int rows = terrain.rows(), cols = terrain.cols();
    if (count <= 0 || rows < 2 || cols < 2) return 0.0;

    // Cells that can start a droplet: land, with a node below and to the right.
    const float* z = terrain.height.data();
    BoolMask can_start(rows, cols, 0);
    parallel_for(rows - 1, WORK_PER_CELL * cols, [&](std::ptrdiff_t r0, std::ptrdiff_t r1) {
        for (std::ptrdiff_t r = r0; r < r1; ++r)
            for (int c = 0; c < cols - 1; ++c)
                can_start(static_cast<int>(r), c) = z[r * cols + c] > terrain.sea_level_m ? 1 : 0;
    });

    const int side = droplet_tile_cells(params, schedule);
    const int tiles_x = (cols + side - 1) / side, tiles_y = (rows + side - 1) / side;
    std::vector<Tile> tiles;
    for (int ty = 0; ty < tiles_y; ++ty)
        for (int tx = 0; tx < tiles_x; ++tx) {
            Tile t;
            t.x0 = tx * side;
            t.y0 = ty * side;
            t.width = std::max(0, std::min(t.x0 + side, cols - 1) - t.x0);
            t.height = std::max(0, std::min(t.y0 + side, rows - 1) - t.y0);
            t.colour = (ty % 2) * 2 + tx % 2;
            tiles.push_back(t);
        }
    parallel_for(static_cast<std::ptrdiff_t>(tiles.size()), WORK_PER_CELL * side * side,
                 [&](std::ptrdiff_t k0, std::ptrdiff_t k1) {
                     for (std::ptrdiff_t k = k0; k < k1; ++k) {
                         Tile& t = tiles[static_cast<std::size_t>(k)];
                         for (int r = t.y0; r < t.y0 + t.height; ++r)
                             for (int c = t.x0; c < t.x0 + t.width; ++c) t.land += can_start(r, c);
                     }
                 });
    std::int64_t land = 0;
    for (const Tile& t : tiles) land += t.land;
    if (land == 0) return 0.0;
    std::int64_t before = 0;
    for (Tile& t : tiles) {
        const std::int64_t first = count * before / land;
        before += t.land;
        t.droplets = count * before / land - first;
    }
    std::vector<Rng> generators;
    generators.reserve(tiles.size());
    for (std::size_t k = 0; k < tiles.size(); ++k) generators.emplace_back(rng.next_u32());

    const DropletRun run{terrain.height.data(),
                         rows,
                         cols,
                         terrain.sea_level_m,
                         std::nextafter(terrain.sea_level_m, terrain.top_m + 1.0f),
                         terrain.top_m,
                         static_cast<float>(params.inertia),
                         static_cast<float>((1.0 - params.inertia) / terrain.cell_m),
                         static_cast<float>(params.capacity),
                         static_cast<float>(params.erosion_rate),
                         static_cast<float>(params.deposition_rate),
                         static_cast<float>(1.0 - params.evaporation),
                         static_cast<float>(params.min_slope),
                         static_cast<float>(params.gravity),
                         static_cast<float>(params.step),
                         static_cast<float>(params.step * terrain.cell_m),
                         static_cast<float>(params.step * params.step),
                         static_cast<float>(1.0 / params.step),
                         static_cast<float>(1.0 / (params.step * terrain.cell_m)),
                         static_cast<float>(1.0 / (params.step * params.step)),
                         static_cast<float>(cols - 1),
                         static_cast<float>(rows - 1),
                         params.lifetime,
                         Brush(params.brush_radius, params.step * params.step, cols)};

    // Enough rounds that each colour of a round is a small part of the work.
    const double total_steps = static_cast<double>(count) * params.lifetime;
    const int rounds =
        schedule.rounds > 0 ? schedule.rounds : static_cast<int>(std::clamp(std::ceil(total_steps / 4e6), 1.0, 256.0));
    std::vector<double> carried(tiles.size(), 0.0);  // per tile, in sediment units
    const SimdLevel level = simd_level();
    const bool in_lanes = runs_in_lanes(run);
    LaneBrush lane_brush;
    const lanes::LaneRun lane_run = lane_run_of(run, lane_brush);
    auto tile_droplets = [&](int k, int round) {
        const Tile& t = tiles[static_cast<std::size_t>(k)];
        const std::int64_t first = t.droplets * round / rounds, last = t.droplets * (round + 1) / rounds;
        return TileDroplets(run, can_start, t, generators[static_cast<std::size_t>(k)], last - first);
    };
    if (in_lanes) {
        carried = run_in_lanes(level, lane_run, tiles, tiles_x, rounds, DROPLET_LANE_STEP_WORK * total_steps,
                               tile_droplets, progress);
    } else {
        std::vector<int> phase_tiles;
        for (int round = 0; round < rounds; ++round) {
            for (int colour = 0; colour < 4; ++colour) {
                phase_tiles.clear();
                for (std::size_t k = 0; k < tiles.size(); ++k)
                    if (tiles[k].colour == colour && tiles[k].droplets > 0) phase_tiles.push_back(static_cast<int>(k));
                const int n = static_cast<int>(phase_tiles.size());
                const double phase_work = DROPLET_STEP_WORK * total_steps / (4.0 * rounds);
                auto phase_tile = [&](int index) {
                    return tile_droplets(phase_tiles[static_cast<std::size_t>(index)], round);
                };
                // Two tiles at a time on each thread (run_tiles); the pairs share the phase's droplet steps.
                const int pairs = (n + 1) / 2;
                parallel_for(
                    pairs, phase_work / std::max(pairs, 1), [&](std::ptrdiff_t first_pair, std::ptrdiff_t last_pair) {
                        for (int i = static_cast<int>(first_pair); i < static_cast<int>(last_pair); ++i) {
                            TileDroplets a = phase_tile(2 * i);
                            if (2 * i + 1 < n) {
                                TileDroplets b = phase_tile(2 * i + 1);
                                simd_dispatch_at<run_tiles>(level, &a, &b);
                                carried[static_cast<std::size_t>(phase_tiles[static_cast<std::size_t>(2 * i + 1)])] +=
                                    b.carried;
                            } else {
                                simd_dispatch_at<run_tiles>(level, &a, static_cast<TileDroplets*>(nullptr));
                            }
                            carried[static_cast<std::size_t>(phase_tiles[static_cast<std::size_t>(2 * i)])] +=
                                a.carried;
                        }
                    });
                if (progress) progress(static_cast<double>(round * 4 + colour + 1) / (rounds * 4));
            }
        }
    }
    double total = 0.0;
    for (const double c : carried) total += c;
    return total * params.step * params.step * terrain.cell_m * terrain.cell_m;
}

}  // namespace quarlen::erosion
