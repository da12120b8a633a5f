#include "decimal_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include <dragonbox/dragonbox.h>

#include "digit_text.h"
#include "sample_text.h"

namespace tarvik_convert {
namespace {

using digit_text::DigitCount;
using digit_text::kPowersOfTen;
using digit_text::WriteDigits;
using fixed_text::kMostDigits;
using fixed_text::SplitBinary;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Binary64 holds these exactly, so one division or product by them is
// correctly rounded.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kTwoTo53 = std::uint64_t{1} << 53;

// `digits` times 10^power, correctly rounded, as ParseSampleValue reads the
// text that writes them; false where one operation on exact operands does
// not give it.
bool ValueOf(std::uint64_t digits, int power, bool negative, double &value) {
    if (digits >= kTwoTo53 || power < -22 || power > 22) return false;
    const double magnitude = power < 0 ? static_cast<double>(digits) / kExactPowersOfTen[-power]
                                       : static_cast<double>(digits) * kExactPowersOfTen[power];
    value = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace

double FixedValue(const FixedDigits &digits) {
    // Below 2^53 in all, one correctly rounded division; the text read otherwise.
    std::uint64_t all;
    double value;
    if (!__builtin_mul_overflow(digits.integer, kPowersOfTen[digits.places], &all) &&
        !__builtin_add_overflow(all, digits.decimals, &all) &&
        ValueOf(all, -digits.places, digits.sign, value)) {
        return value;
    }
    char text[kFixedRoom];
    return *ParseSampleValue({text, static_cast<std::size_t>(LayOutFixed(text, digits) - text)});
}

namespace {

// Whether the gap from `value` to the next binary64 up is below 10^power.
// Conservative: 2^u < 10^power for u < floor(power log2 10).
bool UnitBelowPowerOfTen(double value, int power) {
    const int unit = -SplitBinary(value).shift;  // log2 of the gap
    return unit < (power * 1741647) >> 19;       // floor(power log2 10) for |power| <= 1233
}

// std::to_chars's exponent form of `value` (not zero-signed: -0 is 0 here)
// with `layout.decimals` decimals, the exponent as `layout` writes it; null
// where this path does not go, and there std::to_chars writes it.
//
// From the shortest digits y = s 10^e (Dragonbox: no trailing zeros, k
// digits, the nearest of its length to the exact binary value x within
// the interval that reads back as x). y is one of the two multiples of 10^e
// around x, so |x - y| < 10^e, and |x - y| is at most half the gap from x
// to the next binary64 up. The mantissa keeps d + 1 = layout.decimals + 1
// digits; E is y's decimal exponent.
// - k > d + 1: x lies in y's decade (were a power of ten between them, it
//   would be a multiple of 10^e nearer to x than y), so x rounds at y's
//   unit, 10^(E - d), and the midpoints between its multiples lie on y's
//   grid of 10^e. Unless y is one, it is at least 10^e from each, farther
//   than x is from y: x and y round alike, and y's rounding is no tie. y is
//   a midpoint only when its last digit is a 5 that the rounding drops (it
//   has no trailing zeros): then x may lie on either side, or on it, and
//   std::to_chars decides.
// - k <= d + 1: y padded with zeros is x's rounding when |x - y| is below
//   half the unit, 10^(E - d) / 2, or 10^(E - 1 - d) / 2 should x lie just
//   under y = 10^E (and round up to it). A gap below 10^(E - 1 - d) ensures
//   it; otherwise std::to_chars decides.
[[gnu::noinline]] char *WriteScientific(char *out, double value, const DecimalLayout &layout,
                                        double &written) {
    const int wanted = layout.decimals + 1;
    if (wanted > kMostDigits) return nullptr;
    std::uint64_t digits = 0;  // `wanted` of them, the first before the point
    int exponent = 0;
    if (value != 0) {
        const auto shortest = jkj::dragonbox::to_decimal(value, jkj::dragonbox::policy::sign::ignore);
        const int count = DigitCount(shortest.significand);
        exponent = count + shortest.exponent - 1;
        if (count > wanted) {
            const std::uint64_t unit = kPowersOfTen[count - wanted];
            const std::uint64_t rest = shortest.significand % unit;
            if (rest == unit / 2) return nullptr;
            digits = shortest.significand / unit + (rest > unit / 2 ? 1 : 0);
            if (digits == kPowersOfTen[wanted]) {
                digits = kPowersOfTen[wanted - 1];
                ++exponent;
            }
        } else {
            if (!UnitBelowPowerOfTen(value, exponent - wanted)) return nullptr;
            digits = shortest.significand * kPowersOfTen[wanted - count];
        }
    }
    char *at = out;
    if (value < 0) *at++ = '-';
    WriteDigits(at + 1, digits, wanted);
    at[0] = at[1];
    if (wanted > 1) {
        at[1] = '.';
        at += wanted + 1;
    } else {
        at += 1;
    }
    *at++ = layout.exponentLetter;
    if (exponent < 0) {
        *at++ = '-';
    } else if (layout.exponentPlus) {
        *at++ = '+';
    }
    const auto magnitude = static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent);
    const int count = magnitude == 0 ? 1 : DigitCount(magnitude);
    if (layout.exponentDigits > count) {
        std::memset(at, '0', static_cast<std::size_t>(layout.exponentDigits - count));
        at += layout.exponentDigits - count;
    }
    WriteDigits(at, magnitude, count);
    at += count;
    if (!ValueOf(digits, exponent - layout.decimals, value < 0, written)) {
        written = ParseSampleValue({out, static_cast<std::size_t>(at - out)}).value_or(value);
    }
    return at;
}

// The exact path for any finite value and layout: std::to_chars, which
// finds as many digits of the binary value as the rounding needs.
[[gnu::noinline]] char *WriteExact(char *out, double value, const DecimalLayout &layout) {
    const auto form = layout.exponent ? std::chars_format::scientific : std::chars_format::fixed;
    char *at = std::to_chars(out, out + LayoutRoom(layout), value, form, layout.decimals).ptr;
    if (!layout.exponent) {
        // A small negative value rounded to zero.
        if (*out == '-' && std::find_if(out, at, [](char c) { return c >= '1' && c <= '9'; }) == at) {
            std::memmove(out, out + 1, static_cast<std::size_t>(at - out - 1));
            --at;
        }
        return at;
    }
    // to_chars writes "e-03": the exponent as the cell wrote it instead.
    char *const e = std::find(out, at, 'e');
    *e = layout.exponentLetter;
    const char sign = e[1];
    const char *digits = e + 2;
    while (at - digits > layout.exponentDigits && *digits == '0') ++digits;
    char *write = e + 1;
    if (sign == '-' || layout.exponentPlus) *write++ = sign;
    const auto count = static_cast<std::size_t>(at - digits);
    const auto pad = static_cast<std::size_t>(std::max(0, layout.exponentDigits - static_cast<int>(count)));
    std::memmove(write + pad, digits, count);
    std::memset(write, '0', pad);
    return write + pad + count;
}

// LayoutOfCell of any cell.
[[gnu::noinline]] DecimalLayout LayoutOfAnyCell(std::string_view text) {
    DecimalLayout layout;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '+' || text[i] == '-')) ++i;
    int significant = 0, fraction = 0;
    bool nonZero = false;
    const auto digit = [&](char c) {
        nonZero = nonZero || c != '0';
        if (nonZero) ++significant;
    };
    for (; i < text.size() && IsDigit(text[i]); ++i) digit(text[i]);
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i, ++fraction) digit(text[i]);
    }
    layout.decimals = fraction;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        layout.exponent = true;
        layout.exponentLetter = text[i++];
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) layout.exponentPlus = text[i++] == '+';
        int digits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
        layout.exponentDigits = std::max(digits, 1);
        // A zero mantissa has no significant digits: it keeps its decimals.
        if (nonZero) layout.decimals = significant - 1;
    }
    return layout;
}

}  // namespace

DecimalLayout LayoutOfCell(std::string_view text) {
    if (const int decimals = PlainCellDecimals(text); decimals >= 0) {
        DecimalLayout layout;
        layout.decimals = decimals;
        return layout;
    }
    return LayoutOfAnyCell(text);
}

char *WriteInLayout(char *out, double value, const DecimalLayout &layout, double &written) {
    if (value == 0) value = 0.0;  // -0 too
    FixedDigits digits;
    if (!layout.exponent && RoundFixed(value, layout.decimals, digits)) {
        written = FixedValue(digits);
        return LayOutFixed(out, digits);
    }
    char *end = layout.exponent ? WriteScientific(out, value, layout, written) : nullptr;
    if (end != nullptr) return end;
    end = WriteExact(out, value, layout);
    written = ParseSampleValue({out, static_cast<std::size_t>(end - out)}).value_or(value);
    return end;
}

char *WriteInLayout(char *out, double value, const DecimalLayout &layout) {
    double written;
    return WriteInLayout(out, value, layout, written);
}

}  // namespace tarvik_convert
