// A row's values to N decimals in fixed form, and a plain cell's decimals
// (--decimals keep), on the fast path of every row: inline, as a row's
// cells call them one after another (a call's registers saved and its
// result put together in memory cost as much as the work).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "digit_text.h"

namespace tarvik_convert {

namespace fixed_text {

// The most digits WriteDigits writes at once, and the most decimals here.
inline constexpr int kMostDigits = 17;

// The magnitude of a finite value as m times 2^-shift, m below 2^53.
struct Binary {
    std::uint64_t m;
    int shift;
    bool negative;
};

inline Binary SplitBinary(double value) {
    // memcpy, not std::bit_cast: the WebAssembly build's libc++ lacks it.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) return {fraction, 1074, (bits >> 63) != 0};  // zero and subnormals
    return {fraction | std::uint64_t{1} << 52, 1075 - biased, (bits >> 63) != 0};
}

inline constexpr std::uint64_t kHighBits = 0x8080808080808080;
inline constexpr std::uint64_t kLowBits = ~kHighBits;

// `count` (4 or 8) bytes at `at`, the first lowest.
template <int count>
inline std::uint64_t Load(const char *at) {
    if constexpr (count == 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        return word;
    } else {
        std::uint32_t word;
        std::memcpy(&word, at, 4);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
        return word;
    }
}

// The high bit of each byte of `word` that is `c`, exactly (no carry
// crosses a byte: each sum is at most 0xfe).
inline std::uint64_t BytesEqual(std::uint64_t word, char c) {
    const std::uint64_t x = word ^ (0x0101010101010101 * static_cast<unsigned char>(c));
    return ~(((x & kLowBits) + kLowBits) | x) & kHighBits;
}

// The high bit of each byte outside '-' to '9' (0x2d to 0x39), exactly:
// each byte's subtraction starts from at least 0x80. In a number that
// ParseSampleValue took, those are the bytes of an exponent, a '+' or a
// blank; the rest are digits, '-' and '.' ('/' takes no part in a number).
inline std::uint64_t OtherBytes(std::uint64_t word) {
    const std::uint64_t high = word | kHighBits;
    const std::uint64_t atLeast = (high - 0x2d2d2d2d2d2d2d2d) & kHighBits;
    const std::uint64_t above = (high - 0x3a3a3a3a3a3a3a3a) & kHighBits;
    return (~atLeast | above | word) & kHighBits;
}

// Where the point is in `word`, whose byte i is the cell's byte i, or
// shift + i from byte 4 (or 8) on; and whether a byte is neither digit nor
// sign.
inline void ReadWord(std::uint64_t word, int half, int shift, int &point, std::uint64_t &others) {
    if (const std::uint64_t points = BytesEqual(word, '.')) {  // mostly at one place: predicted
        const int at = __builtin_ctzll(points) / 8;
        point = at < half ? at : at + shift;
    }
    others |= OtherBytes(word);
}

}  // namespace fixed_text

// `value` to `places` decimals in fixed form, in two steps for a row's
// values: first rounded (the value of the text, a division that only the
// colorimetry and the views need, then waits until asked for: FixedValue in
// decimal_text.h), then laid out. What LayOutFixed writes is what
// WriteInLayout (decimal_text.h) writes for that layout.
struct FixedDigits {
    std::uint64_t integer = 0;
    std::uint64_t decimals = 0;  // `places` of them
    int places = 0;
    bool sign = false;
};

// Room LayOutFixed needs.
inline constexpr std::size_t kFixedRoom = 64;

// False where the value takes std::to_chars's path (WriteInLayout writes it).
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
inline bool RoundFixed(double value, int places, FixedDigits &digits) {
#if defined(__SIZEOF_INT128__)
    __extension__ using Wide = unsigned __int128;
    using digit_text::kPowersOfTen;
    const auto [m, s, negative] = fixed_text::SplitBinary(value);
    if (places < 0 || places > fixed_text::kMostDigits || s < 1) return false;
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

inline char *LayOutFixed(char *out, const FixedDigits &digits) {
    using digit_text::DigitCount;
    using digit_text::WriteDigits;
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

// The decimals of a cell of 4 to 16 bytes of a number ParseSampleValue took
// that are all digits, '.' or '-' (a plain decimal: "0.1234", "-12.5"): its
// LayoutOfCell, found faster; -1 for any other cell.
// Without a loop over the cell's bytes, whose count, varying from cell to
// cell, would cost a mispredicted exit each: one word holds the first four
// bytes and the last four (up to 8 bytes), or two the first eight and the
// last eight (up to 16), and shows where the point is and whether any byte
// is neither digit nor sign.
inline int PlainCellDecimals(std::string_view text) {
    using namespace fixed_text;
    const auto size = static_cast<int>(text.size());
    if (size < 4 || size > 16) return -1;
    int point = -1;
    std::uint64_t others = 0;
    if (size <= 8) {  // a sample's cell mostly has 8 bytes or fewer, so this is predicted
        ReadWord(Load<4>(text.data()) | Load<4>(text.data() + size - 4) << 32, 4, size - 8, point, others);
    } else {
        ReadWord(Load<8>(text.data()), 8, 0, point, others);
        ReadWord(Load<8>(text.data() + size - 8), 0, size - 8, point, others);
    }
    if (others != 0) return -1;
    return point < 0 ? 0 : size - 1 - point;
}

}  // namespace tarvik_convert
