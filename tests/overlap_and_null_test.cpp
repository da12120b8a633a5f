/*
 * Checks TarvikCalTransform where the input and output arrays overlap and where either pointer is
 * null. The overlap test works out its expected values from an untouched copy of the input, then
 * compares exact bits. The null tests pin down the returned status, 1 or 0, and that a refused
 * call leaves the output alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

namespace {

using namespace tarvik;
using tarvik::test::Bits;
using tarvik::test::Grids;
using tarvik::test::ReferenceCurve;

// Converting in place, or into an array shifted against the input, must give
// what a separate output array gets.
TEST(Overlap, EveryOverlapMatchesASeparateOutput) {
    std::mt19937_64 rng(42);
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            const CalTransformKey &key = CalKeyTable[p];
            // Covers every shift that leaves at least one sample shared, with 0 as the in-place
            // case; n=31 gives -30 to 30.
            for (int shift = -(n - 1); shift <= n - 1; ++shift) {
                // Three times n keeps each shifted result inside the buffer: for n=31 it starts no
                // lower than slot 1 and ends by slot 92 of 93.
                std::vector<double> buffer(static_cast<std::size_t>(3 * n), -7.5);
                double *source = buffer.data() + n;
                double *result = source + shift;
                const std::vector<double> input = tarvik::test::RandomCurve(rng, n);
                std::copy(input.begin(), input.end(), source);
                // Must use `input`, not `source`, because the call may overwrite `source`.
                const std::vector<double> expected = ReferenceCurve(n, p, input);

                ASSERT_EQ(TarvikCalTransform(source, n, key.from, key.to, key.condition, result), 1);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(Bits(result[i]), Bits(expected[static_cast<std::size_t>(i)]))
                        << "n=" << n << " block " << p << " shift " << shift << " output " << i;
                }
            }
        }
    }
}

TEST(NullPointers, RefusedWheneverSamplesWouldBeTouched) {
    struct Case {
        bool nullSource, nullResult;
        std::int32_t from, to, count;
    };
    const Case cases[] = {
        {true, false, 1, 2, 31}, {false, true, 1, 2, 36}, {true, true, 0, 1, 40},
        {true, false, 3, 3, 5},  {false, true, 0, 0, 1},  {true, true, 2, 2, 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to << " count " << c.count
                                        << " null source " << c.nullSource << " null result "
                                        << c.nullResult);
        std::vector<double> input(40, 0.5);
        std::vector<double> output(40, -1.0);
        const double *source = c.nullSource ? nullptr : input.data();
        double *result = c.nullResult ? nullptr : output.data();
        EXPECT_EQ(TarvikCalTransform(source, c.count, c.from, c.to, 0, result), 0);
        EXPECT_EQ(output, std::vector<double>(40, -1.0));
    }
}

TEST(NullPointers, IgnoredWhenNothingIsCopied) {
    // Equal from and to succeeds with nothing to copy, while a real conversion still refuses these
    // counts.
    for (std::int32_t count : {0, -1, INT32_MIN}) {
        EXPECT_EQ(TarvikCalTransform(nullptr, count, 2, 2, 0, nullptr), 1);
        EXPECT_EQ(TarvikCalTransform(nullptr, count, 1, 2, 0, nullptr), 0);
    }
}

}  // namespace
