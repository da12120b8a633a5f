// Converts curves with direct library calls, for the converter's tests to
// compare against. Each input line is "FROM TO CONDITION COUNT BITS..." with
// the samples as 16-digit hex binary64 bit patterns; each output line is the
// status followed by the result bits.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "TarvikStandard.h"

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream fields(line);
        std::int32_t from = 0, to = 0, condition = 0, count = 0;
        if (!(fields >> from >> to >> condition >> count) || count < 0 || count > 1000) {
            std::fprintf(stderr, "bad request: %s\n", line.c_str());
            return 2;
        }
        std::vector<double> source(static_cast<std::size_t>(count));
        std::vector<double> result(source.size());
        for (double &sample : source) {
            std::string hex;
            fields >> hex;
            const std::uint64_t bits = std::stoull(hex, nullptr, 16);
            std::memcpy(&sample, &bits, sizeof sample);
        }
        const std::int32_t status =
            TarvikCalTransform(source.data(), count, from, to, condition, result.data());
        std::printf("%" PRId32, status);
        for (double sample : result) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &sample, sizeof bits);
            std::printf(" %016" PRIx64, bits);
        }
        std::printf("\n");
    }
    return 0;
}
