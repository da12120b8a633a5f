#include "sample_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <dragonbox/dragonbox.h>
#include <fast_float/fast_float.h>

#include "digit_text.h"

namespace tarvik_convert {
namespace {

using digit_text::DigitCount;
using digit_text::kPowersOfTen;
using digit_text::WriteDigits;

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

// Lays out significand times 10^exponent as std::to_chars does without a
// format: fixed unless the exponent form is strictly shorter. Writes at
// most 32 bytes, of which the text is the first.
char *LayOut(char *out, std::uint64_t significand, int exponent) {
    const int count = DigitCount(significand);
    const int point = count + exponent;  // digits before the decimal point
    if (exponent < 0 && point <= 0 && point >= -2) {
        // A reflectance's form, "0.0ddd": always fixed, as worked out below.
        std::memcpy(out, "0.000", 5);
        WriteDigits(out + 2 - point, significand, count);
        return out + 2 - point + count;
    }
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

    // The digits are written once, where the layout wants them, and the
    // rest is put around them.
    const bool fixed = fixedLength <= scientificLength;
    char *digits = out + 1;
    if (fixed && exponent >= 0) {
        digits = out;
    } else if (fixed && point <= 0) {
        std::memcpy(out, "0.000", 5);  // at most three zeros follow the point here
        digits = out + 2 - point;
    }
    WriteDigits(digits, significand, count);
    if (fixed) {
        if (exponent >= 0) {
            std::memset(out + count, '0', 8);  // the exponent is at most 5 here
        } else if (point > 0) {
            for (int i = 0; i < point; ++i) out[i] = out[i + 1];
            out[point] = '.';
        }
        return out + fixedLength;
    }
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

// Whether the digits before any exponent hold one that is not zero: then a
// zero fast_float read was an underflow, which std::from_chars reports as
// out of range (fast_float 3 quietly returns zero).
bool HasNonzeroDigit(const char *first, const char *last) {
    for (; first != last && *first != 'e' && *first != 'E'; ++first) {
        if (*first >= '1' && *first <= '9') return true;
    }
    return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// How many of the eight bytes of `word` (first byte lowest) are digits
// before the first that is not. A byte is a digit when its high half is 3
// and adding 6 keeps it so; a carry out of that addition starts at a byte
// that is no digit, so it cannot touch the bytes before it.
int LeadingDigitCount(std::uint64_t word) {
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0, kThrees = 0x3030303030303030;
    const std::uint64_t other =
        ((word & kHigh) ^ kThrees) | (((word + 0x0606060606060606) & kHigh) ^ kThrees);
    return other == 0 ? 8 : __builtin_ctzll(other) / 8;
}

// The value of the first `count` (1 to 8) bytes of `word`, which are digits.
std::uint64_t DigitsValue(std::uint64_t word, int count) {
    // Moved up so that zeros stand before them, then the eight digits
    // combined in pairs, fours and the whole in three multiplications.
    std::uint64_t value = (word - 0x3030303030303030) << (8 * (8 - count));
    value = value * 10 + (value >> 8);
    return (((value & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
            (((value >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
           32;
}

// Reads the digits at `at` onto `digits` (which may wrap when there are
// more than 19: such a number is not read here) and moves past them.
std::ptrdiff_t ReadDigitsOneByOne(const char *&at, const char *last, std::uint64_t &digits) {
    const char *start = at;
    while (at != last && IsDigit(*at)) digits = 10 * digits + static_cast<unsigned>(*at++ - '0');
    return at - start;
}

// The same, eight at a time while the text has eight bytes, so that their
// count, which differs from value to value, costs no mispredicted loop exit.
std::ptrdiff_t ReadDigits(const char *&at, const char *last, std::uint64_t &digits) {
    const char *start = at;
    while (last - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        const int count = LeadingDigitCount(word);
        if (count == 0) return at - start;
        digits = digits * kPowersOfTen[count] + DigitsValue(word, count);
        at += count;
        if (count < 8) return at - start;
    }
    return at - start + ReadDigitsOneByOne(at, last, digits);
}

// Binary64 holds these exactly.
constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The common sample, "-0.123456": at most 15 digits, no exponent. Its digits
// make an integer below 2^53 and its scale a power of ten binary64 holds, so
// one division, correctly rounded, gives the correctly rounded value (what
// fast_float's own fast path computes), without fast_float's general
// checks. Null for anything else, which fast_float reads. `places`: the
// digits after the point.
const char *ReadPlainDecimal(const char *first, const char *last, double &value, int &places) {
    const char *at = first;
    const bool negative = *at == '-';
    if (negative) ++at;
    std::uint64_t digits = 0;
    // A sample's integer part is mostly the same few digits: one by one,
    // its loop's exit is predicted.
    std::ptrdiff_t count = ReadDigitsOneByOne(at, last, digits);
    std::ptrdiff_t decimals = 0;
    if (at != last && *at == '.') {
        ++at;
        decimals = ReadDigits(at, last, digits);
        count += decimals;
    }
    if (count == 0 || count > 15 || (at != last && (*at == 'e' || *at == 'E'))) return nullptr;
    const double magnitude = static_cast<double>(digits) / kExactPowersOfTen[decimals];
    value = negative ? -magnitude : magnitude;
    places = static_cast<int>(decimals);
    return at;
}

}  // namespace

std::optional<double> ParseSampleValue(std::string_view text) {
    // std::from_chars's grammar, which fast_float's general format shares,
    // with the blanks and the one '+' that sample text may add.
    const char *first = text.data();
    const char *last = first + text.size();
    while (first != last && (*first == ' ' || *first == '\t')) ++first;
    while (last != first && (last[-1] == ' ' || last[-1] == '\t')) --last;
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '+' || *first == '-')) return {};
    }
    if (first == last) return {};
    double value = 0;
    int places = 0;
    if (ReadPlainDecimal(first, last, value, places) == last) return value;
    const auto [end, error] = fast_float::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value)) return {};
    if (value == 0 && HasNonzeroDigit(first, last)) return {};
    return value;
}

const char *ReadSampleAt(const char *first, const char *last, double &value, int &places) {
    places = -1;
    // Blanks, a '+' and the words fast_float knows (inf, nan) take the
    // general path, so a number read here needs no trimming and no sign rule.
    if (first == last) return nullptr;
    const char c = *first;
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return nullptr;
    if (const char *end = ReadPlainDecimal(first, last, value, places)) return end;
    places = -1;
    const auto [end, error] = fast_float::from_chars(first, last, value);
    if (error != std::errc() || !std::isfinite(value)) return nullptr;
    if (value == 0 && HasNonzeroDigit(first, end)) return nullptr;
    return end;
}

const char *ReadSampleAt(const char *first, const char *last, double &value) {
    // Its own copy rather than the call above: the shortest text's and N's
    // splitters pay nothing for the decimals they do not use.
    if (first == last) return nullptr;
    const char c = *first;
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return nullptr;
    int places;
    if (const char *end = ReadPlainDecimal(first, last, value, places)) return end;
    const auto [end, error] = fast_float::from_chars(first, last, value);
    if (error != std::errc() || !std::isfinite(value)) return nullptr;
    if (value == 0 && HasNonzeroDigit(first, end)) return nullptr;
    return end;
}

std::string SampleProblem(std::string_view text, char mark) {
    const std::string_view number = TrimBlanks(text);
    if (number.empty()) return "the value is missing";
    const std::string quoted = Quoted(number);
    // Read as its table reads it: a comma table's mark is a point here.
    std::string pointed(number);
    if (mark != '.') {
        for (char &c : pointed) c = c == mark ? '.' : c;
    }
    std::string_view digits = pointed;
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
        return quoted + " is not a number";
    }
    return quoted + " is not a finite number";
}

void FindSampleDigits(std::span<const double> values, SampleDigits *digits) {
    for (const double value : values) {
        // Beyond 2^53 std::to_chars may print a fixed form's exact integer
        // digits rather than the shortest ones padded with zeros; such
        // values are no spectral samples, so they simply take the standard
        // path, as do zero and values that are not finite.
        SampleDigits found;
        if (std::isfinite(value) && value != 0 && std::fabs(value) < 0x1p53) {
            const auto decimal =
                jkj::dragonbox::to_decimal(value, jkj::dragonbox::policy::sign::ignore);
            found = {decimal.significand, decimal.exponent};
        }
        *digits++ = found;
    }
}

char *FormatSampleTo(char *out, double value, const SampleDigits &digits) {
    if (digits.significand == 0) return std::to_chars(out, out + kSampleTextRoom, value).ptr;
    if (std::signbit(value)) *out++ = '-';
    return LayOut(out, digits.significand, digits.exponent);
}

char *FormatSampleTo(char *out, double value) {
    SampleDigits digits;
    FindSampleDigits({&value, 1}, &digits);
    return FormatSampleTo(out, value, digits);
}

std::string FormatSample(double value) {
    char buffer[kSampleTextRoom];
    return std::string(buffer, FormatSampleTo(buffer, value));
}

}  // namespace tarvik_convert
