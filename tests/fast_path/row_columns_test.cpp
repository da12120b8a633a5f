#include <gtest/gtest.h>

#include <cstdint>

#include "cal_row_columns.h"
#include "test_support.h"

namespace {

using namespace tarvik;
using tarvik::test::Bits;
using tarvik::test::Grids;
using tarvik::test::Row;
using tarvik::test::Weight;

const CalRowColumns &ColumnsFor(std::int32_t n, int block) {
    switch (n) {
    case 31:
        return CalRowColumns31[block];
    case 36:
        return CalRowColumns36[block];
    default:
        return CalRowColumns40[block];
    }
}

std::int32_t Start(std::int32_t n, int block, std::int32_t i) {
    return static_cast<std::int32_t>(Row(n, block, i).start);
}

// The vector kernels read every row's weights from the columns and derive
// its window from first, last and offset, or, for the four rows at each end,
// from their lane patterns; all must say what the row table says.
TEST(RowColumns, HoldEveryWeightBitForBit) {
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            const CalRowColumns &columns = ColumnsFor(n, p);
            for (std::int32_t i = 0; i < CalMaxSampleCount; ++i) {
                for (int m = 0; m < 4; ++m) {
                    const double expected = i < n ? Weight(Row(n, p, i), m) : 0.0;
                    ASSERT_EQ(Bits(columns.w[m][i]), Bits(expected))
                        << "n=" << n << " block " << p << " row " << i << " weight " << m;
                }
            }
        }
    }
}

TEST(RowColumns, EndLanesPickEachEndRowsWindow) {
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " block " << p);
            const CalRowColumns &columns = ColumnsFor(n, p);
            for (int j = 0; j < 4; ++j) {
                // Each double lane is a pair of 32-bit lanes, low half first.
                ASSERT_EQ(columns.head[2 * j + 1], columns.head[2 * j] + 1);
                ASSERT_EQ(columns.tail[2 * j + 1], columns.tail[2 * j] + 1);
                EXPECT_EQ(columns.head[2 * j] / 2, Start(n, p, j)) << "head row " << j;
                EXPECT_EQ(n - 7 + columns.tail[2 * j] / 2, Start(n, p, n - 4 + j))
                    << "tail row " << j;
                EXPECT_GE(columns.head[2 * j], 0);
                EXPECT_LE(columns.tail[2 * j], 6);
            }
        }
    }
}

TEST(RowColumns, RunAndClampedRowsReadTheWindowsOfTheRowTable) {
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " block " << p);
            const CalRowColumns &columns = ColumnsFor(n, p);
            ASSERT_LE(0, columns.first);
            ASSERT_LT(columns.first, columns.last);
            ASSERT_LE(columns.last, n);
            // Every window the kernels form must lie inside the curve.
            ASSERT_GE(columns.first + columns.offset, 0);
            ASSERT_LE(columns.last - 1 + columns.offset, n - 4);
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t expected = i < columns.first  ? columns.first + columns.offset
                                              : i < columns.last ? i + columns.offset
                                                                 : columns.last - 1 + columns.offset;
                EXPECT_EQ(Start(n, p, i), expected) << "row " << i;
            }
        }
    }
}

// The clamped rows are few; a run that shrank (say, after a change to the
// rule) would leave the vector kernels with little to do and would show here
// before it showed in the benchmarks.
TEST(RowColumns, RunCoversAllButTheThreeClampedRows) {
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            const CalRowColumns &columns = ColumnsFor(n, p);
            EXPECT_EQ(columns.last - columns.first, n - 3) << "n=" << n << " block " << p;
        }
    }
}

TEST(RowColumns, ColumnsStartOnCacheLineBoundaries) {
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            for (int m = 0; m < 4; ++m) {
                const auto address = reinterpret_cast<std::uintptr_t>(ColumnsFor(n, p).w[m]);
                EXPECT_EQ(address % 64, 0U) << "n=" << n << " block " << p << " column " << m;
            }
        }
    }
}

TEST(RowColumns, BlockNumberFindsItsRowsAndColumns) {
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            const CalTransformKey &key = CalKeyTable[p];
            const std::int32_t block = FindCalBlock(key.from, key.to, key.condition);
            ASSERT_EQ(block, p);
            EXPECT_EQ(CalBlockRows(block, n), FindCalRows(key.from, key.to, key.condition, n));
            EXPECT_EQ(ColumnsOfBlock(block, n), &ColumnsFor(n, p)) << "n=" << n << " block " << p;
        }
    }
}

}  // namespace
