// Round ticks for the converter's plots: the patch plot and the comparison's scatter.
#pragma once

#include <string>

namespace tarvik_convert {

// A step of 1, 2 or 5 times a power of ten giving about five ticks between
// `low` and `high`, which may be as far apart as any two finite values.
double TickStep(double low, double high);

// A tick's value in at most six significant digits, -0 and dust as 0.
std::string TickLabel(double value);

}  // namespace tarvik_convert
