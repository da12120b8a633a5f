/*
 * Runs curves through TarvikCalTransform and checks the outputs three ways: against literal
 * numbers, against the library's own coefficient rows, and against a reference evaluation of the
 * formula. Convert makes the library call for each test, turning a block index into the key that
 * selects the conversion, while the curve's length selects the grid. Unit impulses isolate single
 * weights; random and special-valued curves then exercise whole sums, down to the bits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace {

using namespace tarvik;
using tarvik::test::Bits;
using tarvik::test::Grids;
using tarvik::test::ReferenceCurve;
using tarvik::test::Row;
using tarvik::test::Weight;

// The block index must mean the same conversion here as in Row and ReferenceCurve, since tests
// pass one index to both sides. A return value other than 1 is recorded without stopping, so the
// caller still receives a vector of the source's length and goes on to compare it.
std::vector<double> Convert(const std::vector<double> &source, int block) {
    const CalTransformKey &key = CalKeyTable[block];
    std::vector<double> out(source.size(), 0.0);
    EXPECT_EQ(TarvikCalTransform(source.data(), static_cast<std::int32_t>(source.size()), key.from,
                                 key.to, key.condition, out.data()),
              1);
    return out;
}

// The tolerance is the gap from expected to the next double above it, about 1.1e-16 for 0.996275.
// A NaN in actual makes the comparison false.
bool WithinOneUlp(double actual, double expected) {
    return std::fabs(actual - expected) <=
           std::fabs(std::nextafter(expected, INFINITY) - expected);
}

// With every band at 1.0, an output is just the sum of its row's weights. Adding them rounds, so
// the sum may miss the decimal literal by the last bit.
TEST(Transform, FlatCurveGivesEachRowsWeightSum) {
    const std::vector<double> flat(31, 1.0);
    const std::vector<double> out = Convert(flat, 0);
    EXPECT_TRUE(WithinOneUlp(out[0], 0.996275)) << out[0];
    EXPECT_TRUE(WithinOneUlp(out[15], 1.000025005)) << out[15];
    EXPECT_TRUE(WithinOneUlp(out[30], 1.00377498)) << out[30];
}

TEST(Transform, ImpulseAtTheReferenceBandSpreadsOverFourOutputs) {
    std::vector<double> impulse(31, 0.0);
    impulse[15] = 1.0;
    const std::vector<double> out = Convert(impulse, 0);
    for (int i = 0; i < 31; ++i) {
        if (i < 13 || i > 16) {
            // Negative weights times 0.0 give -0.0, which still compares equal to 0.0 here.
            EXPECT_EQ(out[i], 0.0) << "index " << i;
        }
    }
    // Exact equality holds because a weight times 1.0 is unchanged and the other taps add only
    // zeros.
    EXPECT_EQ(out[13], -0.0165);
    EXPECT_EQ(out[14], 0.1045);
    EXPECT_EQ(out[15], 0.9405);
    EXPECT_EQ(out[16], -0.0285);
}

// An impulse at band j makes output i equal to row i's weight on band j, so
// the impulse responses of the library must rebuild its tables exactly.
TEST(Transform, ImpulseResponsesRebuildEveryRow) {
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            for (int j = 0; j < n; ++j) {
                std::vector<double> impulse(static_cast<std::size_t>(n), 0.0);
                impulse[static_cast<std::size_t>(j)] = 1.0;
                const std::vector<double> out = Convert(impulse, p);
                for (int i = 0; i < n; ++i) {
                    const CalCoefficientRow &row = Row(n, p, i);
                    // The difference must be signed: bands before the row's window give a negative
                    // tap. With start 12, band 15 is tap 3, and band 16 is tap 4, outside the
                    // window, so 0.0 is expected.
                    const int tap = j - static_cast<int>(row.start);
                    const double expected = tap >= 0 && tap < 4 ? Weight(row, tap) : 0.0;
                    ASSERT_EQ(out[static_cast<std::size_t>(i)], expected)
                        << "n=" << n << " block " << p << " band " << j << " output " << i;
                }
            }
        }
    }
}

// Bit-exact against the formula evaluated so that it cannot be contracted;
// this must hold whatever flags the library and this test were built with.
TEST(Transform, OutputsAreBitExactForRandomCurves) {
    std::mt19937_64 rng(20261223);
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            for (int trial = 0; trial < 400; ++trial) {
                const std::vector<double> source = tarvik::test::RandomCurve(rng, n);
                const std::vector<double> expected = ReferenceCurve(n, p, source);
                const std::vector<double> out = Convert(source, p);
                for (int i = 0; i < n; ++i) {
                    // Comparing bits also tells -0.0 from 0.0, which comparing doubles would not.
                    ASSERT_EQ(Bits(out[static_cast<std::size_t>(i)]),
                              Bits(expected[static_cast<std::size_t>(i)]))
                        << "n=" << n << " block " << p << " trial " << trial << " output " << i;
                }
            }
        }
    }
}

TEST(Transform, SpecialValuesFollowTheFormula) {
    const std::vector<double> specials = tarvik::test::SpecialValues();
    std::mt19937_64 rng(7);
    // Both bounds are inclusive, hence size() - 1; the list must not be empty, or the subtraction
    // wraps.
    std::uniform_int_distribution<std::size_t> pick(0, specials.size() - 1);
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            for (int trial = 0; trial < 100; ++trial) {
                std::vector<double> source(static_cast<std::size_t>(n));
                for (double &x : source) {
                    x = specials[pick(rng)];
                }
                const std::vector<double> expected = ReferenceCurve(n, p, source);
                const std::vector<double> out = Convert(source, p);
                for (int i = 0; i < n; ++i) {
                    const double e = expected[static_cast<std::size_t>(i)];
                    const double o = out[static_cast<std::size_t>(i)];
                    // NaN never equals itself, and its sign and payload can depend on operand
                    // order, so only being NaN is required.
                    if (std::isnan(e)) {
                        ASSERT_TRUE(std::isnan(o)) << "n=" << n << " block " << p << " output " << i;
                    } else {
                        ASSERT_EQ(Bits(o), Bits(e)) << "n=" << n << " block " << p << " output " << i;
                    }
                }
            }
        }
    }
}

TEST(Transform, ScalesLinearlyWithTheData) {
    // Percent and fraction data convert alike, up to the rounding of each.
    std::mt19937_64 rng(11);
    const std::vector<double> fraction = tarvik::test::RandomCurve(rng, 36);
    std::vector<double> percent = fraction;
    for (double &x : percent) {
        x *= 100.0;
    }
    const std::vector<double> a = Convert(fraction, 7);
    const std::vector<double> b = Convert(percent, 7);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The tolerance is 1e-12 in fraction units, scaled by 100 like the data, giving 1e-10
        // absolute.
        EXPECT_NEAR(b[i], a[i] * 100.0, 1e-12 * 100.0);
    }
}

}  // namespace
