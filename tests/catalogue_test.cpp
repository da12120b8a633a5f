/*
 * Pins the order of the conversion catalogue and the row lookup that rests on it. The key table is
 * compared with a list spelled out here, and a lookup must then land on the block that an entry's
 * place in that list predicts. Unknown codes or sample counts must give a null pointer.
 */
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace tarvik;
using tarvik::test::Grids;
using tarvik::test::TableFor;

struct Triple {
    std::int32_t from, to, condition;
};

// The catalogue order fixes every block number; it is part of the contract.
constexpr Triple ExpectedCatalogue[CalConversionCount] = {
    {1, 2, 0}, {1, 0, 0}, {2, 1, 0}, {2, 0, 0}, {0, 1, 0}, {0, 2, 0},
    {1, 2, 1}, {1, 0, 1}, {2, 1, 1}, {2, 0, 1}, {0, 1, 1}, {0, 2, 1},
};

TEST(Catalogue, HoldsTheTwelveConversionsInOrder) {
    for (int p = 0; p < CalConversionCount; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(CalKeyTable[p].from, ExpectedCatalogue[p].from);
        EXPECT_EQ(CalKeyTable[p].to, ExpectedCatalogue[p].to);
        EXPECT_EQ(CalKeyTable[p].condition, ExpectedCatalogue[p].condition);
        EXPECT_EQ(CalKeyTable[p].position, p);
    }
}

TEST(FindCalRows, MapsEveryTripleToItsBlockOnEachGrid) {
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            const Triple t = ExpectedCatalogue[p];
            SCOPED_TRACE(testing::Message() << "n=" << n << " block " << p);
            // Blocks lie end to end with n rows each, so block p starts p * n rows into its grid's
            // table.
            EXPECT_EQ(FindCalRows(t.from, t.to, t.condition, n), TableFor(n) + p * n);
        }
    }
}

TEST(FindCalRows, ExamplesFromTheReference) {
    EXPECT_EQ(FindCalRows(1, 2, 0, 31), CalRowTable31 + 0);
    // The triple 0, 2, 1 is the last entry, block 11, and 11 * 40 = 440.
    EXPECT_EQ(FindCalRows(0, 2, 1, 40), CalRowTable40 + 440);
    EXPECT_EQ(FindCalRows(2, 1, 0, 36), CalRowTable36 + 72);
}

TEST(FindCalRows, AnswersNothingForUnknownTriplesOrGrids) {
    struct Case {
        std::int32_t from, to, condition, count;
    };
    // Each case spoils either the count or the triple, never both, so a wrong answer points to the
    // check that let it through.
    const Case cases[] = {
        {1, 2, 0, 32},  {1, 2, 0, 0},  {1, 2, 0, -31}, {1, 2, 0, 30},
        {1, 2, 0, 41},  {1, 2, 0, 35}, {1, 2, 0, 39},  {1, 2, 0, INT32_MIN},
        {1, 2, 0, INT32_MAX},
        {0, 0, 0, 31},  {1, 1, 1, 36}, {2, 2, 0, 40},  // never catalogued
        {1, 2, 2, 31},  {3, 1, 0, 31}, {1, 3, 0, 36},  {0, 1, -1, 40},
        {-1, 2, 0, 31}, {2, 0, INT32_MAX, 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to << " cond " << c.condition
                                        << " n=" << c.count);
        EXPECT_EQ(FindCalRows(c.from, c.to, c.condition, c.count), nullptr);
    }
}

}  // namespace
