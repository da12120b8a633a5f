// The converter's fast shortest-form formatter must write exactly what
// std::to_chars writes, character for character, and its fast reader must
// take and refuse exactly what std::from_chars does: the standard functions
// are the oracles.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "decimal_mark.h"
#include "sample_text.h"

namespace tarvik_convert {
namespace {

// The oracle: given no format or precision, std::to_chars writes the shortest digits that read
// back as the same double. The longest such text, as for -2.2250738585072014e-308, has 24
// characters, so 64 bytes always suffice and the error code can go unread. It writes no
// terminating zero; the returned ptr marks the end.
std::string Standard(double value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Compares text, not values, so NaN and negative zero are checked like other values. A failed
// ASSERT_EQ leaves only this helper, so the calling loop goes on; hexfloat prints the value
// exactly.
void ExpectSameText(double value) {
    const std::string fast = FormatSample(value);
    ASSERT_EQ(fast, Standard(value)) << std::hexfloat << value;
}

// Random bits spread evenly over signs and exponents, so all magnitudes come up, and about one
// pattern in 2048 is an infinity or NaN. The fixed seed makes a failure repeatable.
TEST(FormatSample, EqualsToCharsOnRandomBitPatterns) {
    std::mt19937_64 random(20261223);
    for (int i = 0; i < 2000000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        ExpectSameText(value);
    }
}

TEST(FormatSample, EqualsToCharsOnSpectralValues) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 1000000; ++i) {
        const double value = unit(random);
        // Each draw is tried as a fraction, a percentage, a negative and a tiny value, then as a
        // short and a long decimal: 0.45213 rounds to 0.4521, while a neighbouring double usually
        // needs 16 or 17 digits.
        for (double v : {value, value * 100, -value, value * 1e-6, std::round(value * 1e4) / 1e4,
                         std::nextafter(value, 2.0)}) {
            ExpectSameText(v);
        }
    }
}

TEST(FormatSample, EqualsToCharsWhereTheLayoutChanges) {
    // Round decimals around every switch between fixed and exponent form,
    // integers up to and past 2^53, and the ends of the range.
    for (int exponent = -330; exponent <= 310; ++exponent) {
        // The exponents overrun the range on purpose: pow gives 0 at -330 and infinity at 310, so
        // both ends are formatted too.
        for (int mantissa : {1, 2, 9, 10, 12, 99, 123, 1234567, 123456789}) {
            ExpectSameText(mantissa * std::pow(10.0, exponent));
        }
    }
    // The shorter layout wins and a tie goes to fixed: 0.001 is as long as 1e-03 and stays fixed,
    // 0.0001 becomes 1e-04, and 100000 becomes 1e+05 while 123456 stays as it is.
    for (double v : std::initializer_list<double>{0.0, -0.0, 1.0, 0x1p53, 0x1p53 - 1, 0x1p53 + 2, 0x1p60, 1e22, 1e23,
                     5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.0001, 0.001,
                     100000.0, 1000000.0, 123456.0, 1234567.0, double(INFINITY), -double(INFINITY)}) {
        ExpectSameText(v);
    }
}

TEST(FormatSample, EqualsToCharsOnSubnormalsAndAroundPowersOfTen) {
    std::mt19937_64 random(324);
    for (int i = 0; i < 200000; ++i) {
        // The mask keeps the 52 fraction bits and clears sign and exponent, which leaves a
        // subnormal or zero; the negated value below covers the sign.
        const std::uint64_t bits = random() & ((std::uint64_t{1} << 52) - 1);  // exponent field zero
        double value;
        std::memcpy(&value, &bits, sizeof value);
        ExpectSameText(value);
        ExpectSameText(-value);
    }
    // Each side of every power of ten, where the digit count and the
    // choice of layout change; 1e16 to 1e22 are exact but past 2^53.
    for (int exponent = -324; exponent <= 308; ++exponent) {
        // At -324 the power rounds to zero: the steps down then stay at zero, and the steps up
        // walk through the smallest subnormals.
        const double power = std::pow(10.0, exponent);
        double below = power, above = power;
        // Around 1000 the first step gives 999.9999999999999 and 1000.0000000000001. Four steps
        // also reach both sides of the true power should pow be a unit or so off.
        for (int step = 0; step < 4; ++step) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, INFINITY);
            ExpectSameText(below);
            ExpectSameText(above);
            ExpectSameText(-above);
        }
    }
    // 0x1p-1022 is the smallest normal double and its neighbour towards zero the largest
    // subnormal, so the pair straddles the point where the implicit leading bit disappears.
    for (double v : {0x1p-1022, -0x1p-1022, 0x1p-1074, std::nextafter(0x1p-1022, 0.0),
                     std::nextafter(1.7976931348623157e308, 0.0), -1.7976931348623157e308}) {
        ExpectSameText(v);
    }
}

