// The decimal mark of a table's values: a point, or the comma that
// European locales write ("0,4521") where commas separate no fields
// (semicolon-, tab- and blank-separated tables, CGATS). A table uses one
// mark throughout; the other is refused, never read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik_convert {

struct DecimalMark {
    char mark = '.';
    // The layout separates no fields by commas, so a value may hold one.
    bool commaReadable = false;
    // The value that showed the mark, for refusals: "line 3, field '400nm':
    // '0,4521'". Empty while no value has shown one (whole numbers decide
    // nothing): the values are then read with a point.
    std::string seen;

    bool Comma() const { return mark == ','; }
};

// The mark a number's text shows: '.', ',' or 0 (a whole number, or no
// number: it decides nothing).
char MarkOf(std::string_view text);

// A spectral cell's value, read with the table's mark: a comma table's
// "0,4521" is exactly the point table's "0.4521". A text that holds the
// other mark is refused.
std::optional<double> ParseMarkedSample(std::string_view text, char mark);

// Why ParseMarkedSample refused `text`, in words for the user: the mark's
// words when the mark is the fault, else SampleProblem's.
std::string MarkedSampleProblem(std::string_view text, const DecimalMark &mark);

// Writes the decimal point of the number text at [first, last) as `mark`.
inline void WriteMark(char *first, char *last, char mark) {
    if (mark == '.') return;
    for (; first != last; ++first) {
        if (*first == '.') {
            *first = mark;
            return;
        }
    }
}

}  // namespace tarvik_convert
