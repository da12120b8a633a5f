// Decimal digits written from integers, for the shortest text and the
// rounded one alike: no division instruction and no loop over the digits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvik_convert::digit_text {

inline constexpr std::uint64_t kPowersOfTen[] = {1,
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

inline int DigitCount(std::uint64_t value) {
    // log10 from the bit length, then one correction.
    const int bits = 64 - __builtin_clzll(value | 1);
    const int guess = (bits * 1233) >> 12;
    return guess + (value >= kPowersOfTen[guess] ? 1 : 0);
}

// The eight decimal digits of `value` (below 10^8, leading zeros kept) as
// the bytes of one word, first digit first in memory. Every division here
// is of a few digits by a power of ten, done as a multiplication and shift
// that is exact in that range, on all the digit groups of the word at once.
inline std::uint64_t EightDigits(std::uint32_t value) {
    const std::uint64_t fours = value / 10000 | std::uint64_t{value % 10000} << 32;
    const std::uint64_t highPairs = ((fours * 10486) >> 20) & 0x0000007f0000007f;  // /100
    const std::uint64_t pairs = ((fours - 100 * highPairs) << 16) + highPairs;
    const std::uint64_t highDigits = ((pairs * 103) >> 10) & 0x000f000f000f000f;  // /10
    std::uint64_t digits = highDigits + ((pairs - 10 * highDigits) << 8) + 0x3030303030303030;
    if constexpr (std::endian::native == std::endian::big) digits = __builtin_bswap64(digits);
    return digits;
}

inline void Store8(char *at, std::uint64_t bytes) { std::memcpy(at, &bytes, 8); }

// The first `count` of EightDigits(value): the digits of a value below
// 10^count, without the leading zeros (little-endian: a shift drops them).
inline std::uint64_t LeadingDigits(std::uint32_t value, int count) {
    const std::uint64_t digits = EightDigits(value);
    const int zeros = 8 * (8 - count);
    return std::endian::native == std::endian::little ? digits >> zeros : digits << zeros;
}

#if defined(__SSE2__)
// The eight digits of `high` then those of `low` (each below 10^8, leading
// zeros kept), as sixteen bytes: EightDigits's divisions on all sixteen at
// once, as multiplications that are exact in this range. Each value is
// split at 10^4; each half, put in four 16-bit lanes, is divided by 1000,
// 100, 10 and 1 (a high multiply and a shift), and ten times each quotient
// taken from the next leaves one digit a lane.
inline __m128i SixteenDigits(std::uint32_t high, std::uint32_t low) {
    const __m128i values = _mm_set_epi64x(low, high);
    const __m128i fours = _mm_srli_epi64(
        _mm_mul_epu32(values, _mm_set1_epi32(static_cast<int>(0xd1b71759))), 45);  // /10^4
    const __m128i rests = _mm_sub_epi32(values, _mm_mul_epu32(fours, _mm_set1_epi32(10000)));
    // 16-bit lanes: each group of four digits four times over.
    const __m128i groups = _mm_packs_epi32(_mm_or_si128(fours, _mm_slli_epi64(rests, 32)), _mm_setzero_si128());
    const __m128i pairs = _mm_unpacklo_epi16(groups, groups);
    const auto digits = [](__m128i group) {
        const __m128i byPowers = _mm_mulhi_epu16(
            _mm_mulhi_epu16(_mm_slli_epi16(group, 2),
                            _mm_setr_epi16(8389, 5243, 13108, -32768, 8389, 5243, 13108, -32768)),
            _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, -32768, 1 << 7, 1 << 11, 1 << 13, -32768));
        const __m128i tens = _mm_mullo_epi16(byPowers, _mm_set1_epi16(10));
        return _mm_sub_epi16(byPowers, _mm_slli_epi64(tens, 16));
    };
    const __m128i first = digits(_mm_unpacklo_epi32(pairs, pairs));
    const __m128i second = digits(_mm_unpackhi_epi32(pairs, pairs));
    return _mm_add_epi8(_mm_packus_epi16(first, second), _mm_set1_epi8('0'));
}
#endif

// Writes the `count` digits of `significand` (at most 17) at `out`, and may
// scribble up to 8 bytes past them. The digits go from registers straight
// to their place: a store that a wider load then reads back would stall.
inline void WriteDigits(char *out, std::uint64_t significand, int count) {
    if (count <= 8) {
        Store8(out, LeadingDigits(static_cast<std::uint32_t>(significand), count));
        return;
    }
#if defined(__SSE2__)
    if (count == 17) {
        const std::uint64_t high = significand / 100000000;
        out[0] = static_cast<char>('0' + high / 100000000);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 1),
                         SixteenDigits(static_cast<std::uint32_t>(high % 100000000),
                                       static_cast<std::uint32_t>(significand % 100000000)));
        return;
    }
    // Sixteen digits, the last ones zeros past the text.
    const std::uint64_t full = significand * kPowersOfTen[16 - count];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     SixteenDigits(static_cast<std::uint32_t>(full / 100000000),
                                   static_cast<std::uint32_t>(full % 100000000)));
    return;
#endif
    const std::uint64_t high = significand / 100000000;
    const std::uint64_t low = EightDigits(static_cast<std::uint32_t>(significand % 100000000));
    if (count == 17) {
        out[0] = static_cast<char>('0' + high / 100000000);
        Store8(out + 1, EightDigits(static_cast<std::uint32_t>(high % 100000000)));
    } else {
        Store8(out, LeadingDigits(static_cast<std::uint32_t>(high), count - 8));
    }
    Store8(out + count - 8, low);
}


}  // namespace tarvik_convert::digit_text
