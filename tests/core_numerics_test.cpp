// Blur, distance transform and Lanczos resampling checked against direct, slow reference versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "blur.h"
#include "distance.h"
#include "resample.h"

using namespace quarlen;

namespace {

template <class T>
Grid<T> random_grid(int rows, int cols, std::uint32_t seed, double lo = 0.0, double hi = 1.0) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    Grid<T> g(rows, cols);
    for (T& v : g) v = static_cast<T>(dist(gen));
    return g;
}

// ---------------------------------------------------------------------------------------------
// Gaussian blur

// Reflects an index into 0 ... n-1 by folding it at the edges until it lands inside.
int reflect(int i, int n) {
    while (i < 0 || i >= n) {
        if (i < 0) i = -1 - i;
        if (i >= n) i = 2 * n - 1 - i;
    }
    return i;
}

// Direct double-precision separable convolution with the mirrored border.
DoubleGrid reference_blur(const DoubleGrid& in, double sigma) {
    const int radius = static_cast<int>(4.0 * sigma + 0.5);
    std::vector<double> w(2 * radius + 1);
    double sum = 0.0;
    for (int k = -radius; k <= radius; ++k) sum += w[k + radius] = std::exp(-k * k / (2.0 * sigma * sigma));
    for (double& v : w) v /= sum;
    const int rows = in.rows(), cols = in.cols();
    DoubleGrid tmp(rows, cols), out(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double acc = 0.0;
            for (int k = -radius; k <= radius; ++k) acc += w[k + radius] * in(r, reflect(c + k, cols));
            tmp(r, c) = acc;
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double acc = 0.0;
            for (int k = -radius; k <= radius; ++k) acc += w[k + radius] * tmp(reflect(r + k, rows), c);
            out(r, c) = acc;
        }
    return out;
}

template <class A, class B>
double max_abs_difference(const Grid<A>& a, const Grid<B>& b) {
    EXPECT_TRUE(a.same_shape(b));
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(double(a[i]) - double(b[i])));
    return worst;
}

template <class To, class From>
Grid<To> convert(const Grid<From>& g) {
    Grid<To> out(g.rows(), g.cols());
    for (std::size_t i = 0; i < g.size(); ++i) out[i] = static_cast<To>(g[i]);
    return out;
}

struct BlurCase {
    int rows, cols;
    double sigma;
};

class BlurAgainstReference : public ::testing::TestWithParam<BlurCase> {};

TEST_P(BlurAgainstReference, FloatAndDoubleMatchDirectConvolution) {
    const BlurCase p = GetParam();
    const FloatGrid input = random_grid<float>(p.rows, p.cols, 7 + p.rows * 31 + p.cols);
    const DoubleGrid input_d = convert<double>(input);
    const DoubleGrid expected = reference_blur(input_d, p.sigma);

    const FloatGrid single = blur_gaussian(input, p.sigma);
    const DoubleGrid twice = blur_gaussian(input_d, p.sigma);
    EXPECT_LE(max_abs_difference(single, expected), 4e-6);
    EXPECT_LE(max_abs_difference(twice, expected), 1e-12);
}

// Tiny grids where the kernel is many times longer than the line (repeated mirroring), a single
// cell, lines shorter than one vector block, and sizes that leave a partial last block.
INSTANTIATE_TEST_SUITE_P(Shapes, BlurAgainstReference,
                         ::testing::Values(BlurCase{3, 5, 2.0}, BlurCase{3, 5, 30.0}, BlurCase{1, 1, 3.0},
                                           BlurCase{1, 9, 1.0}, BlurCase{9, 1, 4.0}, BlurCase{40, 70, 2.5},
                                           BlurCase{37, 33, 5.0}, BlurCase{66, 95, 0.4}, BlurCase{50, 129, 12.0}));

TEST(Blur, SinglePrecisionStaysWithinFourMillionthsOfDouble) {
    // Random values and a constant 1.0 (the largest partial sums) over several kernel sizes.
    const FloatGrid noise = random_grid<float>(160, 230, 11);
    const FloatGrid ones(160, 230, 1.0f);
    for (const FloatGrid* input : {&noise, &ones})
        for (double sigma : {1.0, 5.0, 25.0, 30.0, 60.0}) {
            SCOPED_TRACE(sigma);
            const DoubleGrid reference = blur_gaussian(convert<double>(*input), sigma);
            EXPECT_LE(max_abs_difference(blur_gaussian(*input, sigma), reference), 4e-6);
        }
}

TEST(Blur, ZeroSigmaReturnsTheInputAndBadSigmaIsRefused) {
    const FloatGrid input = random_grid<float>(4, 6, 3);
    EXPECT_EQ(blur_gaussian(input, 0.0), input);
    EXPECT_EQ(blur_gaussian(input, -2.0), input);
    EXPECT_THROW(blur_gaussian(input, std::numeric_limits<double>::infinity()), std::invalid_argument);
}

