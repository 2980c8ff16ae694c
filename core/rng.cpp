#include "core/rng.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>

#include "core/simd.h"

namespace quarlen {

Mt19937::Mt19937(std::uint32_t seed) {
    state_[0] = seed;
    for (int i = 1; i < STATE_SIZE; ++i) {
        const std::uint32_t prev = state_[i - 1];
        state_[i] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<std::uint32_t>(i);
    }
    index_ = STATE_SIZE;
}

namespace {

// The bulk loops below run through simd_dispatch, in a build for each instruction set. Every
// operation here is exact or bitwise, so all builds give the same bits.

// The twist: the next STATE_SIZE untempered words, in place. The first N - M words read only words
// not yet rewritten; the rest read words rewritten N - M = 227 steps earlier. Neither loop has a
// short dependence, so both vectorise.
QUARLEN_INLINE void twist_state(std::uint32_t* x) {
    constexpr int N = Mt19937::STATE_SIZE;
    constexpr int M = 397;
    const auto twist = [](std::uint32_t word, std::uint32_t next, std::uint32_t far) {
        const std::uint32_t y = (word & 0x80000000u) | (next & 0x7fffffffu);
        return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
    };
    for (int k = 0; k < N - M; ++k) x[k] = twist(x[k], x[k + 1], x[k + M]);
    for (int k = N - M; k < N - 1; ++k) x[k] = twist(x[k], x[k + 1], x[k + M - N]);
    x[N - 1] = twist(x[N - 1], x[0], x[M - 1]);
}

QUARLEN_INLINE void temper_words(const std::uint32_t* __restrict words, std::uint32_t* __restrict out,
                                 std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = Mt19937::temper(words[i]);
}

// out[i] = uniform double from the output pair raw[2i], raw[2i + 1], times scale. The same arithmetic
// as Rng::uniform followed by one multiplication, so the bits agree.
QUARLEN_INLINE void pairs_to_uniform(const std::uint32_t* __restrict raw, double* __restrict out, std::size_t count,
                                     double scale) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t a = raw[2 * i] >> 5;
        const std::uint32_t b = raw[2 * i + 1] >> 6;
        out[i] = (a * 67108864.0 + b) / 9007199254740992.0 * scale;
    }
}

}  // namespace

void Mt19937::regenerate() {
    simd_dispatch<twist_state>(state_.data());
    index_ = 0;
}

void Mt19937::generate(std::uint32_t* out, std::size_t count) {
    while (count > 0) {
        if (index_ == STATE_SIZE) regenerate();
        const std::size_t take = std::min<std::size_t>(count, static_cast<std::size_t>(STATE_SIZE - index_));
        simd_dispatch<temper_words>(state_.data() + index_, out, take);
        index_ += static_cast<int>(take);
        out += take;
        count -= take;
    }
}

Rng Rng::unseeded() {
    std::random_device device;
    return Rng(device());
}

double Rng::uniform() {
    const std::uint32_t a = next_u32() >> 5;
    const std::uint32_t b = next_u32() >> 6;
    return (a * 67108864.0 + b) / 9007199254740992.0;
}

std::int64_t Rng::random_int(std::int64_t lo, std::int64_t hi) {
    if (hi < lo) throw std::invalid_argument("random_int: empty range");
    const std::uint64_t range = static_cast<std::uint64_t>(hi - lo);
    if (range == 0) return lo;
    if (range > 0xFFFFFFFFull) throw std::invalid_argument("random_int: range wider than 32 bits");
    std::uint64_t mask = range;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    for (;;) {
        const std::uint64_t v = next_u32() & mask;
        if (v <= range) return lo + static_cast<std::int64_t>(v);
    }
}

std::vector<std::int64_t> Rng::sample_without_replacement(std::int64_t n, std::int64_t k) {
    if (k < 0 || k > n) throw std::invalid_argument("sample_without_replacement: k outside 0 ... n");
    std::vector<std::int64_t> pool(static_cast<std::size_t>(n));
    std::iota(pool.begin(), pool.end(), std::int64_t{0});
    for (std::int64_t i = 0; i < k; ++i) {
        const std::int64_t j = random_int(i, n - 1);
        std::swap(pool[static_cast<std::size_t>(i)], pool[static_cast<std::size_t>(j)]);
    }
    pool.resize(static_cast<std::size_t>(k));
    return pool;
}

void fill_uniform_noise(Rng& rng, double* out, std::size_t count, double scale) {
    // Draw the engine's outputs a chunk at a time and combine pairs exactly as Rng::uniform does;
    // the sequence is the same as one uniform() call per sample.
    constexpr std::size_t CHUNK = 1024;
    std::uint32_t raw[2 * CHUNK];
    for (std::size_t left = count; left > 0;) {
        const std::size_t n = std::min(left, CHUNK);
        rng.next_u32_block(raw, 2 * n);
        simd_dispatch<pairs_to_uniform>(raw, out, n, scale);
        out += n;
        left -= n;
    }
}

DoubleGrid uniform_noise(Rng& rng, int rows, int cols, double scale) {
    DoubleGrid noise = DoubleGrid::uninitialized(rows, cols);
    fill_uniform_noise(rng, noise.data(), noise.size(), scale);  // row by row
    return noise;
}

}  // namespace quarlen
