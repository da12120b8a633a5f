// What a conversion record says of the standard a file is in, and converted
// values written to a number of decimals: the cell's own (--decimals keep)
// or N, correctly rounded on the exact binary value.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "conversion.h"
#include "conversion_record.h"
#include "decimal_text.h"
#include "decimals.h"
#include "sample_text.h"

namespace tarvik_convert {
namespace {

// A record is read whole or not at all: one trailing space, swapped keys or a stray clause at the
// end leaves no standard. In a chain the last conversion decides, so "from=1 to=2" followed by
// "from=2 to=0" gives 0, the standard the values are in now.
TEST(RecordedStandard, IsTheLastConversionsTargetByTheGrammar) {
    const struct {
        const char *record;
        // Optional because 0 is itself a standard, so it cannot also stand for "none recorded".
        std::optional<int> standard;
    } cases[] = {
        {"tarvik-convert/1.0.0 from=1 to=2 condition=0 range=380-730 grid=10 decimals=own", 2},
        {"tarvik-convert/1.0.0 from=1 to=2 condition=0 range=380-730 grid=10 decimals=own colorimetry=D50/2; "
         "tarvik-convert/1.1.0-rc.1 from=2 to=0 condition=1 range=400-700 grid=5 decimals=4 others=unchanged",
         0},
        // 1.0.0's prose, by its own grammar.
        {"tarvik-convert 1.0.0: standard 1 to 2, condition 0, 380-730 nm", 2},
        {"tarvik-convert 1.0.0: standard 1 to 2, condition 0, 380-730 nm; colorimetry recomputed for "
         "D50/2: LAB_L; tarvik-convert 1.0.0: standard 2 to 0, condition 1, 400-700 nm",
         0},
        {"tarvik-convert 1.0.0: standard 2 to 2, condition 0, 380-730 nm copied", 2},
        {"tarvik-convert 1.0.0: standard 0 to 1, condition 0, 380-730 nm, values to 4 decimals", 1},
        // Words that only look like a conversion are none.
        {"standard 1 to 2; standard issue; standard 3 too", std::nullopt},
        {"checked against the house standard 0 to 1", std::nullopt},
        {"tarvik-convert 1.0.0: standard 1 to 2, condition 0, 380-730 nm and more", std::nullopt},
        {"note: tarvik-convert/1.0.0 from=1 to=2 condition=0 range=380-730 grid=10 decimals=own", std::nullopt},
        {"tarvik-convert/1.0.0 from=1 to=2 condition=0 range=380-730 grid=10 decimals=own ", std::nullopt},
        {"tarvik-convert/1.0.0 to=2 from=1 condition=0 range=380-730 grid=10 decimals=own", std::nullopt},
        {"tarvik-convert/1.0.0 from=1 to=2 condition=0 range=380-730 grid=10 decimals=own; standard 0", std::nullopt},
        {"tarvik-convert/1.0 from=1 to=2 condition=0 range=380-730 grid=10 decimals=own", std::nullopt},
        {"tarvik-convert/1.0.0 from=1 to=2 condition=0 range=380-730 grid=10 decimals=many", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto found = RecordedStandard(c.record);
        // Both branches are made std::optional<int>, so an empty result is compared with the
        // expected value and never dereferenced.
        EXPECT_EQ(found ? std::optional<int>(*found) : std::nullopt, c.standard) << c.record;
    }
}

// The entry is checked against its literal text first, then through the parser, so a mistake
// shared by writer and reader still shows. The condition is left unset here, yet the text must say
// condition=0.
TEST(ConversionRecord, WrittenReadsBackAndChainsOnlyThisForm) {
    ConversionRecord record;
    record.version = "1.0.0";
    record.from = 1;
    record.to = 2;
    record.first = 380;
    record.last = 730;
    record.grid = "5";
    // Held as text, since a record may also say decimals=own, as in the cases above.
    record.decimals = "4";
    record.othersUnchanged = true;
    record.colorimetry = "D65/10";
    const std::string entry = WriteRecordEntry(record);
    EXPECT_EQ(entry, "tarvik-convert/1.0.0 from=1 to=2 condition=0 range=380-730 grid=5 decimals=4 "
                     "others=unchanged colorimetry=D65/10");
    const auto read = ParseRecordEntry(entry);
    // Must stop the test here, because the next check dereferences the result.
    ASSERT_TRUE(read);
    // Writing the parsed record again compares its fields through the text: one lost or altered in
    // parsing would change the entry.
    EXPECT_EQ(WriteRecordEntry(*read), entry);
    EXPECT_EQ(ChainRecord(entry, "x"), entry + "; x");
    // The older prose is dropped rather than chained, although RecordedStandard can still read it.
    // With nothing kept before it, the new entry stands alone without a leading "; ".
    EXPECT_EQ(ChainRecord("tarvik-convert 1.0.0: standard 0 to 1, condition 0, 380-730 nm", entry), entry);
    EXPECT_EQ(ChainRecord("", entry), entry);
    EXPECT_EQ(RecordInCell(RecordCell(entry)), std::optional(entry));
    // Three cells that give no record: the keyword with nothing after it, the keyword before the
    // older prose, and an entry without the keyword.
    EXPECT_FALSE(RecordInCell("TARVIK_CONVERSION"));
    EXPECT_FALSE(RecordInCell("TARVIK_CONVERSION tarvik-convert 1.0.0: standard 0 to 1, condition 0, 380-730 nm"));
    EXPECT_FALSE(RecordInCell(entry));
}

TEST(ParseDecimals, TakesKeepShortestAndZeroToSeventeen) {
    EXPECT_EQ(ParseDecimals("keep")->mode, DecimalsChoice::Mode::kKeep);
    EXPECT_EQ(ParseDecimals("shortest")->mode, DecimalsChoice::Mode::kShortest);
    EXPECT_EQ(ParseDecimals("0")->places, 0);
    EXPECT_EQ(ParseDecimals("17")->places, kMostDecimals);
    // The match is exact: no sign, space, point or capital. The eleven-digit number is too large
    // for a 32-bit int and must be refused, not wrapped round into the range.
    for (const char *refused : {"18", "-1", "", "4.0", " 4", "4 ", "Keep", "+3", "99999999999"}) {
        EXPECT_FALSE(ParseDecimals(refused)) << refused;
    }
}

// The buffer is sized from the same layout that is then written, and the string takes its length
// from the returned count, so no terminating zero is relied on.
std::string Written(double value, const DecimalLayout &layout) {
    std::vector<char> room(LayoutRoom(layout));
    return std::string(room.data(), WriteInLayout(room.data(), value, layout));
}

std::string Kept(double value, const char *cell) { return Written(value, LayoutOfCell(cell)); }

// The sample cell is in exponent form on purpose: a fixed number of decimals must override it, so
// 0.0015 at 4 places gives "0.0015", not "1.5e-3".
std::string Fixed(double value, int places) {
    return Written(value, ChosenLayout({DecimalsChoice::Mode::kFixed, places}, "1.5e-3"));
}

// Only the cell's form matters, not its number. "12.3e-4" and "0.0123e-1" both have three
// significant digits, so 0.00123456 becomes "1.23e-3" under either, with one digit before the
// point. A leading plus, outer spaces and a bare final point are not carried over.
TEST(WriteInLayout, KeepsTheCellsDecimalsAndForm) {
    const struct {
        const char *cell;
        double value;
        const char *written;
    } cases[] = {
        {"0.0022", 0.0021952865609999998, "0.0022"},
        {"86.5960", 86.30714, "86.3071"},
        {"45", 44.6, "45"},
        {"45.", 44.4, "44"},
        {"+0.5", 0.26, "0.3"},
        {" 0.50 ", 0.255, "0.26"},  // 0.255 is just above the tie in binary
        // Exponent form keeps the mantissa's significant digits and the exponent's look.
        {"1.23e-3", 0.00123456, "1.23e-3"},
        {"1.230E+02", 98.76543, "9.877E+01"},
        {"5.0e-03", 0.0123, "1.2e-02"},
        {"12.3e-4", 0.00123456, "1.23e-3"},
        {"0.0123e-1", 0.00123456, "1.23e-3"},
        {"1e5", 123456, "1e5"},
        {"1.5e-003", 0.0015, "1.5e-003"},
        {"1.0e-1", 1.04, "1.0e0"},
        {"1.0e+01", 0.5, "5.0e-01"},
        {"1.0e-300", 2.5e-305, "2.5e-305"},
        {"0.00e+00", 0.00123, "1.23e-03"},  // a zero mantissa: its decimals
        // Rounding to zero leaves no sign, in either form.
        {"0.0000", -1.65e-05, "0.0000"},
        {"0.00", -0.0, "0.00"},
        {"1.5e-3", -0.0, "0.0e0"},
        {"1.5e-3", -2.5e-7, "-2.5e-7"},
    };
    for (const auto &c : cases) EXPECT_EQ(Kept(c.value, c.cell), c.written) << c.cell << " " << c.value;
}

// 0.125 is exactly 1/8, a true tie, so two places give the even "0.12". 0.145 is stored slightly
// below the tie and goes down for that reason alone. Rounding may also add a digit: 99.99996 at
// four places carries to "100.0000".
TEST(WriteInLayout, RoundsHalfToEvenOnTheExactBinaryValue) {
    const struct {
        double value;
        int places;
        const char *written;
    } cases[] = {
        {0.125, 2, "0.12"},    // exact ties go to even
        {0.375, 2, "0.38"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {0.25, 1, "0.2"},
        {0.145, 2, "0.14"},    // 0.14499999999999999
        {1.005, 2, "1.00"},    // 1.00499999999999989
        {0.0005, 3, "0.001"},  // 0.00050000000000000001
        {0.35, 1, "0.3"},      // 0.34999999999999998
        {-0.125, 2, "-0.12"},
        {-0.004, 2, "0.00"},
        {0.9999999, 4, "1.0000"},
        {99.99995, 4, "99.9999"},   // 99.999949999999998
        {99.99996, 4, "100.0000"},
        {0.1, 17, "0.10000000000000001"},
        {1.5e-3, 4, "0.0015"},      // exponent-form cells become fixed
        {1.23e-7, 4, "0.0000"},
    };
    for (const auto &c : cases) EXPECT_EQ(Fixed(c.value, c.places), c.written) << c.value;
}

TEST(WriteInLayout, FitsItsRoomForAnyFiniteValue) {
    for (const double value : {1.7976931348623157e308, -1.7976931348623157e308, 4.9e-324, -4.9e-324}) {
        const std::string fixed = Fixed(value, kMostDecimals);
        // The longest case is the negative largest value: a sign, 309 digits, the point and 17
        // decimals, 328 characters in all.
        EXPECT_LE(fixed.size(), LayoutRoom({kMostDecimals}));
        EXPECT_EQ(fixed.size() - fixed.find('.') - 1, static_cast<std::size_t>(kMostDecimals));
        // The cell's mantissa has 17 significant digits, enough for any binary64 value to read
        // back exactly, so equality is tested without a tolerance.
        EXPECT_EQ(*ParseSampleValue(Kept(value, "1.2345678901234567e-300")), value);
    }
    // A cell with more decimals than binary64 holds is kept to all of them.
    const std::string cell = "0." + std::string(60, '0') + "1";
    // The cell has 61 decimals, so the limit of 17 on a chosen number does not apply to a kept
    // one.
    EXPECT_EQ(Kept(1e-61, cell.c_str()), cell);
}

// Any value, rounded to N decimals, is within half a unit of the last
// decimal: correctly rounded, never off by more than the rounding allows.
TEST(WriteInLayout, StaysWithinHalfAUnit) {
    // A fixed seed makes a failure repeatable with the same standard library.
    std::mt19937_64 random(45);
    std::uniform_real_distribution<double> values(-5, 105);
    for (int i = 0; i < 200000; ++i) {
        const double value = values(random);
        // Gives 0 to 8 places.
        const int places = static_cast<int>(random() % 9);
        const std::string text = Fixed(value, places);
        const double back = *ParseSampleValue(text);
        // At two places the bound is 0.005, widened by a tiny relative margin for the arithmetic
        // of the check. An ASSERT ends the run at the first bad value instead of reporting
        // thousands.
        ASSERT_LE(std::fabs(back - value), 0.5 * std::pow(10.0, -places) * (1 + 1e-12)) << text;
        if (text[0] == '-') {
            // Zero at the same number of places is the text to avoid after a minus: "0.00" for
            // two, "0" for none.
            ASSERT_NE(text.substr(1), Fixed(0, places));  // no "-0.00"
        }
    }
}

}  // namespace
}  // namespace tarvik_convert
