// Reading and writing spectral sample values as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvik_convert {

// Room FormatSampleTo needs at `out`. It writes at most 24 characters (sign,
// 17 digits, point, "e-308") but may scribble a little past them.
inline constexpr std::size_t kSampleTextRoom = 48;

// A decimal number, correctly rounded to binary64 (by fast_float): exactly
// what std::from_chars reads, and refuses, plus surrounding blanks and one
// leading '+'. Values that are not finite, or that std::from_chars finds out
// of range, are refused. The fast path of every data row: no allocation.
std::optional<double> ParseSampleValue(std::string_view text);

// The number that starts at `first` (before `last`), read as a splitter
// passes a cell: the end of its text when it is a plain number (a digit,
// '-' or '.' first) that ParseSampleValue accepts, with its value in
// `value`; null otherwise, and for a cell that goes on past that end the
// caller must read the whole cell with ParseSampleValue. When the returned
// end is where the cell ends, `value` is what ParseSampleValue gives the cell.
const char *ReadSampleAt(const char *first, const char *last, double &value);
// The same, with the text's digits after the point in `places` where it is
// a plain decimal ("-0.1234", "5.", ".5": digits, one point, a sign, at most
// 15 digits), its LayoutOfCell's decimals (decimal_text.h); -1 for any
// other number.
const char *ReadSampleAt(const char *first, const char *last, double &value, int &places);

// Why ParseSampleValue refused `text`, in words for the user; `mark`: the
// decimal mark its table reads in place of the point (decimal_mark.h).
std::string SampleProblem(std::string_view text, char mark = '.');

// The shortest text that reads back as exactly `value`, the same characters
// std::to_chars gives (fixed or exponent form, whichever is shorter), but
// with digits from a faster shortest-digit algorithm (Dragonbox, Debian's
// libdragonbox-dev).
// Needs kSampleTextRoom bytes at `out`; returns the end of the text.
char *FormatSampleTo(char *out, double value);

// The same in two steps, for many values at once: the shortest digits of
// each, then each laid out. Each loop's steps are independent, so the
// processor overlaps them, which one call per value, a long chain of
// multiplications, does not allow.
struct SampleDigits {
    std::uint64_t significand = 0;  // 0: the value takes std::to_chars's path
    int exponent = 0;
};
void FindSampleDigits(std::span<const double> values, SampleDigits *digits);
// Writes what FormatSampleTo(out, value) writes; `digits` is value's.
char *FormatSampleTo(char *out, double value, const SampleDigits &digits);

std::string FormatSample(double value);

}  // namespace tarvik_convert
