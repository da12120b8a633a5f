/*
 * Picks a round tick step for a plotted range and prints tick values compactly.
 */
#include "plot_ticks.h"

#include <cmath>
#include <cstdio>

namespace tarvik_convert {

std::string TickLabel(double value) {
    // %.6g is at most 13 characters for any value.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", std::fabs(value) < 1e-12 ? 0.0 : value);
    return buffer;
}

double TickStep(double low, double high) {
    const double span = high - low;
    // The span of two finite ends can overflow to infinity, so both are halved and the step
    // doubled.
    if (std::isinf(span)) return 2 * TickStep(low / 2, high / 2);
    if (!(span > 0)) return 1;
    const double rough = span / 5;
    const double power = std::pow(10, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0}) {
        // Span 12: rough 2.4, power 1, so 5.
        if (factor * power >= rough) return factor * power;
    }
    return 10 * power;
}

}  // namespace tarvik_convert
