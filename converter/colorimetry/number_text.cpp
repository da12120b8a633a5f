/*
 * Reads a numeric cell into a value plus the way it was written, and writes another value back in
 * that way. ParseNumber scans the text by hand to record the form, then gives a normalised copy to
 * from_chars; FormOf and ValueOf return one half of its result. Format goes the opposite way
 * through to_chars and then restores the exponent letter and decimal comma. FormatHue reads
 * Format's own text back to see what rounding did.
 */
#include "number_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace tarvik_convert {
namespace {

// Returns a view into the caller's text, empty when it is all spaces.
std::string_view Trimmed(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

}  // namespace

// For "-0,5" the scan finds the separator at index 2 and one decimal, the copy becomes "-0.5", and
// the form remembers the comma. A comma is always a decimal mark, so "1,234" reads as 1.234.
std::optional<Number> ParseNumber(std::string_view raw) {
    const std::string_view text = Trimmed(raw);
    NumberForm form;
    std::size_t i = 0, separator = std::string_view::npos;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // Counts digits on both sides of the mark, so ".5" and "5." are accepted while a lone "." or
    // sign is not.
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        separator = i;
        form.separator = text[i++];
        form.marked = true;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits, ++form.decimals;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        form.exponent = true;
        form.exponentLetter = text[i++];
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        std::size_t expDigits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    // Anything left over rejects the whole text, for instance a unit or a second separator as in
    // "1.234,5".
    if (i != text.size()) return std::nullopt;
    // from_chars takes neither a leading '+' nor a decimal comma. Any length:
    // a huge value in fixed form, as Format writes it, must read back.
    char buffer[128];
    std::string longer;
    char *plain = buffer;
    if (text.size() > sizeof buffer) {
        longer.resize(text.size());
        plain = longer.data();
    }
    std::size_t length = 0;
    for (std::size_t k = text[0] == '+' ? 1 : 0; k < text.size(); ++k) plain[length++] = k == separator ? '.' : text[k];
    double value = 0;
    const auto [end, error] = std::from_chars(plain, plain + length, value);
    // A value too large for a double, such as 1e999, is refused here although its spelling is
    // valid.
    if (error != std::errc() || end != plain + length || !std::isfinite(value)) return std::nullopt;
    return Number{value, form};
}

std::optional<NumberForm> FormOf(std::string_view text) {
    const auto number = ParseNumber(text);
    return number ? std::optional<NumberForm>(number->form) : std::nullopt;
}

std::optional<double> ValueOf(std::string_view text) {
    const auto number = ParseNumber(text);
    return number ? std::optional<double>(number->value) : std::nullopt;
}

std::string Format(double value, const NumberForm &form) {
    const auto format = form.exponent ? std::chars_format::scientific : std::chars_format::fixed;
    // Enough for ordinary cells. When it is not, as for 1e80 in fixed form with its 81 digits,
    // to_chars reports an error instead of overrunning, and the larger buffer is used.
    char buffer[64];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value, format, form.decimals);
    std::string text;
    if (written.ec == std::errc()) {
        text.assign(buffer, written.ptr);
    } else {
        // Room for any value: the fixed form of the largest binary64 has 309
        // digits before the point.
        text.resize(static_cast<std::size_t>(std::numeric_limits<double>::max_exponent10) + 8 +
                    static_cast<std::size_t>(std::max(form.decimals, 0)));
        // The size is 316 characters plus the decimals; sign, 309 digits and point need 311.
        written = std::to_chars(text.data(), text.data() + text.size(), value, format, form.decimals);
        if (written.ec != std::errc()) throw std::logic_error("no room to format a number");
        text.resize(static_cast<std::size_t>(written.ptr - text.data()));
    }
    // A value that rounds to zero is written without a sign.
    if (text[0] == '-' && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
    // to_chars writes a lower-case e, so a cell that used E gets its letter back.
    if (form.exponent) {
        const std::size_t e = text.find('e');
        if (e != std::string::npos) text[e] = form.exponentLetter;
    }
    if (form.separator == ',') {
        for (char &c : text) c = c == '.' ? ',' : c;
    }
    return text;
}

// Tests the rounded text, not the angle, because the decimals decide: 359.96 stays "359.96" with
// two, but with one it becomes "360.0", so -0.04 is formatted instead and loses its sign to give
// "0.0".
std::string FormatHue(double degrees, const NumberForm &form) {
    const std::string text = Format(degrees, form);
    return ValueOf(text).value_or(0) >= 360 ? Format(degrees - 360, form) : text;
}

}  // namespace tarvik_convert
