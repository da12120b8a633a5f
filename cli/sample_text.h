// Reading and writing spectral sample values as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik_convert {

struct ParsedSample {
    std::optional<double> value;
    std::string problem;  // why there is no value, in words for the user
};

// A decimal number, correctly rounded to binary64. Surrounding blanks and a
// leading '+' are allowed; anything else around the number, and values that
// are not finite, are refused.
ParsedSample ParseSample(std::string_view text);

// The shortest text that reads back as exactly `value`.
std::string FormatSample(double value);

}  // namespace tarvik_convert
