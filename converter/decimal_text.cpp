/*
 * Reads how a cell's number is written and writes another value the same way. LayoutOfCell turns
 * the text into a DecimalLayout, ChosenLayout picks between that and a fixed number of decimals,
 * and WriteInLayout lets to_chars do the rounding, then adjusts the sign or the exponent in place.
 */
#include "decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tarvik_convert {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

DecimalLayout LayoutOfCell(std::string_view text) {
    DecimalLayout layout;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '+' || text[i] == '-')) ++i;
    int significant = 0, fraction = 0;
    bool nonZero = false;
    // Leading zeros are not significant, but zeros after the first other digit are: "0.050e2"
    // counts 2, so it gets 1 decimal and 5 is written as "5.0e0".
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

DecimalLayout ChosenLayout(const DecimalsChoice &choice, std::string_view text) {
    if (choice.mode == DecimalsChoice::Mode::kKeep) return LayoutOfCell(text);
    // Meant for a fixed number only: the shortest mode has places 0 and would come out as whole
    // numbers.
    DecimalLayout layout;
    layout.decimals = choice.places;
    return layout;
}

char *WriteInLayout(char *out, double value, const DecimalLayout &layout) {
    if (value == 0) value = 0.0;  // -0 too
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
    // to_chars gives at least two exponent digits. Zeros in front are dropped down to the cell's
    // width, so "03" becomes "3" for width 1, while "100" stays whole at any width.
    const char *digits = e + 2;
    while (at - digits > layout.exponentDigits && *digits == '0') ++digits;
    char *write = e + 1;
    if (sign == '-' || layout.exponentPlus) *write++ = sign;
    const auto count = static_cast<std::size_t>(at - digits);
    // A wider cell gets zeros back: "03" at width 3 needs one, giving "003".
    const auto pad = static_cast<std::size_t>(std::max(0, layout.exponentDigits - static_cast<int>(count)));
    // The digits move before the zeros are filled in, because both share the same bytes and
    // filling first could overwrite them.
    std::memmove(write + pad, digits, count);
    std::memset(write, '0', pad);
    return write + pad + count;
}

}  // namespace tarvik_convert
