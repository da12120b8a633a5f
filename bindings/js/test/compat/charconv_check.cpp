// Prints what the WebAssembly build's floating-point to_chars and from_chars
// (src/compat) give, for charconv.test.mjs to check against JavaScript's own
// shortest digits and correctly rounded parsing, and against libstdc++'s
// text for the edge cases. One line per value:
//   T <bits in hex> <shortest> <fixed, 3 decimals> <scientific, 4 decimals>
//   F <text> <ok|range|invalid> <characters used> <bits in hex>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// Copies the bytes, as reading a double through an integer pointer would break the aliasing rules.
// The pattern tells -0 from 0, which compare equal.
std::uint64_t Bits(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void PrintTo(double value) {
    // The longest fixed text, a sign, 309 digits, the point and 3 decimals, is 314 characters, so
    // 400 leaves room for the terminator, which to_chars does not write itself.
    char shortest[64], fixed[400], scientific[64];
    *std::to_chars(shortest, shortest + sizeof shortest, value).ptr = '\0';
    *std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed, 3).ptr = '\0';
    *std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific, 4).ptr = '\0';
    std::printf("T %016" PRIx64 " %s %s %s\n", Bits(value), shortest, fixed, scientific);
}

void PrintFrom(const std::string &text) {
    // from_chars leaves its target alone on an error, so a refused text must print the bits of 42,
    // 4045000000000000.
    double value = 42;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const char *verdict = error == std::errc()                         ? "ok"
                          : error == std::errc::result_out_of_range    ? "range"
                          : error == std::errc::invalid_argument       ? "invalid"
                                                                       : "other";
    // A NaN's sign and payload may differ between libraries, so a fixed 1 stands for each of them.
    std::printf("F %s %s %d %016" PRIx64 "\n", text.c_str(), verdict, static_cast<int>(end - text.data()),
                std::isnan(value) ? std::uint64_t{1} : Bits(value));
}

}  // namespace

int main() {
    // The two texts near 2.47e-324 lie on either side of half the smallest subnormal: the one
    // ending in 28 rounds up to it, the one ending in 27 down to zero.
    for (const char *text : {"1e-400", "4e-320", "1e400", "-1e400", "inf", "-Infinity", "nan", "0x1p3", "+1",
                             "1e", "1e+", "1.", ".", "-.5e3x", "2.4703282292062328e-324",
                             "2.4703282292062327e-324", "00012", "-0", "infinit", "1.5E+3", "12,5"}) {
        PrintFrom(text);
    }
    // Several values sit where the shortest form changes notation: 1e5 takes five characters as
    // 1e+05 against six as 100000, while 0.001 ties with 1e-03 and stays fixed.
    for (double value : {0.0, -0.0, double{INFINITY}, -double{INFINITY}, double{NAN}, 1e22, 1.2345678901234568e+20, 0x1p54,
                         123456789012345680.0, 1e21, 1e16, 1e15, 123456.0, 1e-5, 1.5e-7, 0.001, 5e-324,
                         1e5, 1e6, 0.125, 12345678901234567890.0}) {
        PrintTo(value);
    }
    // The standard fixes this generator's sequence, so each run prints the same values.
    std::mt19937_64 random(7);
    for (int i = 0; i < 30000; ++i) {
        const std::uint64_t bits = random();
        double value;
        if (i % 3 == 0) {
            std::memcpy(&value, &bits, sizeof value);
        } else if (i % 3 == 1) {
            // The top 53 bits make a fraction in [0, 1), scaled by a power of ten from -20 to 19.
            value = std::ldexp(static_cast<double>(bits >> 11), -53) * std::pow(10.0, static_cast<int>(random() % 40) - 20);
        } else {
            value = static_cast<double>(bits % 100000000) / std::pow(10.0, static_cast<int>(random() % 12));
        }
        if (!std::isfinite(value)) continue;
        PrintTo(value);
        char text[64];
        // One to 20 significant digits: below 17 the text may name a neighbouring double, beyond
        // 17 it tests rounding of long input.
        std::snprintf(text, sizeof text, "%.*g", static_cast<int>(random() % 20) + 1, value);
        PrintFrom(text);
    }
    return 0;
}
