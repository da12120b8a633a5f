// The converter's fast shortest-form formatter must write exactly what
// std::to_chars writes, character for character, and every text must read
// back as the same binary64.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <initializer_list>
#include <string>

#include "sample_text.h"

namespace tarvik_convert {
namespace {

std::string Standard(double value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void ExpectSameText(double value) {
    const std::string fast = FormatSample(value);
    ASSERT_EQ(fast, Standard(value)) << std::hexfloat << value;
}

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
        for (int mantissa : {1, 2, 9, 10, 12, 99, 123, 1234567, 123456789}) {
            ExpectSameText(mantissa * std::pow(10.0, exponent));
        }
    }
    for (double v : std::initializer_list<double>{0.0, -0.0, 1.0, 0x1p53, 0x1p53 - 1, 0x1p53 + 2, 0x1p60, 1e22, 1e23,
                     5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.0001, 0.001,
                     100000.0, 1000000.0, 123456.0, 1234567.0, double(INFINITY), -double(INFINITY)}) {
        ExpectSameText(v);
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
                   {"0,5", "'0,5' is not a number (write decimals with a point, not a comma)"},
                   {"++1", "'++1' is not a number"},
                   {"1e999", "'1e999' is out of the range of binary64"},
                   {"nan", "'nan' is not a finite number"},
                   {"inf", "'inf' is not a finite number"},
                   {"1\r", "'1\\r' is not a number"}};
    for (const auto &[text, problem] : refused) {
        EXPECT_FALSE(ParseSampleValue(text)) << text;
        EXPECT_EQ(SampleProblem(text), problem);
    }
}

}  // namespace
}  // namespace tarvik_convert
