// Blur, distance transform and Lanczos resampling checked against direct, slow reference versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/blur.h"
#include "core/distance.h"
#include "core/resample.h"
#include "core/rng.h"
#include "core/simd.h"
#include "tests/support/code_paths.h"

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

// The blur one output at a time, in the order of operations that every instruction set follows and
// the stored outputs of seeded runs depend on: weights normalised in double precision and rounded to
// the working type, each pair of taps k apart added before it is weighted, and in single precision
// partial sums of at most 16 taps joined in a double-precision total.
template <class T>
Grid<T> blur_in_documented_order(const Grid<T>& in, double sigma) {
    const int radius = static_cast<int>(4.0 * sigma + 0.5);
    std::vector<double> full(2 * radius + 1);
    double sum = 0.0;
    for (int k = -radius; k <= radius; ++k)
        sum += full[k + radius] = std::exp(-0.5 * (double(k) * k) / (sigma * sigma));
    std::vector<T> w(radius + 1);
    for (int k = 0; k <= radius; ++k) w[k] = static_cast<T>(full[k + radius] / sum);
    auto filter = [&](auto sample, int n, int i) {  // sample(j) for j in 0 ... n-1, mirrored beyond
        auto at = [&](int j) { return sample(reflect(j, n)); };
        T part = at(i) * w[0];
        double total = 0.0;
        for (int k = 1; k <= radius; ++k) {
            if (std::is_same_v<T, float> && k % 16 == 0) {
                total += part;
                part = T(0);
            }
            part += (at(i - k) + at(i + k)) * w[k];
        }
        return std::is_same_v<T, float> ? static_cast<T>(total + part) : part;
    };
    Grid<T> rows_done(in.rows(), in.cols()), out(in.rows(), in.cols());
    for (int r = 0; r < in.rows(); ++r)
        for (int c = 0; c < in.cols(); ++c) rows_done(r, c) = filter([&](int j) { return in(r, j); }, in.cols(), c);
    for (int r = 0; r < in.rows(); ++r)
        for (int c = 0; c < in.cols(); ++c) out(r, c) = filter([&](int j) { return rows_done(j, c); }, in.rows(), r);
    return out;
}

TEST(Blur, EveryInstructionSetSumsInTheDocumentedOrder) {
    // Shapes around the vector blocks: lines shorter than one, partial last blocks both ways, a
    // kernel longer than the lines, and a radius that ends a 16-tap chunk exactly.
    const std::vector<BlurCase> cases = {{1, 1, 2.0},   {5, 3, 6.0},   {17, 33, 1.0}, {16, 16, 3.75},
                                         {31, 47, 2.5}, {40, 9, 25.0}, {70, 101, 4.0}};
    for (const BlurCase& p : cases)
        for (const test::CodePath& path : test::code_paths()) {
            SCOPED_TRACE(testing::Message() << p.rows << "x" << p.cols << " sigma " << p.sigma << " " << path.name());
            const test::PinnedCodePath pinned(path);
            const FloatGrid f = random_grid<float>(p.rows, p.cols, 41, -2.0, 3.0);
            const DoubleGrid d = random_grid<double>(p.rows, p.cols, 42, -2.0, 3.0);
            const FloatGrid f_expected = blur_in_documented_order(f, p.sigma);
            const DoubleGrid d_expected = blur_in_documented_order(d, p.sigma);
            EXPECT_TRUE(blur_gaussian(f, p.sigma) == f_expected);
            EXPECT_TRUE(blur_gaussian(d, p.sigma) == d_expected);
            // Blurred where the grid lies: each band and strip must be read before it is written over.
            EXPECT_TRUE(blur_gaussian(FloatGrid(f), p.sigma) == f_expected);
            EXPECT_TRUE(blur_gaussian(DoubleGrid(d), p.sigma) == d_expected);
        }
}

