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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The most digits WriteDigits writes at once.
constexpr int kMostDigits = 17;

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

// The magnitude of a finite value as m times 2^-shift, m below 2^53.
struct Binary {
    std::uint64_t m;
    int shift;
    bool negative;
};

Binary SplitBinary(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) return {fraction, 1074, (bits >> 63) != 0};  // zero and subnormals
    return {fraction | std::uint64_t{1} << 52, 1075 - biased, (bits >> 63) != 0};
}

}  // namespace

// Exact, not an estimate from the shortest digits: |value| is m 2^-s with
// s >= 1 here, so its integer part is m >> s and its fraction f 2^-s, f the
// low s bits of m. The fraction to `places` decimals is f 10^places / 2^s,
// and f 10^places < 2^53 10^17 < 2^110 is one 128-bit product. Its quotient
// by 2^s is the truncated decimals, the next bit down and the bits below it
// tell below, above and exactly at the half: half to even on the exact
// binary value, as std::to_chars rounds. From s = 111 on the product is
// below 2^(s-1), so such a fraction rounds to zero. A rounding up to
// 10^places carries into the integer part. Not taken: more than
// kMostDigits places, magnitudes from 2^52, no 128-bit integers.
bool RoundFixed(double value, int places, FixedDigits &digits) {
#if defined(__SIZEOF_INT128__)
    __extension__ using Wide = unsigned __int128;
    const auto [m, s, negative] = SplitBinary(value);
    if (places < 0 || places > kMostDigits || s < 1) return false;
    std::uint64_t integer = s < 64 ? m >> s : 0;
    const std::uint64_t fraction = s < 64 ? m & ((std::uint64_t{1} << s) - 1) : m;
    const std::uint64_t scale = kPowersOfTen[places];
    std::uint64_t decimals = 0;
    if (s <= 110) {
        const Wide product = static_cast<Wide>(fraction) * scale;
        // The decimals and the half's bit below them (below 2 10^17), then
        // whether any bit below that one is set.
        const auto withHalf = static_cast<std::uint64_t>(product >> (s - 1));
        decimals = withHalf >> 1;
        const bool below = (static_cast<Wide>(withHalf) << (s - 1)) != product;
        const bool odd = ((places == 0 ? integer : decimals) & 1) != 0;
        // Up half the time at random: arithmetic, not a branch.
        decimals += withHalf & static_cast<std::uint64_t>(below | odd);
        if (decimals == scale) {
            decimals = 0;
            ++integer;
        }
    }
    digits = {integer, decimals, places, negative && (integer | decimals) != 0};
    return true;
#else
    (void)value, (void)places, (void)digits;
    return false;
#endif
}

double FixedValue(const FixedDigits &digits) {
    // Below 2^53 in all, one correctly rounded division; the text read otherwise.
    const std::uint64_t scale = kPowersOfTen[digits.places];
    double value;
    if (digits.integer < kTwoTo53 / scale &&
        ValueOf(digits.integer * scale + digits.decimals, -digits.places, digits.sign, value)) {
        return value;
    }
    char text[kFixedRoom];
    return *ParseSampleValue({text, static_cast<std::size_t>(LayOutFixed(text, digits) - text)});
}

char *LayOutFixed(char *out, const FixedDigits &digits) {
    char *at = out;
    if (digits.sign) *at++ = '-';
    if (digits.integer == 0) {
        *at++ = '0';
    } else {
        const int count = DigitCount(digits.integer);
        WriteDigits(at, digits.integer, count);
        at += count;
    }
    if (digits.places > 0) {
        *at++ = '.';
        WriteDigits(at, digits.decimals, digits.places);
        at += digits.places;
    }
    return at;
}

namespace {

// Whether the gap from `value` to the next binary64 up is below 10^power.
// Conservative: 2^u < 10^power for u < floor(power log2 10).
bool UnitBelowPowerOfTen(double value, int power) {
    const int unit = -SplitBinary(value).shift;  // log2 of the gap
    return unit < (power * 1741647) >> 19;       // floor(power log2 10) for |power| < 1700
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

constexpr std::uint32_t kHighBits = 0x80808080;
constexpr std::uint32_t kLowBits = ~kHighBits;

// The four bytes at `at`, the first lowest.
std::uint32_t Load4(const char *at) {
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    return word;
}

// The high bit of each byte of `word` that is `c`, exactly (no carry
// crosses a byte: each sum is at most 0xfe).
std::uint32_t BytesEqual(std::uint32_t word, char c) {
    const std::uint32_t x = word ^ (0x01010101 * static_cast<unsigned char>(c));
    return ~(((x & kLowBits) + kLowBits) | x) & kHighBits;
}

// The high bit of each byte that is no digit, '.' or '-' (0x2d to 0x39 but
// 0x2f), exactly: each byte's subtraction starts from at least 0x80.
std::uint32_t OtherBytes(std::uint32_t word) {
    const std::uint32_t high = word | kHighBits;
    const std::uint32_t atLeast = (high - 0x2d2d2d2d) & kHighBits;
    const std::uint32_t above = (high - 0x3a3a3a3a) & kHighBits;
    return (~atLeast | above | word | BytesEqual(word, '/')) & kHighBits;
}

}  // namespace

// Without a loop over the cell's bytes, whose count, varying from cell to
// cell, would cost a mispredicted exit each: loads of four bytes at
// offsets that cover every byte (0 and size - 4 up to 8 bytes, and 4 and
// size - 8 up to 16) show where the point is and whether any byte is
// neither digit nor sign.
int PlainCellDecimals(std::string_view text) {
    const auto size = static_cast<unsigned>(text.size());
    if (size - 4 > 12) return -1;
    int point = -1;
    std::uint32_t others = 0;
    const auto add = [&](unsigned offset) {
        const std::uint32_t word = Load4(text.data() + offset);
        // A cell's point is mostly at the same place, so this is predicted.
        if (const std::uint32_t points = BytesEqual(word, '.')) {
            point = static_cast<int>(offset) + __builtin_ctz(points) / 8;
        }
        others |= OtherBytes(word);
    };
    add(0);
    add(size - 4);
    if (size > 8) {  // a sample's cell mostly has 8 bytes or fewer, so this is predicted
        add(4);
        add(size - 8);
    }
    if (others != 0) return -1;
    return point < 0 ? 0 : static_cast<int>(size) - 1 - point;
}

namespace {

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