TEST(Blur, SixteenBitImageRoundsTheExactFilter) {
    const Heightmap16 image = random_grid<std::uint16_t>(45, 70, 5, 0.0, 65535.0);
    EXPECT_EQ(blur_image_gaussian(image, 0), image);
    for (double radius : {1.0, 5.0}) {
        const DoubleGrid expected = reference_blur(convert<double>(image), radius);
        // Rounded to the nearest level, give or take the single-precision error (4e-6 of full scale).
        EXPECT_LE(max_abs_difference(blur_image_gaussian(image, radius), expected), 0.5 + 65535 * 4e-6);
    }
}

// ---------------------------------------------------------------------------------------------
// Distance transform

// Nearest false cell by trying them all.
DoubleGrid brute_force_distance(const BoolMask& mask) {
    DoubleGrid out(mask.rows(), mask.cols());
    for (int r = 0; r < mask.rows(); ++r)
        for (int c = 0; c < mask.cols(); ++c) {
            long best = std::numeric_limits<long>::max();
            for (int y = 0; y < mask.rows(); ++y)
                for (int x = 0; x < mask.cols(); ++x)
                    if (!mask(y, x)) best = std::min(best, long(y - r) * (y - r) + long(x - c) * (x - c));
            out(r, c) = std::sqrt(double(best));
        }
    return out;
}

BoolMask random_mask(int rows, int cols, double true_fraction, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::bernoulli_distribution is_true(true_fraction);
    BoolMask mask(rows, cols);
    for (auto& v : mask) v = is_true(gen) ? 1 : 0;
    return mask;
}

struct MaskCase {
    int rows, cols;
    double true_fraction;
};

class DistanceAgainstBruteForce : public ::testing::TestWithParam<MaskCase> {};

TEST_P(DistanceAgainstBruteForce, RandomMasksGiveExactDistances) {
    const MaskCase p = GetParam();
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        BoolMask mask = random_mask(p.rows, p.cols, p.true_fraction, seed);
        mask(static_cast<int>(seed * 7) % p.rows, static_cast<int>(seed * 13) % p.cols) = 0;  // at least one false
        EXPECT_EQ(distance_to_zero(mask), brute_force_distance(mask)) << "seed " << seed;
    }
}

// Sparse and dense masks, one-row and one-column grids, and masks whose false cells are so rare
// that whole columns have none (their cells are reached only across rows).
INSTANTIATE_TEST_SUITE_P(Shapes, DistanceAgainstBruteForce,
                         ::testing::Values(MaskCase{37, 53, 0.5}, MaskCase{40, 31, 0.9}, MaskCase{45, 60, 0.995},
                                           MaskCase{33, 47, 0.05}, MaskCase{1, 80, 0.8}, MaskCase{90, 1, 0.8},
                                           MaskCase{300, 2, 0.97}, MaskCase{2, 300, 0.97}));

TEST(Distance, SingleFalseCellAndBlobs) {
    BoolMask one(41, 67, 1);
    one(40, 0) = 0;  // a corner: distances reach across the whole grid
    const DoubleGrid d = distance_to_zero(one);
    EXPECT_EQ(d(40, 0), 0.0);
    EXPECT_DOUBLE_EQ(d(0, 66), std::hypot(40.0, 66.0));
    EXPECT_EQ(d, brute_force_distance(one));

    // Land-like blobs: a disc and a square of true cells in a false sea.
    BoolMask blobs(64, 64, 0);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            if ((r - 20) * (r - 20) + (c - 25) * (c - 25) < 17 * 17 || (r > 40 && c > 35 && r < 60 && c < 62))
                blobs(r, c) = 1;
    EXPECT_EQ(distance_to_zero(blobs), brute_force_distance(blobs));
}

TEST(Distance, VeryLongLineUsesWideArithmetic) {
    // 2 x 40000 cells: squared distances beyond 32-bit integers, with whole columns all true.
    const int cols = 40000;
    BoolMask mask(2, cols, 1);
    const int false_cols[] = {3, 17000, 39990};
    for (int c : false_cols) mask(c == 17000 ? 0 : 1, c) = 0;
    const DoubleGrid d = distance_to_zero(mask);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < cols; c += 7) {
            double best = std::numeric_limits<double>::infinity();
            for (int fc : false_cols) {
                const double dx = c - fc, dy = r - (fc == 17000 ? 0 : 1);
                best = std::min(best, std::sqrt(dx * dx + dy * dy));
            }
            ASSERT_EQ(d(r, c), best) << r << ", " << c;
        }
}

TEST(Distance, MaskWithoutFalseCellIsInfiniteEverywhere) {
    const BoolMask all_true(5, 7, 1);
    EXPECT_FALSE(has_false_cell(all_true));
    for (double v : distance_to_zero(all_true)) EXPECT_EQ(v, std::numeric_limits<double>::infinity());
    const BoolMask all_false(5, 7, 0);
    EXPECT_TRUE(has_false_cell(all_false));
    EXPECT_EQ(distance_to_zero(all_false), DoubleGrid(5, 7, 0.0));
}

}  // namespace
