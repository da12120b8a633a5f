// Values written to a number of decimals must be exactly what std::to_chars
// writes with that precision (less the sign of a zero, and with the exponent
// as the cell wrote it): the rounded writer takes the shortest digits or an
// exact integer path, and std::to_chars, which finds the whole binary
// expansion, is the oracle. The cases are where the two could part: ties in
// decimal that are no ties in binary, ties in binary, carries through 9s,
// the ends of the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decimal_text.h"
#include "decimals.h"
#include "sample_text.h"

namespace tarvik_convert {
namespace {

// What std::to_chars writes, as the cell's layout wants it.
std::string Oracle(double value, const DecimalLayout &layout) {
    if (value == 0) value = 0.0;
    std::vector<char> room(static_cast<std::size_t>(layout.decimals) + 400);
    const auto form = layout.exponent ? std::chars_format::scientific : std::chars_format::fixed;
    std::string text(room.data(),
                     std::to_chars(room.data(), room.data() + room.size(), value, form, layout.decimals).ptr);
    if (!layout.exponent) {
        if (text[0] == '-' && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
        return text;
    }
    const std::size_t e = text.find('e');
    const char sign = text[e + 1];
    std::string digits = text.substr(e + 2);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    if (static_cast<int>(digits.size()) < layout.exponentDigits) {
        digits.insert(0, static_cast<std::size_t>(layout.exponentDigits) - digits.size(), '0');
    }
    return text.substr(0, e) + layout.exponentLetter +
           (sign == '-' || layout.exponentPlus ? std::string(1, sign) : "") + digits;
}

DecimalLayout FixedLayout(int places) {
    DecimalLayout layout;
    layout.decimals = places;
    return layout;
}

DecimalLayout ExponentLayout(int decimals, int exponentDigits = 2, bool plus = true, char letter = 'e') {
    DecimalLayout layout;
    layout.decimals = decimals;
    layout.exponent = true;
    layout.exponentLetter = letter;
    layout.exponentPlus = plus;
    layout.exponentDigits = exponentDigits;
    return layout;
}

// Writes `value` and holds it to the oracle, the room and the value read back.
void ExpectExact(double value, const DecimalLayout &layout) {
    std::vector<char> room(LayoutRoom(layout) + 64, '\x7f');
    double written = -1234.5;
    char *end = WriteInLayout(room.data(), value, layout, written);
    const std::string text(room.data(), end);
    ASSERT_EQ(text, Oracle(value, layout))
        << std::hexfloat << value << " to " << layout.decimals << (layout.exponent ? " (exponent)" : "");
    ASSERT_LE(text.size(), LayoutRoom(layout));
    // Past the top of binary64 ("1.8e+308") the text reads as nothing.
    const double back = ParseSampleValue(text).value_or(value);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(written), std::bit_cast<std::uint64_t>(back)) << text;
}

void ExpectExactEverywhere(double value) {
    for (int places = 0; places <= kMostDecimals; ++places) ExpectExact(value, FixedLayout(places));
    for (int decimals = 0; decimals <= 18; ++decimals) ExpectExact(value, ExponentLayout(decimals));
}

// Random binary64 values between 2^-90 and 2^60, of every mantissa: the
// range where the fast paths work, and a little past it on both sides.
TEST(DecimalText, EqualsToCharsOnRandomValues) {
    std::mt19937_64 random(27);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t mantissa = random() & ((std::uint64_t{1} << 52) - 1);
        const std::uint64_t exponent = 1023 - 90 + random() % 150;
        const std::uint64_t sign = (random() & 1) << 63;
        ExpectExactEverywhere(std::bit_cast<double>(sign | exponent << 52 | mantissa));
    }
}

// Converted reflectances, as the converter writes them, and their decimals.
TEST(DecimalText, EqualsToCharsOnSpectralValues) {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> unit(-0.05, 1.05);
    for (int i = 0; i < 400000; ++i) {
        const double value = unit(random);
        const int places = static_cast<int>(random() % 10);
        ExpectExact(value, FixedLayout(places));
        ExpectExact(value * 100, FixedLayout(places));
        ExpectExact(value, ExponentLayout(places, 1 + static_cast<int>(random() % 3), (random() & 1) != 0));
    }
}

// Any bit pattern: huge, tiny, subnormal, where std::to_chars writes most.
TEST(DecimalText, EqualsToCharsOnRandomBitPatterns) {
    std::mt19937_64 random(2027);
    for (int i = 0; i < 20000; ++i) {
        const double value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        ExpectExact(value, FixedLayout(static_cast<int>(random() % 18)));
        ExpectExact(value, ExponentLayout(static_cast<int>(random() % 18), 3, false, 'E'));
    }
}

// Values whose shortest digits end in 5 at the digit the rounding drops:
// a tie in decimal, but the binary value lies above, below or (k / 2^j) on
// it. Each with its neighbours either side.
TEST(DecimalText, EqualsToCharsAroundTies) {
    std::mt19937_64 random(5);
    const auto around = [](double value, const DecimalLayout &layout) {
        ExpectExact(value, layout);
        ExpectExact(std::nextafter(value, 0.0), layout);
        ExpectExact(std::nextafter(value, 2 * value), layout);
        ExpectExact(-value, layout);
    };
    for (int places = 0; places <= kMostDecimals; ++places) {
        for (int i = 0; i < 3000; ++i) {
            // d.ddd5 with `places` decimals before the 5, 0 to 3 integer digits.
            const int integerDigits = static_cast<int>(random() % 4);
            std::string text = integerDigits == 0 ? "0" : "";
            for (int d = 0; d < integerDigits; ++d) text += static_cast<char>('0' + (d == 0 ? 1 + random() % 9 : random() % 10));
            text += '.';
            for (int d = 0; d < places; ++d) text += static_cast<char>('0' + random() % 10);
            text += '5';
            const double tie = *ParseSampleValue(text);
            around(tie, FixedLayout(places));
            // The same digits in exponent form, the 5 dropped.
            around(tie, ExponentLayout(integerDigits + places - 1 >= 0 ? integerDigits + places - 1 : 0));
        }
        // Ties exact in binary: odd / 2^(places + 1), and times 2^-k for the exponent form.
        for (int i = 0; i < 2000; ++i) {
            const auto odd = static_cast<double>((random() % 100000) * 2 + 1);
            around(std::ldexp(odd, -(places + 1)), FixedLayout(places));
            const double binary = std::ldexp(odd, -static_cast<int>(random() % 60));
            around(binary, ExponentLayout(places));
        }
    }
    for (const auto &[value, places, text] : {std::tuple{0.125, 2, "0.12"}, {0.375, 2, "0.38"},
                                              {2.5, 0, "2"}, {3.5, 0, "4"}, {1.005, 2, "1.00"},
                                              {0.0005, 3, "0.001"}, {-0.125, 2, "-0.12"}}) {
        std::vector<char> room(LayoutRoom(FixedLayout(places)));
        EXPECT_EQ(std::string(room.data(), WriteInLayout(room.data(), value, FixedLayout(places))), text);
    }
}

// Roundings that carry through every 9 to a new leading digit, in both
// forms: 0.9999995 at 6 decimals, 9.995e-3 at 2, and their neighbours.
TEST(DecimalText, EqualsToCharsThroughCarries) {
    for (int places = 0; places <= kMostDecimals; ++places) {
        for (int nines = 1; nines <= 17; ++nines) {
            for (const char *tail : {"5", "49", "51", "4999999", "5000001", "9"}) {
                const std::string digits = std::string(static_cast<std::size_t>(nines), '9') + tail;
                for (int point = 0; point <= nines; ++point) {
                    const std::string text =
                        (point == 0 ? "0" : digits.substr(0, static_cast<std::size_t>(point))) + "." +
                        digits.substr(static_cast<std::size_t>(point));
                    const double value = *ParseSampleValue(text);
                    for (double v : {value, std::nextafter(value, 0.0), std::nextafter(value, 1e300)}) {
                        ExpectExact(v, FixedLayout(places));
                        ExpectExact(v * 1e-7, ExponentLayout(places));
                        ExpectExact(v, ExponentLayout(nines - 1 < 0 ? 0 : nines - 1));
                    }
                }
            }
        }
    }
}

// Powers of ten and of two and their neighbours: where the decimal
// exponent, the binary one, or the fixed path's integer part changes.
TEST(DecimalText, EqualsToCharsAtTheEnds) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  5e-324,
                                  -5e-324,
                                  2.2250738585072009e-308,  // the largest subnormal
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  -1.7976931348623157e308,
                                  0x1p52,
                                  0x1p52 - 0.5,
                                  0x1p53,
                                  0x1p64,
                                  4503599627370495.5,
                                  0.5e-17,
                                  0.49999999999999999e-17,
                                  -4e-18};
    for (int power = -325; power <= 309; ++power) values.push_back(std::pow(10.0, power));
    for (int power = -1074; power <= 1023; power += 7) values.push_back(std::ldexp(1.0, power));
    for (const double base : std::vector<double>(values)) {
        for (const double v : {base, std::nextafter(base, 0.0), std::nextafter(base, INFINITY), -base}) {
            if (std::isfinite(v)) ExpectExactEverywhere(v);
        }
    }
}