// What ParseSampleValue read before fast_float: std::from_chars, with the
// blanks and one '+' allowed around it.
std::optional<double> StandardParse(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // std::from_chars takes a leading '-' but no '+', so one '+' is dropped here. The sign after
    // it must be checked, or "+-1" would be read as -1.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return {};
    }
    if (text.empty()) return {};
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars stops at the first character that does not fit, so "1,5" reads as 1 with the
    // end at the comma; only text used up to its end counts. It also takes "inf" and "nan", which
    // isfinite turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return {};
    return value;
}

// Both must agree on whether the text is a number before either value is looked at. The values are
// then compared as bits, since == would let -0 pass for 0.
void ExpectSameReading(const std::string &text) {
    const auto fast = ParseSampleValue(text);
    const auto standard = StandardParse(text);
    ASSERT_EQ(fast.has_value(), standard.has_value()) << "'" << text << "'";
    if (fast) {
        std::uint64_t fastBits, standardBits;
        std::memcpy(&fastBits, &*fast, sizeof fastBits);
        std::memcpy(&standardBits, &*standard, sizeof standardBits);
        ASSERT_EQ(fastBits, standardBits) << "'" << text << "'";
    }
}

TEST(ParseSample, ReadsAndRefusesWhatFromCharsDoes) {
    // Underflow to zero and overflow, which std::from_chars reports out of
    // range; words, hex, signs and blanks in every place; long digit strings.
    for (const char *text :
         {"1e-400", "0e-400", "0.0000e999", "-0", "-0e-999", "0e99999999999999999999", "1e-320",
          "4.9e-324", "2e-324", "3e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
          "1e309", "1.7976931348623158e308", "1.7976931348623159e308", "1e-99999999999999999999",
          "1e99999999999999999999", "inf", "-inf", "+inf", "nan", "-nan", "nan(1)", "infinity",
          "INF", "NaN", "0x10", "0X1p3", "-0x1", ".5", "5.", "-.5", ".", "-", "+", "+.", "e5", "1e",
          "1e+", "1e-", "1E5", "1e+5", "1e--5", "1_0", "1 0", " 1", "1 ", "\t-1\t", "+ 1", "+-1",
          "-+1", "--1", "++1", "1,5", "1.5.5", "1e5.5", "0.1234567890123456789012345678901234567890",
          "0000000000000000000000000000000000000000001", "1\r", "\r1", "5e-324", "0.0e0"}) {
        ExpectSameReading(text);
    }
    // Long digit strings on both sides of the limits: 1e-401 underflows and 1e-301 does not; 400
    // nines overflow; 1 with 308 zeros still fits and with 309 does not.
    ExpectSameReading("0." + std::string(400, '0') + "1");
    ExpectSameReading("0." + std::string(300, '0') + "1");
    ExpectSameReading(std::string(400, '9'));
    ExpectSameReading("1" + std::string(308, '0'));
    ExpectSameReading("1" + std::string(309, '0'));

    // Random strings over the characters numbers are made of, and random
    // numbers in the forms files hold them.
    std::mt19937_64 random(1);
    // The letters can spell inf, nan and 0x, and at most eight characters keep valid numbers
    // frequent among the refusals.
    const std::string alphabet = "0123456789.eE+- \tinfaxINF,";
    for (int i = 0; i < 1000000; ++i) {
        std::string text(random() % 9, ' ');
        for (char &c : text) c = alphabet[random() % alphabet.size()];
        ExpectSameReading(text);
    }
    std::uniform_int_distribution<int> exponent(-340, 320);
    for (int i = 0; i < 300000; ++i) {
        // The random shift varies the length from 1 to 20 digits; unshifted values would nearly
        // all have 19 or 20.
        const std::uint64_t digits = random() >> (random() % 64);
        const int decimals = static_cast<int>(random() % 20);
        const std::string all = std::to_string(digits);
        // Clamped so the point never falls before the first digit: 4521 with 2 decimals gives
        // 45.21, with 4 or more .4521.
        const std::size_t point = all.size() - std::min<std::size_t>(all.size(), decimals);
        std::string text = random() % 2 ? "-" : "";
        text.append(all, 0, point);
        if (point < all.size()) text.append(".").append(all, point);
        if (random() % 3 == 0) text.append("e").append(std::to_string(exponent(random)));
        ExpectSameReading(text);
    }
}

