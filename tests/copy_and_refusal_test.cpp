/*
 * Pins down what the transform does when it computes nothing: equal codes copy the samples, and an
 * unsupported request is refused. Copies are checked for exact bytes, for writes beyond the count
 * and for overlapping arrays. Refusals must return 0 and leave both arrays as they were. The
 * guarded buffer and the ramp serve both groups of tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

namespace {

// Larger than the largest copied count, 100, so each copy leaves a tail in which an overrun shows.
constexpr std::size_t BufferSize = 128;

// Filled with a byte pattern no computation produces, so any write shows.
struct GuardedBuffer {
    double values[BufferSize];
    GuardedBuffer() { std::memset(values, 0xA5, sizeof values); }
    bool Untouched() const {
        // Compares bytes with a newly filled buffer, so the result does not depend on how the
        // pattern compares as a double.
        GuardedBuffer fresh;
        return std::memcmp(values, fresh.values, sizeof values) == 0;
    }
};

// Values step by an eighth from 0.25, so index 8 holds 1.25. All are exact and distinct, which
// makes a sample copied to the wrong place visible.
std::vector<double> Ramp(std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = 0.25 + static_cast<double>(i) * 0.125;
    }
    return v;
}

struct CopyCase {
    std::int32_t standard, condition, count;
};

// Equal codes are enough for a copy: -7 with condition -1 and count 3 is outside both catalogue
// and grids and must still succeed.
TEST(CopyPath, EqualCodesCopyAnyCountWithoutLookingAtTheRest) {
    const CopyCase cases[] = {
        {5, 9, 7},   {0, 0, 31}, {1, 1, 36},          {2, 0, 40},
        {-7, -1, 3}, {3, 3, 1},  {INT32_MIN, 0, 100}, {INT32_MAX, INT32_MIN, 41},
    };
    for (const CopyCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "standard " << c.standard << " condition "
                                        << c.condition << " count " << c.count);
        const std::vector<double> source = Ramp(BufferSize);
        GuardedBuffer out;
        ASSERT_EQ(TarvikCalTransform(source.data(), c.count, c.standard, c.standard, c.condition,
                                     out.values),
                  1);
        EXPECT_EQ(std::memcmp(out.values, source.data(), sizeof(double) * c.count), 0);
        GuardedBuffer fresh;
        // For count 7 this covers the remaining 121 doubles, which must still hold the fill
        // pattern.
        EXPECT_EQ(std::memcmp(out.values + c.count, fresh.values + c.count,
                              sizeof(double) * (BufferSize - c.count)),
                  0)
            << "wrote past sampleCount";
    }
}

TEST(CopyPath, NonPositiveCountWritesNothingAndSucceeds) {
    for (std::int32_t count : {0, -3, INT32_MIN}) {
        SCOPED_TRACE(count);
        const std::vector<double> source = Ramp(8);
        GuardedBuffer out;
        EXPECT_EQ(TarvikCalTransform(source.data(), count, 1, 1, 0, out.values), 1);
        EXPECT_TRUE(out.Untouched());
        // With nothing to copy, null pointers must be accepted as well.
        EXPECT_EQ(TarvikCalTransform(nullptr, count, 4, 4, 9, nullptr), 1);
    }
}

TEST(CopyPath, SameArrayIsLeftUnchanged) {
    std::vector<double> curve = Ramp(40);
    const std::vector<double> before = curve;
    EXPECT_EQ(TarvikCalTransform(curve.data(), 40, 2, 2, 1, curve.data()), 1);
    EXPECT_EQ(curve, before);
}

// Shifts are far smaller than the 31 samples, so source and target overlap in both directions. A
// plain forward copy at shift 1 would repeat the first sample throughout.
TEST(CopyPath, OverlappingArraysCopyLikeMemmove) {
    for (std::ptrdiff_t shift : {-5, -1, 1, 3}) {
        SCOPED_TRACE(shift);
        std::vector<double> buffer = Ramp(64);
        std::vector<double> expected = buffer;
        double *source = buffer.data() + 16;
        // The expected result comes from the same move on a separate copy of the buffer, so
        // samples outside the target range are compared too.
        std::memmove(expected.data() + 16 + shift, expected.data() + 16, 31 * sizeof(double));
        EXPECT_EQ(TarvikCalTransform(source, 31, 0, 0, 0, source + shift), 1);
        EXPECT_EQ(buffer, expected);
    }
}

struct RefusalCase {
    std::int32_t from, to, condition, count;
};

// A zero or negative count is refused here, although the same count succeeds when the two codes
// are equal.
TEST(Refusal, LeavesOutputAndInputUntouched) {
    const RefusalCase cases[] = {
        // Triples that are not catalogued.
        {1, 2, 2, 31}, {1, 2, -1, 36}, {1, 2, INT32_MAX, 40}, {3, 0, 0, 31},
        {0, 3, 1, 36}, {-1, 1, 0, 40}, {2, INT32_MIN, 0, 31},
        // Catalogued triples on unsupported grids.
        {1, 2, 0, 30}, {1, 2, 0, 41}, {1, 2, 0, 32}, {0, 1, 1, 35}, {2, 0, 1, 39},
        {1, 0, 0, 0},  {1, 0, 0, -3}, {2, 1, 0, INT32_MIN}, {0, 2, 1, INT32_MAX},
        // Both wrong at once.
        {3, 1, 0, 30},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to << " condition " << c.condition
                                        << " count " << c.count);
        // The buffers hold 128 samples even where the case claims INT32_MAX, so the call has to
        // refuse on the count before it reads or writes any sample.
        const std::vector<double> source = Ramp(BufferSize);
        const std::vector<double> before = source;
        GuardedBuffer out;
        EXPECT_EQ(TarvikCalTransform(source.data(), c.count, c.from, c.to, c.condition,
                                     out.values),
                  0);
        EXPECT_TRUE(out.Untouched());
        EXPECT_EQ(source, before);
    }
}

}  // namespace