TEST(Blur, BlurredNoiseEqualsTheBlurOfTheDrawnField) {
    // Partial last bands, one row, and a grid large enough to be shared between threads; after the
    // call the generator must stand where it would after drawing the whole field.
    const BlurCase cases[] = {{1, 7, 2.0}, {9, 5, 1.0}, {37, 53, 3.0}, {203, 157, 3.0}};
    for (const BlurCase& p : cases)
        for (const test::CodePath& path : test::code_paths()) {
            SCOPED_TRACE(testing::Message() << p.rows << "x" << p.cols << " " << path.name());
            const test::PinnedCodePath pinned(path);
            Rng drawn_first(99), drawn_in_bands(99);
            const DoubleGrid drawn = uniform_noise(drawn_first, p.rows, p.cols, 0.01);
            const DoubleGrid expected = blur_gaussian(drawn, p.sigma);  // into a grid of its own
            EXPECT_TRUE(blur_gaussian_uniform_noise(drawn_in_bands, p.rows, p.cols, 0.01, p.sigma) == expected);
            EXPECT_EQ(drawn_in_bands.next_u32(), drawn_first.next_u32());
        }
}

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
    EXPECT_EQ(blur_gaussian(input, 0.1), input);  // radius int(0.9) = 0: the kernel is the centre alone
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

TEST_P(DistanceAgainstBruteForce, RandomMasksGiveExactDistancesOnEveryInstructionSet) {
    const MaskCase p = GetParam();
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        BoolMask mask = random_mask(p.rows, p.cols, p.true_fraction, seed);
        mask(static_cast<int>(seed * 7) % p.rows, static_cast<int>(seed * 13) % p.cols) = 0;  // at least one false
        const DoubleGrid expected = brute_force_distance(mask);
        for (const test::CodePath& path : test::code_paths()) {
            const test::PinnedCodePath pinned(path);
            EXPECT_EQ(distance_to_zero(mask), expected) << "seed " << seed << " " << path.name();
        }
    }
}

// Sparse and dense masks, one-row and one-column grids, and masks whose false cells are so rare
// that whole columns have none (their cells are reached only across rows).
INSTANTIATE_TEST_SUITE_P(Shapes, DistanceAgainstBruteForce,
                         ::testing::Values(MaskCase{37, 53, 0.5}, MaskCase{40, 31, 0.9}, MaskCase{45, 60, 0.995},
                                           MaskCase{33, 47, 0.05}, MaskCase{1, 80, 0.8}, MaskCase{90, 1, 0.8},
                                           MaskCase{300, 2, 0.97}, MaskCase{2, 300, 0.97}));

TEST(Distance, BelowALimitMatchesTheWholeTransformWhereItIsBelow) {
    // Limits on both sides of the neighbourhood search, including the fix tool's default reach of
    // 1.533 cells and limits exactly at a distance (2 and sqrt(5)), where strictness matters.
    const double limits[] = {0.5, 1.0, 1.533, 2.0, std::sqrt(5.0), 3.9, 4.0, 6.5};
    for (const double true_fraction : {0.5, 0.9, 0.99}) {
        BoolMask mask = random_mask(37, 53, true_fraction, 11);
        mask(0, 0) = 0;
        const DoubleGrid exact = brute_force_distance(mask);
        for (const double limit : limits)
            for (const test::CodePath& path : test::code_paths()) {
                const test::PinnedCodePath pinned(path);
                DoubleGrid below(mask.rows(), mask.cols(), -1.0);
                distances_below_by_rows(mask, limit,
                                        [&](int r, const double* d) { std::copy(d, d + mask.cols(), below.row(r)); });
                for (std::size_t i = 0; i < mask.size(); ++i) {
                    if (exact[i] < limit)
                        ASSERT_EQ(below[i], exact[i]) << "limit " << limit << " cell " << i << " " << path.name();
                    else
                        ASSERT_GE(below[i], limit) << "limit " << limit << " cell " << i << " " << path.name();
                }
            }
    }
}

TEST(Distance, BelowALargeLimitHandsOverTheWholeTransformRowByRow) {
    // A mask large enough for the rows to be handed over from several threads, and one without a
    // false cell, whose distances are all +infinity.
    const BoolMask mask = random_mask(300, 257, 0.9, 21);
    const DoubleGrid whole = distance_to_zero(mask);
    const BoolMask all_true(20, 9, 1);
    for (const test::CodePath& path : test::code_paths()) {
        const test::PinnedCodePath pinned(path);
        for (const BoolMask* m : {&mask, &all_true}) {
            DoubleGrid rows(m->rows(), m->cols(), -1.0);
            distances_below_by_rows(*m, 1e9, [&](int r, const double* d) { std::copy(d, d + m->cols(), rows.row(r)); });
            EXPECT_EQ(rows, m == &mask ? whole : DoubleGrid(20, 9, std::numeric_limits<double>::infinity()))
                << path.name();
        }
    }
}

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

    // Bands of rows that are mostly land above bands that are mostly water: a band's row pass may
    // take another way than its neighbour's, and every level must give the same distances.
    BoolMask mixed = random_mask(70, 45, 0.97, 3);
    const BoolMask water = random_mask(70, 45, 0.1, 4);
    for (int r = 35; r < 70; ++r) std::copy(water.row(r), water.row(r) + 45, mixed.row(r));
    const DoubleGrid expected = brute_force_distance(mixed);
    for (const test::CodePath& path : test::code_paths()) {
        const test::PinnedCodePath pinned(path);
        EXPECT_EQ(distance_to_zero(mixed), expected) << path.name();
    }
}

