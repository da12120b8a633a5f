// See charconv_floating.h. Shortest digits come from Dragonbox (Debian:
// libdragonbox-dev), as the core's own fast path takes them, and decimal-to-binary rounding from
// fast_float (Debian: libfast-float-dev), as libstdc++'s; text with a
// precision and exact integers from the C library's printf, which is exact.
// (The C library's strtod would do, but computes in software binary128.)
#include "charconv_floating.h"

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <dragonbox/dragonbox.h>
#include <fast_float/fast_float.h>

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
    const auto decimal = jkj::dragonbox::to_decimal(std::fabs(value));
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

// fast_float is the algorithm libstdc++'s from_chars runs; like it, a value
// that overflows or rounds to zero is out of range and leaves `value` alone.
from_chars_result from_chars(const char *first, const char *last, double &value, chars_format format) {
    if (format == chars_format::hex) return {first, errc::invalid_argument};
    const auto wanted = format == chars_format::fixed        ? fast_float::chars_format::fixed
                        : format == chars_format::scientific ? fast_float::chars_format::scientific
                                                             : fast_float::chars_format::general;
    double parsed = 0;
    const auto [end, error] = fast_float::from_chars(first, last, parsed, wanted);
    if (error != errc()) return {first, error};
    if (isfinite(parsed) && parsed != 0) {
        value = parsed;
        return {end, errc()};
    }
    // Infinity and zero are out of range unless the text says so.
    bool spelled = false;
    bool nonzeroDigit = false;
    for (const char *at = first; at != end && *at != 'e' && *at != 'E'; ++at) {
        spelled |= *at == 'i' || *at == 'I' || *at == 'n' || *at == 'N';
        nonzeroDigit |= *at >= '1' && *at <= '9';
    }
    if (!spelled && (isinf(parsed) || nonzeroDigit)) return {end, errc::result_out_of_range};
    value = parsed;
    return {end, errc()};
}

}  // namespace std
#endif
