// The converter's number text for --decimals N beside its shortest text and
// std::to_chars, per value, and the larger check of its rounding: every
// value written to every decimal count 0-17, fixed and in exponent form,
// must be what std::to_chars writes (the tests hold a few million; this, as
// many as asked). It builds with the core alone, so a cross build runs it.
//
//   tarvik_decimal_text [MILLIONS]      (default 2: 2 10^6 values)
//
// The values are converted reflectances' kind (0 to 1, all 53 bits), times
// 10^k for k from -3 to 2, and their decimal ties and those ties' neighbours.
// Prints ns a value for each writer (fastest of 5 rounds, 10^6 values at 4
// decimals), then the count of values checked and any mismatch; exits 1 on
// a mismatch.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decimal_text.h"
#include "sample_text.h"

using namespace tarvik_convert;

namespace {

// What std::to_chars writes, as WriteInLayout lays it out: no sign on a
// zero, the exponent without its '+' and with at least two digits.
std::string Oracle(double value, const DecimalLayout &layout) {
    if (value == 0) value = 0.0;
    char room[400];
    const auto form = layout.exponent ? std::chars_format::scientific : std::chars_format::fixed;
    std::string text(room, std::to_chars(room, room + sizeof room, value, form, layout.decimals).ptr);
    if (!layout.exponent) {
        if (text[0] == '-' && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
        return text;
    }
    const std::size_t e = text.find('e');
    if (text[e + 1] == '+') text.erase(e + 1, 1);
    return text;
}

template <typename Write>
double NanosecondsAValue(const std::vector<double> &values, Write write) {
    std::vector<char> out(values.size() * 48 + 64);
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        char *at = write(out.data());
        const auto stop = std::chrono::steady_clock::now();
        if (at == out.data()) std::abort();  // keeps the work
        best = std::min(best, std::chrono::duration<double, std::nano>(stop - start).count());
    }
    return best / static_cast<double>(values.size());
}

}  // namespace

int main(int argc, char **argv) {
    const double millions = argc > 1 ? std::atof(argv[1]) : 2;
    std::mt19937_64 random(27);
    std::uniform_real_distribution<double> unit(0, 1);

    std::vector<double> values(1000000);
    for (double &v : values) v = unit(random);
    std::vector<SampleDigits> digits(values.size());
    std::vector<FixedDigits> fixed(values.size());
    const double shortest = NanosecondsAValue(values, [&](char *at) {
        FindSampleDigits(values, digits.data());
        for (std::size_t i = 0; i < values.size(); ++i) at = FormatSampleTo(at, values[i], digits[i]);
        return at;
    });
    const double rounded = NanosecondsAValue(values, [&](char *at) {
        for (std::size_t i = 0; i < values.size(); ++i) RoundFixed(values[i], 4, fixed[i]);
        for (std::size_t i = 0; i < values.size(); ++i) at = LayOutFixed(at, fixed[i]);
        return at;
    });
    const double standard = NanosecondsAValue(values, [&](char *at) {
        for (const double v : values) at = std::to_chars(at, at + 48, v, std::chars_format::fixed, 4).ptr;
        return at;
    });
    std::printf("ns a value: shortest %.2f, 4 decimals %.2f, std::to_chars to 4 decimals %.2f\n", shortest,
                rounded, standard);

    long checked = 0, wrong = 0;
    std::vector<char> room(LayoutRoom({kMostDecimals}) + 64);
    const auto check = [&](double value, int places) {
        for (const bool exponent : {false, true}) {
            DecimalLayout layout;
            layout.decimals = places;
            layout.exponent = exponent;
            layout.exponentDigits = 2;
            const std::string text(room.data(), WriteInLayout(room.data(), value, layout));
            ++checked;
            if (text != Oracle(value, layout) && ++wrong <= 10) {
                std::printf("%a to %d decimals: %s, std::to_chars %s\n", value, places, text.c_str(),
                            Oracle(value, layout).c_str());
            }
        }
    };
    const auto total = static_cast<long>(millions * 1e6);
    for (long n = 0; n < total; n += 4 * (kMostDecimals + 1)) {
        const double value = unit(random) * std::pow(10.0, static_cast<int>(random() % 6) - 3);
        for (int places = 0; places <= kMostDecimals; ++places) {
            check(value, places);
            // The tie at this digit nearest the value, and a neighbour.
            const double tie = (std::floor(value * std::pow(10.0, places)) + 0.5) / std::pow(10.0, places);
            check(random() % 2 ? tie : std::nextafter(tie, (random() % 2) ? 0.0 : 2 * tie + 1), places);
        }
    }
    std::printf("%ld values checked against std::to_chars, %ld differ\n", checked, wrong);
    return wrong == 0 ? 0 : 1;
}
