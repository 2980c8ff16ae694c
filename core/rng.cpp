#include "rng.h"

#include <numeric>
#include <stdexcept>

namespace quarlen {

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

DoubleGrid uniform_noise(Rng& rng, int rows, int cols) {
    DoubleGrid noise(rows, cols);
    for (double& v : noise) v = rng.uniform();
    return noise;
}

}  // namespace quarlen