TEST(Distance, TallGridWithoutFalseCellsInAColumn) {
    // Tall grids with one false cell: the other columns have none, and the squares of their column
    // distances would pass the 32-bit range if they were not capped. At 30000 rows the column
    // distances fit 16 bits, at 40000 they take 32 (and still fit the vector lanes of the row pass).
    for (const int rows : {30000, 40000})
        for (const test::CodePath& path : test::code_paths()) {
            const test::PinnedCodePath pinned(path);
            BoolMask mask(rows, 3, 1);
            mask(0, 0) = 0;
            const DoubleGrid d = distance_to_zero(mask);
            for (int r = 0; r < rows; r += 37)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(d(r, c), std::sqrt(double(r) * r + c * c)) << r << ", " << c << " " << path.name();
        }
}

TEST(Distance, VeryLongLinesAtBothWidthsOfArithmetic) {
    // 2 x 40000 cells: squared distances beyond 32-bit integers, with whole columns all true.
    // 2 x 20000 cells: still 32-bit, with the envelope's crossing points (quotients of squares of the
    // capped column distances) near the top of that range, on every instruction set.
    for (const int cols : {40000, 20000})
        for (const test::CodePath& path : test::code_paths()) {
            const test::PinnedCodePath pinned(path);
            BoolMask mask(2, cols, 1);
            const int middle = cols * 17 / 40;
            const int false_cols[] = {3, middle, cols - 10};
            for (int c : false_cols) mask(c == middle ? 0 : 1, c) = 0;
            const DoubleGrid d = distance_to_zero(mask);
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < cols; c += 7) {
                    double best = std::numeric_limits<double>::infinity();
                    for (int fc : false_cols) {
                        const double dx = c - fc, dy = r - (fc == middle ? 0 : 1);
                        best = std::min(best, std::sqrt(dx * dx + dy * dy));
                    }
                    ASSERT_EQ(d(r, c), best) << r << ", " << c << " " << path.name();
                }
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

// ---------------------------------------------------------------------------------------------
// Lanczos resampling

struct Size2 {
    int w, h;
};

// Shrinking, enlarging, mixed, one axis only, and tiny inputs.
const Size2 kResizes[][2] = {{{60, 40}, {23, 17}}, {{31, 29}, {97, 80}}, {{50, 50}, {80, 31}}, {{50, 50}, {50, 73}},
                             {{64, 30}, {21, 30}}, {{1, 1}, {5, 4}},     {{3, 2}, {1, 1}}};

TEST(Lanczos, SameSizeReturnsTheInputUnchanged) {
    const Gray8Grid g8 = random_grid<std::uint8_t>(13, 17, 1, 0, 255);
    const Heightmap16 g16 = random_grid<std::uint16_t>(13, 17, 2, 0, 65535);
    const Int32Grid g32 = random_grid<std::int32_t>(13, 17, 3, -2e9, 2e9);
    EXPECT_EQ(resize_lanczos(g8, 17, 13), g8);
    EXPECT_EQ(resize_lanczos(g16, 17, 13), g16);
    EXPECT_EQ(resize_lanczos(g32, 17, 13), g32);
    ColorImage rgba(17, 13, 4);
    for (auto& v : rgba.pixels) v = static_cast<std::uint8_t>(&v - rgba.pixels.data());
    EXPECT_EQ(resize_lanczos(rgba, 17, 13), rgba);
}

TEST(Lanczos, ConstantImagesStayConstant) {
    for (const auto& [from, to] : kResizes) {
        SCOPED_TRACE(testing::Message() << from.w << "x" << from.h << " -> " << to.w << "x" << to.h);
        for (std::uint8_t v : {0, 1, 137, 255}) {
            EXPECT_EQ(resize_lanczos(Gray8Grid(from.h, from.w, v), to.w, to.h), Gray8Grid(to.h, to.w, v));
            EXPECT_EQ(resize_lanczos(ColorImage(from.w, from.h, 3, v), to.w, to.h), ColorImage(to.w, to.h, 3, v));
        }
        for (std::uint16_t v : {0, 12345, 65535})
            EXPECT_EQ(resize_lanczos(Heightmap16(from.h, from.w, v), to.w, to.h), Heightmap16(to.h, to.w, v));
        for (std::int32_t v : {std::numeric_limits<std::int32_t>::min(), -7, std::numeric_limits<std::int32_t>::max()})
            EXPECT_EQ(resize_lanczos(Int32Grid(from.h, from.w, v), to.w, to.h), Int32Grid(to.h, to.w, v));
    }
}

TEST(Lanczos, RampKeepsItsGeometry) {
    // A symmetric, normalised filter reproduces a linear ramp away from the borders (to a few
    // hundredths of a pixel, the sampled kernel being not quite symmetric): output column x samples
    // the input at (x + 0.5) * in / out - 0.5. A window off by half a pixel would be 300 off.
    for (int out_w : {37, 160}) {
        Heightmap16 ramp(4, 100);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 100; ++c) ramp(r, c) = static_cast<std::uint16_t>(1000 + 600 * c);
        const Heightmap16 out = resize_lanczos(ramp, out_w, 4);
        const double scale = 100.0 / out_w, support = 3.0 * std::max(scale, 1.0);
        for (int x = 0; x < out_w; ++x) {
            const double centre = (x + 0.5) * scale - 0.5;
            if (centre - support < 0 || centre + support > 99) continue;  // window reaches a border
            EXPECT_NEAR(out(2, x), 1000 + 600 * centre, 0.05 * 600) << "column " << x;
        }
    }
}

