/*
 * Checks the stored interpolation tables against a second, separate evaluation of the rule they
 * follow. Row picks one table row by grid size, block and row index, and each row holds the first
 * sample of a four-sample window and four weights for it. The tests compare listed rows digit for
 * digit, relate blocks and the 31-, 36- and 40-sample grids to each other, and finally rebuild
 * every weight as a Lagrange weight times a gain. All of them read the constant rules and factors
 * below and change nothing, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace {

using namespace tarvik;
using tarvik::test::Grids;
using tarvik::test::Row;
using tarvik::test::Weight;

// Per-block parameters, restated here so the tables are checked against an
// evaluation of the rule that does not share code with the generator.
struct BlockRule {
    // Measured in sample steps: row i is interpolated at i + shift, so 0.10 puts row 15 at 15.1.
    double shift;
    // Change of gain per sample away from the reference sample; 0.00025 gives 1.0025 ten samples
    // above it.
    double slope;
    int factor;  // 0 none, +1 multiply, -1 divide
};
// The position is the block number. Blocks 6, 7, 8 and 10 repeat blocks 0, 1, 2 and 4 with a
// factor, while 9 and 11 repeat 3 and 5 unchanged; the tests that pair blocks depend on this
// order.
constexpr BlockRule Rules[CalConversionCount] = {
    {0.10, 0.00025, 0},  {0.14, 0.0005, 0},  {-0.10, -0.00025, 0}, {0.04, 0.00025, 0},
    {-0.14, -0.0005, 0}, {-0.04, -0.00025, 0}, {0.10, 0.00025, 1},  {0.14, 0.0005, 1},
    {-0.10, -0.00025, -1}, {0.04, 0.00025, 0}, {-0.14, -0.0005, -1}, {-0.04, -0.00025, 0},
};

// Indexed by position on the 40-sample grid. Smaller grids add FactorOffset first, so sample 0 of
// the 31-sample grid takes entry 4, 0.97398.
constexpr double ConditionOneFactor[40] = {
    0.95696, 0.95696, 0.95696, 0.97239, 0.97398, 0.97499, 0.97517, 0.97444,
    0.97525, 0.97429, 0.97457, 0.97389, 0.97316, 0.97349, 0.97282, 0.97254,
    0.97345, 0.97220, 0.97305, 0.97205, 0.97052, 0.97209, 0.97123, 0.97083,
    0.97020, 0.96978, 0.96948, 0.96823, 0.96794, 0.96846, 0.96730, 0.96736,
    0.96703, 0.96674, 0.96546, 0.96746, 0.96525, 0.96668, 0.96668, 0.96668};

// Together with FactorOffset this names one band on every grid: 15 + 4, 17 + 2 and 19 + 0 are all
// 19.
int ReferenceIndex(std::int32_t n) { return n == 31 ? 15 : n == 36 ? 17 : 19; }
int FactorOffset(std::int32_t n) { return n == 31 ? 4 : n == 36 ? 2 : 0; }

// Half a unit in the 8th significant digit of `value`, the storage rounding.
double HalfUnitOfEighthDigit(double value) {
    // For 0.9405 the floored logarithm is -1, so the unit is 1e-8 and the result 5e-9. The value
    // must not be zero, which has no leading digit.
    return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(value))) - 7.0);
}

TEST(CoefficientTables, HoldTheReferenceRowsExactly) {
    struct Listed {
        std::int32_t n;
        int block, row;
        CalCoefficientRow expected;
    };
    // Each expected weight is written with the stored digits, so both sides are the same double
    // and can be compared without a tolerance.
    const Listed listed[] = {
        {31, 0, 0, {0, 0.82340063, 0.27453575, -0.13007588, 0.0284145}},
        {31, 0, 1, {0, -0.028393125, 0.93720825, 0.10416038, -0.0164505}},
        {31, 0, 15, {14, -0.028492875, 0.9405, 0.10452613, -0.01650825}},
        {31, 0, 30, {27, -0.0386155, 0.17105413, -0.32663925, 1.1979756}},
        {31, 1, 15, {14, -0.037305338, 0.911772, 0.14850221, -0.022898876}},
        {31, 3, 15, {14, -0.012540864, 0.978432, 0.040778192, -0.006659328}},
        {31, 6, 15, {14, -0.027724992, 0.91421302, 0.10144469, -0.016047505}},
        {36, 1, 0, {0, 0.75599495, 0.36939302, -0.17088071, 0.037062732}},
        {40, 6, 0, {0, 0.78717053, 0.26245609, -0.12435253, 0.027602263}},
        {40, 8, 39, {36, 0.029400544, -0.13439065, 0.28364234, 0.85071327}},
        {40, 10, 20, {18, -0.023521338, 0.15269585, 0.93899777, -0.038357226}},
    };
    for (const Listed &l : listed) {
        SCOPED_TRACE(testing::Message() << "n=" << l.n << " block " << l.block << " row " << l.row);
        const CalCoefficientRow &row = Row(l.n, l.block, l.row);
        EXPECT_EQ(row.start, l.expected.start);
        for (int m = 0; m < 4; ++m) {
            EXPECT_EQ(Weight(row, m), Weight(l.expected, m)) << "w" << m;
        }
    }
}

TEST(CoefficientTables, ReferenceRowHasUnitGainOnEveryGrid) {
    for (std::int32_t n : Grids) {
        const int c = ReferenceIndex(n);
        const CalCoefficientRow &row = Row(n, 0, c);
        SCOPED_TRACE(n);
        EXPECT_EQ(row.start, c - 1);
        // Row c sits at c + 0.1, which is 1.1 steps into its window. The weight of sample c is 1.1
        // * 0.9 * 1.9 / 2 = 0.9405 with a gain of exactly 1, and that of c - 1 is -0.0285 *
        // 0.99975 = -0.028492875.
        EXPECT_EQ(row.w0, -0.028492875);
        EXPECT_EQ(row.w1, 0.9405);
        EXPECT_EQ(row.w2, 0.10452613);
        EXPECT_EQ(row.w3, -0.01650825);
    }
}

TEST(CoefficientTables, ConditionOneLeavesConversionsWithoutStandardOneAlone) {
    for (std::int32_t n : Grids) {
        for (auto [same, as] : {std::pair{9, 3}, std::pair{11, 5}}) {
            for (int i = 0; i < n; ++i) {
                const CalCoefficientRow &a = Row(n, same, i);
                const CalCoefficientRow &b = Row(n, as, i);
                SCOPED_TRACE(testing::Message() << "n=" << n << " block " << same << " row " << i);
                EXPECT_EQ(a.start, b.start);
                for (int m = 0; m < 4; ++m) {
                    EXPECT_EQ(Weight(a, m), Weight(b, m));
                }
            }
        }
    }
}

TEST(CoefficientTables, WindowsStayInsideTheCurve) {
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            for (int i = 0; i < n; ++i) {
                const double start = Row(n, p, i).start;
                int expected;
                // A positive shift keeps the position between samples i and i + 1, a negative one
                // between i - 1 and i, so the window starts one sample earlier. With 31 samples
                // the last free start is 27, reached at row 28 or row 29 respectively.
                if (Rules[p].shift > 0) {
                    expected = i <= n - 3 ? std::max(0, i - 1) : n - 4;
                } else {
                    expected = i <= n - 2 ? std::max(0, i - 2) : n - 4;
                }
                SCOPED_TRACE(testing::Message() << "n=" << n << " block " << p << " row " << i);
                // The start is cast to int elsewhere to index the factors, so it has to be a whole
                // number.
                EXPECT_EQ(start, std::trunc(start));
                EXPECT_GE(start, 0);
                EXPECT_LE(start, n - 4);
                EXPECT_EQ(start, expected);
            }
        }
    }
}

TEST(CoefficientTables, FactorBlocksScaleTheirPlainCounterparts) {
    for (std::int32_t n : Grids) {
        const int d = FactorOffset(n);
        for (auto [withFactor, plain] : {std::pair{6, 0}, std::pair{8, 2}}) {
            for (int i = 0; i < n; ++i) {
                const CalCoefficientRow &a = Row(n, withFactor, i);
                const CalCoefficientRow &b = Row(n, plain, i);
                // Differing windows would pair weights of different samples, making the comparison
                // below meaningless.
                ASSERT_EQ(a.start, b.start);
                for (int m = 0; m < 4; ++m) {
                    // The factor belongs to the sample read, not to the row. For n = 31, block 6,
                    // row 15, w1 reads sample 15, entry 19: 0.9405 * 0.97205 = 0.914213025, stored
                    // as 0.91421302.
                    const double factor = ConditionOneFactor[static_cast<int>(a.start) + m + d];
                    const double scaled = Rules[withFactor].factor > 0 ? Weight(b, m) * factor
                                                                       : Weight(b, m) / factor;
                    // Both weights carry their own 8-digit rounding; the plain
                    // one's is scaled along with it.
                    const double tolerance =
                        (HalfUnitOfEighthDigit(Weight(a, m)) +
                         HalfUnitOfEighthDigit(Weight(b, m)) * std::max(factor, 1.0 / factor)) *
                        1.0001;
                    EXPECT_NEAR(Weight(a, m), scaled, tolerance)
                        << "n=" << n << " block " << withFactor << " row " << i << " w" << m;
                }
            }
        }
    }
}

// Every stored weight is the rule's value rounded to 8 significant digits.
// Long double is not exact, so the bound carries a small slack; the generator
// settles the close cases with exact arithmetic.
TEST(CoefficientTables, EveryWeightIsTheRuleRoundedToEightDigits) {
    for (std::int32_t n : Grids) {
        const int c = ReferenceIndex(n);
        const int d = FactorOffset(n);
        for (int p = 0; p < CalConversionCount; ++p) {
            for (int i = 0; i < n; ++i) {
                const long double x = i + static_cast<long double>(Rules[p].shift);
                // Puts the position between the second and third window samples. Near the ends the
                // clamp moves the window inside instead: row 0 at 0.1 would start at -1 and starts
                // at 0.
                const int k = std::clamp(static_cast<int>(std::floor(x)) - 1, 0, n - 4);
                const CalCoefficientRow &row = Row(n, p, i);
                ASSERT_EQ(row.start, k);
                for (int m = 0; m < 4; ++m) {
                    // The weight is 1 at its own sample and 0 at the other three.
                    long double lagrange = 1;
                    for (int q = 0; q < 4; ++q) {
                        if (q != m) {
                            lagrange *= (x - k - q) / (m - q);
                        }
                    }
                    const int j = k + m;
                    // The gain follows the sample j being weighted, so it differs across the four
                    // weights of a row.
                    long double gain = 1 + static_cast<long double>(Rules[p].slope) * (j - c);
                    if (Rules[p].factor > 0) {
                        gain *= ConditionOneFactor[j + d];
                    } else if (Rules[p].factor < 0) {
                        gain /= ConditionOneFactor[j + d];
                    }
                    const double exact = static_cast<double>(lagrange * gain);
                    EXPECT_NEAR(Weight(row, m), exact, HalfUnitOfEighthDigit(exact) * 1.0001)
                        << "n=" << n << " block " << p << " row " << i << " w" << m;
                }
            }
        }
    }
}

// Sample j of the 31-sample grid is sample j+2 of the 36- and j+4 of the
// 40-sample grid; rows whose window is not clamped must agree band for band.
TEST(CoefficientTables, NestedGridsAgreeAwayFromTheEnds) {
    for (int p = 0; p < CalConversionCount; ++p) {
        for (std::int32_t n : {36, 40}) {
            const int shiftBands = n == 36 ? 2 : 4;
            // Rows 1 to 28 are free of clamping for positive shifts and 2 to 29 for negative ones;
            // this is the range common to both.
            for (int i = 2; i <= 28; ++i) {
                const CalCoefficientRow &small = Row(31, p, i);
                const CalCoefficientRow &large = Row(n, p, i + shiftBands);
                SCOPED_TRACE(testing::Message() << "block " << p << " row " << i << " vs n=" << n);
                EXPECT_EQ(large.start, small.start + shiftBands);
                for (int m = 0; m < 4; ++m) {
                    EXPECT_EQ(Weight(large, m), Weight(small, m));
                }
            }
        }
    }
}

}  // namespace
