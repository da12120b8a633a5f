/*
 * Turns text into a finite double or a message for the user, and a double back into text. It
 * relies on from_chars and to_chars, which ignore the locale, so the decimal separator is a point
 * everywhere.
 */
#include "sample_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace tarvik_convert {
namespace {

// Strips only spaces and tabs; a carriage return stays, makes the number invalid and is shown by
// Quoted.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value as the user should see it in a one-line message: control
// characters (a stray carriage return, say) made visible.
std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    for (char c : text) {
        if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

}  // namespace

ParsedSample ParseSample(std::string_view text) {
    std::string_view number = TrimBlanks(text);
    if (number.empty()) return {std::nullopt, "the value is missing"};
    const std::string quoted = Quoted(number);
    std::string_view digits = number;
    // from_chars takes a '-' but no '+', so a plus is removed by hand.
    const bool explicitPlus = digits.front() == '+';
    if (explicitPlus) digits.remove_prefix(1);
    // Without this check "+-5" would lose its plus and be read as -5.
    const bool doubleSign =
        explicitPlus && !digits.empty() && (digits.front() == '+' || digits.front() == '-');
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
        return {std::nullopt, quoted + " is out of the range of binary64"};
    }
    // The end must be reached as well: "0,5" parses as 0 and stops at the comma, which also earns
    // the hint below.
    if (doubleSign || error != std::errc() || end != digits.data() + digits.size()) {
        std::string problem = quoted + " is not a number";
        if (number.find(',') != std::string_view::npos) {
            problem += " (write decimals with a point, not a comma)";
        }
        return {std::nullopt, problem};
    }
    // from_chars accepts "inf" and "nan", so they are refused here.
    if (!std::isfinite(value)) return {std::nullopt, quoted + " is not a finite number"};
    return {value, {}};
}

std::string FormatSample(double value) {
    // The longest shortest form of a double has 24 characters, as in "-2.2250738585072014e-308",
    // so 32 are enough.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace tarvik_convert