TEST(Lanczos, ShrinkingWidensTheKernelAgainstAliasing) {
    // A one-pixel checkerboard shrunk about 3.5 times is an even grey; a kernel that did not widen
    // would pick up the pattern.
    Gray8Grid checker(80, 80);
    for (int r = 0; r < 80; ++r)
        for (int c = 0; c < 80; ++c) checker(r, c) = ((r + c) % 2) ? 255 : 0;
    const Gray8Grid small = resize_lanczos(checker, 23, 23);
    for (int r = 2; r < 21; ++r)
        for (int c = 2; c < 21; ++c) EXPECT_NEAR(small(r, c), 127.5, 3.0) << r << ", " << c;
}

TEST(Lanczos, OvershootIsClampedToTheTypesRange) {
    // A step edge enlarged rings past both of its levels. A step from 1000 to 2000 has room for the
    // ringing and shows where it is; steps over a type's whole range must clamp there.
    constexpr std::int32_t lo32 = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi32 = std::numeric_limits<std::int32_t>::max();
    Heightmap16 room(1, 12);
    Gray8Grid step8(1, 12);
    Heightmap16 step16(1, 12);
    Int32Grid step32(1, 12);
    for (int c = 0; c < 12; ++c) {
        const bool high = c >= 6;
        room(0, c) = high ? 2000 : 1000;
        step8(0, c) = high ? 255 : 0;
        step16(0, c) = high ? 65535 : 0;
        step32(0, c) = high ? hi32 : lo32;
    }
    const Heightmap16 shape = resize_lanczos(room, 48, 1);
    const Gray8Grid big8 = resize_lanczos(step8, 48, 1);
    const Heightmap16 big16 = resize_lanczos(step16, 48, 1);
    const Int32Grid big32 = resize_lanczos(step32, 48, 1);
    int below = 0, above = 0;
    for (int x = 0; x < 48; ++x) {
        SCOPED_TRACE(x);
        const double t = (shape(0, x) - 1000.0) / 1000.0;  // 0 and 1 at the two levels
        if (t < -0.001) {
            ++below;
            EXPECT_EQ(big8(0, x), 0);
            EXPECT_EQ(big16(0, x), 0);
            EXPECT_EQ(big32(0, x), lo32);
        } else if (t > 1.001) {
            ++above;
            EXPECT_EQ(big8(0, x), 255);
            EXPECT_EQ(big16(0, x), 65535);
            EXPECT_EQ(big32(0, x), hi32);
        } else {
            EXPECT_NEAR(big8(0, x), 255 * t, 1.0);
            EXPECT_NEAR(big16(0, x), 65535 * t, 66.0);
            EXPECT_NEAR(big32(0, x), lo32 + 4294967295.0 * t, 4.3e6);
        }
    }
    EXPECT_GT(below, 0);
    EXPECT_GT(above, 0);
}

