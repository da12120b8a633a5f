// Shared fixtures for the TarvikStandard tests.
#ifndef TARVIK_TEST_SUPPORT_H
#define TARVIK_TEST_SUPPORT_H

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "TarvikStandard.h"
#include "cal_catalogue.h"

namespace tarvik::test {

inline constexpr std::array<std::int32_t, 3> Grids{31, 36, 40};

// Gives null for a count outside the three grids, and Row indexes the result unchecked, so Row may
// only be called with 31, 36 or 40.
inline const CalCoefficientRow *TableFor(std::int32_t n) {
    switch (n) {
    case 31:
        return CalRowTable31;
    case 36:
        return CalRowTable36;
    case 40:
        return CalRowTable40;
    default:
        return nullptr;
    }
}

// Rows lie flat, n for each block in turn: n = 36, block 2 and i = 5 give index 77.
inline const CalCoefficientRow &Row(std::int32_t n, int block, int i) {
    return TableFor(n)[block * n + i];
}

inline double Weight(const CalCoefficientRow &row, int m) {
    const double weights[4] = {row.w0, row.w1, row.w2, row.w3};
    return weights[m];
}

// Comparing bits tells 0.0 from -0.0 and lets a NaN equal itself, neither of which == does.
inline std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The defining formula, with every intermediate forced through memory so that
// no compiler setting can fuse a multiply into an add.
inline double ReferenceSample(const CalCoefficientRow &row, const double *source) {
    // The row names the first of four neighbouring samples, so start + 3 must still lie inside the
    // source.
    const double *x = source + static_cast<std::int32_t>(row.start);
    volatile double p0 = row.w0 * x[0];
    volatile double p1 = row.w1 * x[1];
    volatile double p2 = row.w2 * x[2];
    volatile double p3 = row.w3 * x[3];
    volatile double sum = p0 + p1;
    // The order of the sums is part of the expected bits. Products 1e300, -1e300, 1 and 0 give 1
    // when added from the left, but 0 if the 1 were added to 1e300 first.
    sum = sum + p2;
    sum = sum + p3;
    return sum;
}

// Writes to a new vector, so outputs never feed back into the source.
inline std::vector<double> ReferenceCurve(std::int32_t n, int block,
                                          const std::vector<double> &source) {
    std::vector<double> out(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        out[static_cast<std::size_t>(i)] = ReferenceSample(Row(n, block, i), source.data());
    }
    return out;
}

inline std::vector<double> RandomCurve(std::mt19937_64 &rng, std::int32_t n) {
    std::uniform_real_distribution<double> value(-0.5, 1.5);
    std::vector<double> curve(static_cast<std::size_t>(n));
    for (double &sample : curve) {
        sample = value(rng);
    }
    return curve;
}

// Values that expose sloppy arithmetic: signed zeros, subnormals, extremes.
inline std::vector<double> SpecialValues() {
    using limits = std::numeric_limits<double>;
    return {0.0,          -0.0,           limits::denorm_min(), -limits::denorm_min(),
            limits::min(), 1e-300,        1e300,                -1e300,
            limits::max(), -limits::max(), limits::infinity(),  -limits::infinity(),
            1.0,          100.0,          0.5,                  -1.0};
}

}  // namespace tarvik::test

#endif
