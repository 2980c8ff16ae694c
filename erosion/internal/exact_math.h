#pragma once
// Logarithm, exponential, power and tangent from additions, multiplications and divisions alone.
// The C library picks its own code for these at run time by processor (with or without fused
// multiply-add), so its last bit may differ between machines; results that erosion writes must not,
// so it computes them here (the library is built without contraction into fused multiply-adds).
// Accurate to a few units in the last place of a double, which is far more than erosion needs.

#include <cmath>

namespace quarlen::erosion::exact_math {

inline constexpr double LN2_HI = 6.93147180369123816490e-01;  // ln 2 split so that k * LN2_HI is exact
inline constexpr double LN2_LO = 1.90821492927058770002e-10;

// Natural logarithm of x > 0 (finite).
inline double log(double x) {
    int e = 0;
    double m = std::frexp(x, &e);  // x = m * 2^e, m in [0.5, 1)
    if (m < 0.70710678118654752440) {
        m *= 2.0;
        e -= 1;
    }
    // log(m) = 2 atanh(t) with t = (m - 1) / (m + 1), |t| <= 0.1716.
    const double t = (m - 1.0) / (m + 1.0);
    const double t2 = t * t;
    double series = 2.0 / 19.0;
    for (int k = 17; k >= 1; k -= 2) series = 2.0 / k + t2 * series;
    const double k = static_cast<double>(e);
    return k * LN2_HI + (t * series + k * LN2_LO);
}

// e^x for |x| < 700.
inline double exp(double x) {
    const double n = std::nearbyint(x / (LN2_HI + LN2_LO));
    const double r = (x - n * LN2_HI) - n * LN2_LO;  // |r| <= 0.35
    double sum = 1.0;
    for (int k = 16; k >= 1; --k) sum = 1.0 + sum * r / k;
    return std::ldexp(sum, static_cast<int>(n));
}

// x^y for x > 0.
inline double pow(double x, double y) { return exp(y * log(x)); }

// tan(a) for an angle a in [0, pi/2), in radians.
inline double tan(double a) {
    const double a2 = a * a;
    double sine = 0.0, cosine = 0.0, term_s = a, term_c = 1.0;
    for (int k = 0; k < 30; ++k) {
        sine += term_s;
        cosine += term_c;
        term_s = -term_s * a2 / ((2 * k + 2) * (2 * k + 3));
        term_c = -term_c * a2 / ((2 * k + 1) * (2 * k + 2));
    }
    return sine / cosine;
}

inline constexpr double PI = 3.14159265358979323846;

}  // namespace quarlen::erosion::exact_math
