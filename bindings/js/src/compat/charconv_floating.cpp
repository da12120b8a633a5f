// See charconv_floating.h. Shortest digits come from {fmt}'s Dragonbox, as
// the core's own fast path takes them; everything with a precision, exact
// integers and decimal-to-binary rounding from the C library, whose printf
// and strtod are exact.
#include "charconv_floating.h"

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#ifndef FMT_HEADER_ONLY
#define FMT_HEADER_ONLY
#endif
#include <fmt/format.h>

namespace {

std::to_chars_result Put(char *first, char *last, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(last - first)) return {last, std::errc::value_too_large};
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), std::errc()};
}

std::string Printed(const char *format, int precision, double value) {
    const int length = std::snprintf(nullptr, 0, format, precision, value);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, precision, value);
    text.pop_back();
    return text;
}

std::string NonFinite(double value) {
    std::string text = std::signbit(value) ? "-" : "";
    return text + (std::isnan(value) ? "nan" : "inf");
}

// Fixed unless the exponent form is strictly shorter.
std::string Shortest(double value) {
    if (!std::isfinite(value)) return NonFinite(value);
    std::string text = std::signbit(value) ? "-" : "";
    if (value == 0) return text + "0";
    const auto decimal = fmt::detail::dragonbox::to_decimal(std::fabs(value));
    const std::string digits = std::to_string(decimal.significand);
    const int count = static_cast<int>(digits.size());
    const int exponent = decimal.exponent;
    const int point = count + exponent;  // digits before the decimal point
    const int fixedLength = exponent >= 0 ? count + exponent : point > 0 ? count + 1 : 2 - point + count;
    const int scientificExponent = point - 1;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + (std::abs(scientificExponent) >= 100 ? 3 : 2);
    if (fixedLength <= scientificLength) {
        if (exponent >= 0) {
            // From 2^53 on, the integer's own digits, not the shortest padded with zeros.
            return std::fabs(value) < 0x1p53 ? text + digits + std::string(exponent, '0')
                                             : Printed("%.*f", 0, value);
        }
        if (point > 0) return text + digits.substr(0, point) + "." + digits.substr(point);
        return text + "0." + std::string(-point, '0') + digits;
    }
    text += digits[0];
    if (count > 1) text += "." + digits.substr(1);
    char exponentText[8];
    std::snprintf(exponentText, sizeof exponentText, "e%c%02d", scientificExponent < 0 ? '-' : '+',
                  std::abs(scientificExponent));
    return text + exponentText;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWithWord(const char *at, const char *last, std::string_view word) {
    if (static_cast<std::size_t>(last - at) < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(at[i])) != word[i]) return false;
    }
    return true;
}

}  // namespace

namespace std {

to_chars_result to_chars(char *first, char *last, double value) { return Put(first, last, Shortest(value)); }

to_chars_result to_chars(char *first, char *last, double value, chars_format format, int precision) {
    if (precision < 0) precision = 6;
    if (!isfinite(value)) return Put(first, last, NonFinite(value));
    switch (format) {
        case chars_format::fixed: return Put(first, last, Printed("%.*f", precision, value));
        case chars_format::scientific: return Put(first, last, Printed("%.*e", precision, value));
        case chars_format::general: return Put(first, last, Printed("%.*g", precision, value));
        default: return {last, errc::invalid_argument};  // hex: nothing here writes it
    }
}

// The pattern strtod would read, without its leading blanks, '+' and hex
// forms, which from_chars refuses; then strtod's correctly rounded value.
from_chars_result from_chars(const char *first, const char *last, double &value, chars_format format) {
    const char *at = first;
    const bool negative = at != last && *at == '-';
    if (negative) ++at;
    if (StartsWithWord(at, last, "nan") || StartsWithWord(at, last, "inf")) {
        const bool nan = StartsWithWord(at, last, "nan");
        at += 3;
        if (nan && at != last && *at == '(') {
            const char *close = at + 1;
            while (close != last && (isalnum(static_cast<unsigned char>(*close)) || *close == '_')) ++close;
            if (close != last && *close == ')') at = close + 1;
        } else if (!nan && StartsWithWord(at, last, "inity")) {
            at += 5;
        }
        value = nan ? (negative ? -NAN : NAN) : (negative ? -INFINITY : INFINITY);
        return {at, errc()};
    }
    if (format == chars_format::hex) return {first, errc::invalid_argument};
    std::size_t digits = 0;
    bool nonzero = false;
    for (; at != last && IsDigit(*at); ++at, ++digits) nonzero |= *at != '0';
    if (at != last && *at == '.') {
        ++at;
        for (; at != last && IsDigit(*at); ++at, ++digits) nonzero |= *at != '0';
    }
    if (digits == 0) return {first, errc::invalid_argument};
    bool hasExponent = false;
    if (format != chars_format::fixed && at != last && (*at == 'e' || *at == 'E')) {
        const char *exponent = at + 1;
        if (exponent != last && (*exponent == '+' || *exponent == '-')) ++exponent;
        if (exponent != last && IsDigit(*exponent)) {
            while (exponent != last && IsDigit(*exponent)) ++exponent;
            at = exponent;
            hasExponent = true;
        }
    }
    if (format == chars_format::scientific && !hasExponent) return {first, errc::invalid_argument};
    const std::string text(first, at);
    const double parsed = std::strtod(text.c_str(), nullptr);
    if (isinf(parsed) || (parsed == 0 && nonzero)) return {at, errc::result_out_of_range};
    value = parsed;
    return {at, errc()};
}

}  // namespace std
#endif