// Exponent-form cells of every layout keep their look: letter, '+', width.
TEST(DecimalText, EqualsToCharsInEveryExponentLayout) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 20000; ++i) {
        const double value = unit(random) * std::pow(10.0, static_cast<int>(random() % 40) - 30);
        for (const char letter : {'e', 'E'}) {
            for (const bool plus : {false, true}) {
                for (const int width : {1, 2, 3, 5}) {
                    ExpectExact(value, ExponentLayout(static_cast<int>(random() % 17), width, plus, letter));
                }
            }
        }
    }
}

// A cell's layout is read the same whatever its length, where its point
// stands and whatever else it holds: every length to 20, the point at every
// place, with a sign, a blank, a '+' or an exponent put in.
TEST(DecimalText, ReadsTheLayoutOfEveryCell) {
    for (int length = 1; length <= 20; ++length) {
        for (int point = -1; point < length; ++point) {
            std::string digits;
            for (int i = 0; i < length; ++i) digits += static_cast<char>('0' + (i * 7 + 3) % 10);
            const int decimals = point < 0 ? 0 : length - 1 - point;
            if (point >= 0) digits[static_cast<std::size_t>(point)] = '.';
            for (const std::string &cell : {digits, "-" + digits, " " + digits, "+" + digits, digits + "\t"}) {
                const DecimalLayout layout = LayoutOfCell(cell);
                EXPECT_EQ(layout.decimals, decimals) << "'" << cell << "'";
                EXPECT_FALSE(layout.exponent) << cell;
            }
            const DecimalLayout exponent = LayoutOfCell(digits + "e-5");
            EXPECT_TRUE(exponent.exponent) << digits;
            EXPECT_EQ(exponent.exponentDigits, 1) << digits;
        }
    }
    EXPECT_EQ(LayoutOfCell("1.25E+03").decimals, 2);
    EXPECT_EQ(LayoutOfCell("0.0025e1").decimals, 1);
}

// A cell's exponent may be written with any number of zeros before its
// digits; the cell's width is kept, and the room holds it.
TEST(DecimalText, RoomHoldsAWideExponent) {
    const std::string cell = "1.5e" + std::string(400, '0') + "3";
    const DecimalLayout layout = LayoutOfCell(cell);
    ASSERT_EQ(layout.exponentDigits, 401);
    ExpectExact(0.0123, layout);
    ExpectExact(2.5e-300, layout);
}

}  // namespace
}  // namespace tarvik_convert
