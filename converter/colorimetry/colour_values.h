// Colour values of one patch through LittleCMS, and the scale rules.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "colorimetric_fields.h"
#include "errors.h"

namespace tarvik_convert {

// A perfect white is 100 when any spectral value of the file exceeds this,
// else 1: percent spectra above 2 % are in every file with a paper white,
// fractions above 2 only in fluorescent samples beyond 200 %. XYZ on 0-100
// and on 0-1 are told apart the same way.
inline constexpr double kPercentAbove = 2;

// The largest value seen, for the rule above.
class ScaleGuess {
public:
    void Observe(std::span<const double> values) {
        for (double v : values) maximum_ = std::max(maximum_, v);
    }
    void Observe(double value) { maximum_ = std::max(maximum_, value); }
    void Merge(const ScaleGuess &other) { maximum_ = std::max(maximum_, other.maximum_); }
    double Scale() const { return maximum_ > kPercentAbove ? 100 : 1; }

private:
    double maximum_ = 0;
};

// Every quantity of one colour, from tristimulus values on the 0-100 scale.
struct ColourValues {
    cmsCIEXYZ xyz{};   // Y of the white = 100
    cmsCIExyY xyy{};   // Y as xyz.Y; a black takes the white's chromaticity
    cmsCIELab lab{};
    cmsCIELCh lch{};
};
ColourValues ColourFromXyz(const cmsCIEXYZ &xyz, const cmsCIEXYZ &white);

// The value of `quantity`, with X, Y, Z and xyY's Y divided by 100 / xyzScale.
double QuantityValue(const ColourValues &colour, Quantity quantity, double xyzScale);

// The refusal of a value the converter made that is no finite number (its
// inputs were too large for binary64): nothing so written could be read
// back. `where` is the file and line, `rowText` "data row 3 (patch A1)",
// `what` "the converted value" or the like.
// "data row 3 (patch A3): LAB_L is "x", not a number": a colorimetric
// cell that ParseNumber refused, in the words every reader of such cells gives.
std::string NotANumberText(const std::string &rowText, std::string_view field, std::string_view cell);

DataError NonFiniteValue(const std::string &where, const std::string &rowText,
                         std::string_view field, std::string_view what);

inline double DeltaE2000(const cmsCIELab &a, const cmsCIELab &b) { return cmsCIE2000DeltaE(&a, &b, 1, 1, 1); }
inline double DeltaE76(const cmsCIELab &a, const cmsCIELab &b) { return cmsDeltaE(&a, &b); }

}  // namespace tarvik_convert
