#include "sample_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#if TARVIK_HAVE_FMT
#ifndef FMT_HEADER_ONLY
#define FMT_HEADER_ONLY
#endif
#include <fmt/format.h>
#endif

namespace tarvik_convert {
namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value as the user should see it in a one-line message: control
// characters (a stray carriage return, say) made visible.
std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    for (char c : text) {
        if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

#if TARVIK_HAVE_FMT
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t kPowersOfTen[] = {1,
                                          10,
                                          100,
                                          1000,
                                          10000,
                                          100000,
                                          1000000,
                                          10000000,
                                          100000000,
                                          1000000000,
                                          10000000000,
                                          100000000000,
                                          1000000000000,
                                          10000000000000,
                                          100000000000000,
                                          1000000000000000,
                                          10000000000000000,
                                          100000000000000000,
                                          1000000000000000000};

int DigitCount(std::uint64_t value) {
    // log10 from the bit length, then one correction.
    const int bits = 64 - __builtin_clzll(value | 1);
    const int guess = (bits * 1233) >> 12;
    return guess + (value >= kPowersOfTen[guess] ? 1 : 0);
}

void WriteDigits32(char *end, std::uint32_t value) {
    while (value >= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(end - 2, kDigitPairs + 2 * value, 2);
    } else {
        end[-1] = static_cast<char>('0' + value);
    }
}

// Writes the `count` digits of `value` to out[0 .. count), straight into
// place. The low eight digits and the rest are two independent 32-bit
// chains, which the CPU runs side by side.
void WriteDigits(char *out, std::uint64_t value, int count) {
    if (count <= 8) {
        WriteDigits32(out + count, static_cast<std::uint32_t>(value));
        return;
    }
    auto low = static_cast<std::uint32_t>(value % 100000000);
    WriteDigits32(out + count - 8, static_cast<std::uint32_t>(value / 100000000));
    char *at = out + count;
    for (int i = 0; i < 4; ++i) {
        at -= 2;
        std::memcpy(at, kDigitPairs + 2 * (low % 100), 2);
        low /= 100;
    }
}

// Lays out significand times 10^exponent as std::to_chars does without a
// format: fixed unless the exponent form is strictly shorter.
char *LayOut(char *out, std::uint64_t significand, int exponent) {
    const int count = DigitCount(significand);
    const int point = count + exponent;  // digits before the decimal point
    int fixedLength;
    if (exponent >= 0) {
        fixedLength = count + exponent;
    } else if (point > 0) {
        fixedLength = count + 1;
    } else {
        fixedLength = 2 - point + count;
    }
    const int scientificExponent = point - 1;
    const int exponentDigits = std::abs(scientificExponent) >= 100 ? 3 : 2;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + exponentDigits;

    if (fixedLength <= scientificLength) {
        // Here the exponent is at most 5 and at most three zeros follow the point.
        if (exponent >= 0) {
            WriteDigits(out, significand, count);
            std::memset(out + count, '0', 8);
        } else if (point > 0) {
            WriteDigits(out + 1, significand, count);
            for (int i = 0; i < point; ++i) out[i] = out[i + 1];
            out[point] = '.';
        } else {
            std::memcpy(out, "0.000", 5);
            WriteDigits(out + 2 - point, significand, count);
        }
        return out + fixedLength;
    }
    WriteDigits(out + 1, significand, count);
    out[0] = out[1];
    char *at = out + 1;
    if (count > 1) {
        *at = '.';
        at += count;
    }
    *at++ = 'e';
    *at++ = scientificExponent < 0 ? '-' : '+';
    int magnitude = std::abs(scientificExponent);
    if (exponentDigits == 3) {
        *at++ = static_cast<char>('0' + magnitude / 100);
        magnitude %= 100;
    }
    *at++ = static_cast<char>('0' + magnitude / 10);
    *at++ = static_cast<char>('0' + magnitude % 10);
    return at;
}
#endif

}  // namespace

std::optional<double> ParseSampleValue(std::string_view text) {
    std::string_view digits = TrimBlanks(text);
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) return {};
    }
    if (digits.empty()) return {};
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return {};
    }
    return value;
}

std::string SampleProblem(std::string_view text) {
    const std::string_view number = TrimBlanks(text);
    if (number.empty()) return "the value is missing";
    const std::string quoted = Quoted(number);
    std::string_view digits = number;
    const bool explicitPlus = digits.front() == '+';
    if (explicitPlus) digits.remove_prefix(1);
    const bool doubleSign =
        explicitPlus && !digits.empty() && (digits.front() == '+' || digits.front() == '-');
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (!doubleSign && error == std::errc::result_out_of_range) {
        return quoted + " is out of the range of binary64";
    }
    if (doubleSign || error != std::errc() || end != digits.data() + digits.size()) {
        std::string problem = quoted + " is not a number";
        if (number.find(',') != std::string_view::npos) {
            problem += " (write decimals with a point, not a comma)";
        }
        return problem;
    }
    return quoted + " is not a finite number";
}

char *FormatSampleTo(char *out, double value) {
#if TARVIK_HAVE_FMT
    // Beyond 2^53 std::to_chars may print a fixed form's exact integer
    // digits rather than the shortest ones padded with zeros; such values
    // are no spectral samples, so they simply take the standard path.
    if (std::isfinite(value) && value != 0 && std::fabs(value) < 0x1p53) {
        const auto decimal = fmt::detail::dragonbox::to_decimal(value);
        if (std::signbit(value)) *out++ = '-';
        return LayOut(out, decimal.significand, decimal.exponent);
    }
#endif
    return std::to_chars(out, out + kSampleTextRoom, value).ptr;
}

std::string FormatSample(double value) {
    char buffer[kSampleTextRoom];
    return std::string(buffer, FormatSampleTo(buffer, value));
}

}  // namespace tarvik_convert
