// Rewriting a numeric cell with a new value in the cell's own form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik_convert {

struct NumberForm {
    int decimals = 0;         // digits after the decimal separator (of the mantissa)
    bool exponent = false;    // written as 1.5e-03
    char exponentLetter = 'e';
    char separator = '.';     // '.' or ','
    bool marked = false;      // the text shows its separator
};

struct Number {
    double value = 0;
    NumberForm form;
};

// The value and form of "52.13", "-0,5", "1.25E+01", "7", surrounding spaces
// allowed; nothing when the text is no plain finite number.
std::optional<Number> ParseNumber(std::string_view text);
// ParseNumber's form or value alone.
std::optional<NumberForm> FormOf(std::string_view text);
std::optional<double> ValueOf(std::string_view text);

// `value` written in `form`, rounded to its decimals; never "-0.00".
std::string Format(double value, const NumberForm &form);

// A hue angle in [0, 360) degrees in `form`: one that rounds up to 360 is written as 0.
std::string FormatHue(double degrees, const NumberForm &form);

}  // namespace tarvik_convert
