// A C++ host built against the installed library through find_package.
// Prints which output bands a single input band feeds, and with what weight.
#include <TarvikStandard.h>

#include <array>
#include <cstdio>

int main() {
    std::array<double, 31> impulse{};  // 400..700 nm
    impulse[15] = 1.0;                 // 550 nm
    std::array<double, 31> response{};

    const auto count = static_cast<int32_t>(impulse.size());
    if (TarvikCalTransform(impulse.data(), count, 1, 2, 0, response.data()) != 1) {
        std::fputs("conversion refused\n", stderr);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        if (response[i] != 0.0) std::printf("%d nm: %.10g\n", 400 + 10 * i, response[i]);
    }
    return 0;
}
