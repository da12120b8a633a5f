// Converted values written to a number of decimals (--decimals keep or N)
// rather than in the shortest form, rounded as std::to_chars rounds them,
// correctly (half to even on the exact binary value), and written as it
// writes them; mostly with integer arithmetic that is exact (fixed form) or
// provably gives the same digits (exponent form), std::to_chars elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decimals.h"
#include "fixed_text.h"

namespace tarvik_convert {

// How a cell's number is written, as far as writing another value like it goes.
struct DecimalLayout {
    int decimals = 0;           // after the point; in exponent form, of the normalised mantissa
    bool exponent = false;      // 1.23e-3
    char exponentLetter = 'e';
    bool exponentPlus = false;  // a positive exponent has its '+' ("e+03")
    int exponentDigits = 1;     // at least this many ("e-03": 2)
};

// The layout of a cell's text, which ParseSampleValue read as a number. In
// exponent form the mantissa keeps its significant digits: "12.3e-4" is
// written again as "1.23e-3", to the same unit.
DecimalLayout LayoutOfCell(std::string_view text);

// The layout `choice` (keep or N) gives a cell whose text is `text`. Inline,
// as a row's cells call it: a layout returned from a call is put together
// in memory and read back.
inline DecimalLayout ChosenLayout(const DecimalsChoice &choice, std::string_view text) {
    DecimalLayout layout;
    if (choice.mode != DecimalsChoice::Mode::kKeep) {
        layout.decimals = choice.places;
        return layout;
    }
    const int decimals = PlainCellDecimals(text);
    if (decimals < 0) return LayoutOfCell(text);
    layout.decimals = decimals;
    return layout;
}

// Room WriteInLayout needs for any finite value in `layout`.
inline std::size_t LayoutRoom(const DecimalLayout &layout) {
    // Sign, 309 integer digits, point, exponent "e-308" padded as the cell's.
    return static_cast<std::size_t>(layout.decimals) + static_cast<std::size_t>(layout.exponentDigits) +
           320;
}

// The value of the text LayOutFixed writes, as WriteInLayout's `written`:
// apart, as a division, slow, that few callers need.
double FixedValue(const FixedDigits &digits);

// `value` in `layout` at `out` (LayoutRoom bytes); returns the end of the
// text. A value that rounds to zero is written without a sign ("0.00", not
// "-0.00"), as the colorimetry writes its values.
char *WriteInLayout(char *out, double value, const DecimalLayout &layout);
// The same, with the value of the text written in `written`: what
// ParseSampleValue reads from it, or `value` itself where it reads nothing
// (a value rounded past the top of binary64, or not finite).
char *WriteInLayout(char *out, double value, const DecimalLayout &layout, double &written);

}  // namespace tarvik_convert