ColorImage interleave(const std::vector<Gray8Grid>& channels) {
    ColorImage image(channels[0].cols(), channels[0].rows(), static_cast<int>(channels.size()));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int k = 0; k < image.channels; ++k) image.pixel(x, y)[k] = channels[k](y, x);
    return image;
}

TEST(Lanczos, ColourChannelsAreResampledIndependently) {
    // Every channel of an RGB or RGBA image comes out exactly as that channel resized on its own,
    // with a distinct pattern in each (noise, a gradient, stripes, a transparent hole).
    Gray8Grid gradient(41, 57), stripes(41, 57), alpha(41, 57, 255);
    for (int r = 0; r < 41; ++r)
        for (int c = 0; c < 57; ++c) {
            gradient(r, c) = static_cast<std::uint8_t>(4 * c);
            stripes(r, c) = (r / 3) % 2 ? 250 : 5;
            if (std::abs(r - 20) < 8 && std::abs(c - 30) < 8) alpha(r, c) = 0;
        }
    const std::vector<Gray8Grid> channels = {random_grid<std::uint8_t>(41, 57, 9, 0, 255), gradient, stripes, alpha};
    for (const auto& [from, to] : {std::pair{57, 41}, std::pair{20, 33}, std::pair{90, 70}, std::pair{30, 41}}) {
        SCOPED_TRACE(testing::Message() << from << " x " << to);
        for (int count : {3, 4}) {
            const std::vector<Gray8Grid> used(channels.begin(), channels.begin() + count);
            std::vector<Gray8Grid> each;
            for (const Gray8Grid& g : used) each.push_back(resize_lanczos(g, from, to));
            EXPECT_EQ(resize_lanczos(interleave(used), from, to), interleave(each)) << count << " channels";
        }
    }
}