TEST(ParseSample, AcceptsNumbersAndNamesWhatIsWrong) {
    EXPECT_EQ(ParseSampleValue(" +0.25\t"), 0.25);
    EXPECT_EQ(ParseSampleValue("1e-3"), 0.001);
    const struct {
        const char *text;
        const char *problem;
    } refused[] = {{"", "the value is missing"},
                   {"  ", "the value is missing"},
                   {"abc", "'abc' is not a number"},
                   {"0,5", "'0,5' is not a number"},
                   {"++1", "'++1' is not a number"},
                   {"1e999", "'1e999' is out of the range of binary64"},
                   {"nan", "'nan' is not a finite number"},
                   {"inf", "'inf' is not a finite number"},
                   {"1\r", "'1\\r' is not a number"}};
    // SampleProblem is asked only about text the reader has refused. It shows a carriage return as
    // \r, so the message stays readable.
    for (const auto &[text, problem] : refused) {
        EXPECT_FALSE(ParseSampleValue(text)) << text;
        EXPECT_EQ(SampleProblem(text), problem);
    }
}

// A comma table reads "0,4521" as the point table reads "0.4521", bit for
// bit, and refuses the other mark by its words.
TEST(DecimalMark, ACommaReadsAsThePointAndTheOtherMarkIsRefused) {
    for (const char *point : {"0.4521", "-0.0001", "12.5e-3", "0.10000000000000001", "1.7976931348623157e308",
                              "4.9e-324", "400", " 0.25\t", "+0.5"}) {
        std::string comma(point);
        for (char &c : comma) c = c == '.' ? ',' : c;
        const auto expected = ParseSampleValue(point);
        ASSERT_TRUE(expected) << point;
        const auto read = ParseMarkedSample(comma, ',');
        ASSERT_TRUE(read) << comma;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(*expected)) << comma;
        // "400" has no mark to swap, so it reads alike under either mark and is left out of the
        // refusal check.
        if (comma != point) {
            EXPECT_FALSE(ParseMarkedSample(point, ',')) << point;
        }
    }
    EXPECT_EQ(MarkOf("0,45"), ',');
    EXPECT_EQ(MarkOf("0.45"), '.');
    // Zero means the text settles nothing: it has no mark, or several, as a date or grouped digits
    // do.
    for (const char *none : {"400", "-3", "12.03.2024", "1,234,5", "n/a", "", "1e-3"}) EXPECT_EQ(MarkOf(none), 0) << none;

    const DecimalMark comma{',', true, "line 3, field '400nm': '0,4521'"};
    const DecimalMark point{'.', true, "line 3, field '400nm': '0.4521'"};
    const DecimalMark undecided{'.', true, ""};
    const DecimalMark commaCsv{'.', false, ""};
    const struct {
        const char *text;
        const DecimalMark &mark;
        const char *problem;
    } refused[] = {
        {"0.45", comma, "'0.45' has a decimal point, but the table writes its decimals with a comma (line 3, "
                        "field '400nm': '0,4521'): a table uses one decimal mark throughout"},
        {" 0,45", point, "'0,45' has a decimal comma, but the table writes its decimals with a point (line 3, "
                         "field '400nm': '0.4521'): a table uses one decimal mark throughout"},
        {"0,45", undecided, "'0,45' has a decimal comma, but the table's first rows hold whole numbers only, so "
                            "its values are read with a point: a table uses one decimal mark throughout"},
        {"17,4000", commaCsv, "'17,4000' is not a number: a decimal comma is read only in files whose fields are "
                              "separated by semicolons, tabs or blanks (and in CGATS), never where commas "
                              "separate them"},
        {"0,x5", comma, "'0,x5' is not a number"},
        {"1,0e999", comma, "'1,0e999' is out of the range of binary64"},
        {"", comma, "the value is missing"},
    };
    // The reader needs only the mark character, the message the whole DecimalMark. "0,x5" would be
    // no number under either mark, so it gets the plain wording.
    for (const auto &[text, mark, problem] : refused) {
        EXPECT_FALSE(ParseMarkedSample(text, mark.mark)) << text;
        EXPECT_EQ(MarkedSampleProblem(text, mark), problem);
    }
}

}  // namespace
}  // namespace tarvik_convert
