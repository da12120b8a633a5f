// Floating-point std::to_chars and std::from_chars for the WebAssembly
// build. Debian's emscripten 3.1.6 ships libc++ 13, which declares them in
// its synopsis only; the converter core reads and writes every sample with
// them. The build force-includes this header (-include) into the core, and
// it declares nothing once the standard library has its own.
//
// They give the characters libstdc++'s give, which is what the native
// tarvik-convert writes: the same shortest form (fixed unless the exponent
// form is shorter; exact digits for an integer of 2^53 and more in fixed
// form), "nan"/"-nan"/"inf", and result_out_of_range for a value that
// overflows or rounds to zero.
#pragma once

#include <charconv>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
namespace std {

to_chars_result to_chars(char *first, char *last, double value);
to_chars_result to_chars(char *first, char *last, double value, chars_format format, int precision);
from_chars_result from_chars(const char *first, const char *last, double &value,
                             chars_format format = chars_format::general);

}  // namespace std
#endif
