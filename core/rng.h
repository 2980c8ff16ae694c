#pragma once
// The one random source of the program. Every draw goes through an Rng passed down the call
// chain, so that a seeded run (quarlen-cli --seed) is reproducible by any tool:
//   engine: std::mt19937 seeded with the 32-bit seed;
//   uniform double: two outputs a, b -> ((a >> 5) * 67108864.0 + (b >> 6)) / 9007199254740992.0;
//   random_int(lo, hi): r = hi - lo (0 -> lo, nothing drawn); mask = smallest 2^k - 1 >= r;
//     draw v = output & mask until v <= r; return lo + v.

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "core/grid.h"

namespace quarlen {

// The 32-bit Mersenne Twister, output for output the same sequence as std::mt19937 with the same seed.
// Written out here (instead of wrapping std::mt19937) so that long runs of outputs can be produced a
// whole state block at a time in vectorisable loops, which uniform_noise needs.
class Mt19937 {
public:
    static constexpr int STATE_SIZE = 624;

    explicit Mt19937(std::uint32_t seed);

    std::uint32_t operator()() {
        if (index_ == STATE_SIZE) regenerate();
        return temper(state_[index_++]);
    }
    // The next `count` outputs, in order; the same as `count` calls of operator().
    void generate(std::uint32_t* out, std::size_t count);

    // The output function applied to each state word.
    static std::uint32_t temper(std::uint32_t y) {
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        return y ^ (y >> 18);
    }

private:
    void regenerate();  // the twist: the next STATE_SIZE untempered words

    std::array<std::uint32_t, STATE_SIZE> state_;
    int index_ = STATE_SIZE;
};

class Rng {
public:
    explicit Rng(std::uint32_t seed) : engine_(seed) {}
    // A generator seeded from std::random_device: new values on every run and every press.
    static Rng unseeded();

    std::uint32_t next_u32() { return engine_(); }
    // Uniform in [0, 1) with 53 random bits.
    double uniform();
    // Uniform integer in [lo, hi], both ends included (lo <= hi, hi - lo < 2^32).
    std::int64_t random_int(std::int64_t lo, std::int64_t hi);
    // k distinct indices of 0 ... n-1 drawn uniformly without replacement (partial Fisher-Yates:
    // for i = 0 ... k-1 swap position i with random_int(i, n-1)); returned in draw order.
    std::vector<std::int64_t> sample_without_replacement(std::int64_t n, std::int64_t k);
    // The next `count` outputs of the engine at once (the same as `count` calls of next_u32).
    void next_u32_block(std::uint32_t* out, std::size_t count) { engine_.generate(out, count); }

private:
    Mt19937 engine_;
};

// rows x cols independent uniform samples in [0, 1), drawn row by row (one Rng::uniform per cell),
// each multiplied by `scale` (1.0 leaves them as drawn; any other value gives the same bits as
// multiplying the grid afterwards, without a second pass over it).
DoubleGrid uniform_noise(Rng& rng, int rows, int cols, double scale = 1.0);

// The next `count` samples of uniform_noise (one Rng::uniform each, times `scale`) into out[0 ... count).
void fill_uniform_noise(Rng& rng, double* out, std::size_t count, double scale);

}  // namespace quarlen