TEST(Lanczos, DegenerateSizes) {
    const Gray8Grid g(4, 4, 9);
    EXPECT_EQ(resize_lanczos(g, 0, 4), Gray8Grid(4, 0));  // no pixels asked, none given
    EXPECT_TRUE(resize_lanczos(ColorImage(4, 4, 3), 3, 0).empty());
    EXPECT_THROW(resize_lanczos(g, 3, -1), std::invalid_argument);
    EXPECT_THROW(resize_lanczos(Gray8Grid(), 3, 3), std::invalid_argument);
    EXPECT_THROW(resize_lanczos(ColorImage(4, 4, 5), 3, 3), std::invalid_argument);
    EXPECT_THROW(LanczosPlan(0, 10, 5, 5), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// Resampling plan for the draw canvas

ColorImage grey_to_rgb(const Gray8Grid& g) { return interleave({g, g, g}); }

struct PlanCase {
    Size2 in, out;
};

class LanczosPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(LanczosPlanTest, PartialUpdatesGiveThePixelsOfAFullResize) {
    const PlanCase p = GetParam();
    Gray8Grid grey = random_grid<std::uint8_t>(p.in.h, p.in.w, 21, 0, 255);
    LanczosPlan plan(p.in.w, p.in.h, p.out.w, p.out.h);
    ColorImage shown;
    plan.run(grey, shown);
    ASSERT_EQ(shown, resize_lanczos(grey_to_rgb(grey), p.out.w, p.out.h));

    // Brush-like changes: a band in the middle, the first rows, the last rows, one row.
    std::mt19937 gen(5);
    for (const auto& [begin, end] : {std::pair{p.in.h / 2 - 5, p.in.h / 2 + 6}, std::pair{0, 3},
                                     std::pair{p.in.h - 4, p.in.h}, std::pair{p.in.h / 3, p.in.h / 3 + 1}}) {
        SCOPED_TRACE(testing::Message() << "rows " << begin << " to " << end);
        for (int r = begin; r < end; ++r)
            for (int c = p.in.w / 4; c < p.in.w / 2; ++c) grey(r, c) = static_cast<std::uint8_t>(gen());
        const auto [first, last] = plan.update_rows(grey, begin, end, shown);
        EXPECT_EQ(std::pair(first, last), plan.output_rows_reached(begin, end));
        EXPECT_LT(last - first, p.out.h / 2);  // only part of the image was redone
        EXPECT_EQ(shown, resize_lanczos(grey_to_rgb(grey), p.out.w, p.out.h));
    }
}

// The same for RGB input, each channel its own pattern; a switch between grey and RGB input redraws
// the whole picture.
TEST_P(LanczosPlanTest, PartialUpdatesOfAnRgbImageGiveThePixelsOfAFullResize) {
    const PlanCase p = GetParam();
    ColorImage image = interleave({random_grid<std::uint8_t>(p.in.h, p.in.w, 31, 0, 255),
                                   random_grid<std::uint8_t>(p.in.h, p.in.w, 32, 0, 255),
                                   random_grid<std::uint8_t>(p.in.h, p.in.w, 33, 0, 255)});
    const Gray8Grid grey = random_grid<std::uint8_t>(p.in.h, p.in.w, 21, 0, 255);
    LanczosPlan plan(p.in.w, p.in.h, p.out.w, p.out.h);
    ColorImage shown;
    plan.run(grey, shown);
    EXPECT_EQ(plan.update_rows(image, 2, 3, shown), plan.output_rows_reached(0, p.in.h)) << "grey to RGB: whole";
    ASSERT_EQ(shown, resize_lanczos(image, p.out.w, p.out.h));

    std::mt19937 gen(6);
    for (const auto& [begin, end] : {std::pair{p.in.h / 2 - 5, p.in.h / 2 + 6}, std::pair{0, 3},
                                     std::pair{p.in.h - 4, p.in.h}, std::pair{p.in.h / 3, p.in.h / 3 + 1}}) {
        SCOPED_TRACE(testing::Message() << "rows " << begin << " to " << end);
        for (int r = begin; r < end; ++r)
            for (int c = p.in.w / 4; c < p.in.w / 2; ++c)
                for (int ch = 0; ch < 3; ++ch) image.pixel(c, r)[ch] = static_cast<std::uint8_t>(gen());
        const auto [first, last] = plan.update_rows(image, begin, end, shown);
        EXPECT_EQ(std::pair(first, last), plan.output_rows_reached(begin, end));
        EXPECT_EQ(shown, resize_lanczos(image, p.out.w, p.out.h));
    }
    plan.update_rows(grey, 2, 3, shown);
    EXPECT_EQ(shown, resize_lanczos(grey_to_rgb(grey), p.out.w, p.out.h)) << "RGB to grey: whole";
}

// Each way the plan can go: columns then rows, rows then columns, one axis only, the same size.
INSTANTIATE_TEST_SUITE_P(Sizes, LanczosPlanTest,
                         ::testing::Values(PlanCase{{80, 80}, {104, 78}}, PlanCase{{80, 80}, {60, 100}},
                                           PlanCase{{80, 80}, {80, 61}}, PlanCase{{80, 80}, {121, 80}},
                                           PlanCase{{80, 80}, {80, 80}}, PlanCase{{90, 70}, {37, 150}}));

TEST(LanczosPlan, RejectsInputOfAnotherSizeOrLayout) {
    LanczosPlan plan(10, 10, 20, 20);
    ColorImage out;
    EXPECT_THROW(plan.run(Gray8Grid(11, 10), out), std::invalid_argument);
    EXPECT_THROW(plan.run(ColorImage(10, 11, 3), out), std::invalid_argument);
    EXPECT_THROW(plan.run(ColorImage(10, 10, 4), out), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// Instruction sets and thread counts

TEST(Simd, EveryInstructionSetAndThreadCountComputesTheSameValues) {
    const FloatGrid f = random_grid<float>(70, 101, 31);
    const DoubleGrid d = random_grid<double>(70, 101, 32);
    const Heightmap16 h = random_grid<std::uint16_t>(70, 101, 33, 0, 65535);
    const Int32Grid i = random_grid<std::int32_t>(70, 101, 34, -2e9, 2e9);
    ColorImage rgb(101, 70, 3);
    for (auto& v : rgb.pixels) v = static_cast<std::uint8_t>((&v - rgb.pixels.data()) * 37 % 251);

    auto compute_all = [&] {
        return std::tuple(blur_gaussian(f, 2.5), blur_gaussian(f, 25.0), blur_gaussian(d, 3.0),
                          blur_image_gaussian(h, 5), resize_lanczos(rgb, 40, 33), resize_lanczos(rgb, 150, 100),
                          resize_lanczos(h, 33, 120), resize_lanczos(i, 160, 50));
    };
    const auto best = compute_all();
    for (const test::CodePath& path : test::code_paths()) {
        const test::PinnedCodePath pinned(path);
        EXPECT_TRUE(compute_all() == best) << path.name();
    }
}

}  // namespace
