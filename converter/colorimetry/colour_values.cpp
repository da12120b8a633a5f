/*
 * Derives xyY, CIELAB and CIELCh from one XYZ colour through LittleCMS, and picks single
 * quantities out of the result. ColourFromXyz works on the 0-100 scale throughout; QuantityValue
 * alone brings X, Y, Z and xyY's Y to the file's scale. The two text helpers word the refusals,
 * and NonFiniteValue returns its error for the caller to throw.
 */
#include "colour_values.h"

#include <cmath>

namespace tarvik_convert {

ColourValues ColourFromXyz(const cmsCIEXYZ &xyz, const cmsCIEXYZ &white) {
    ColourValues c;
    c.xyz = xyz;
    if (std::isinf(xyz.X + xyz.Y + xyz.Z)) {
        // The sum of huge values overflows; a quarter of them has the same
        // chromaticity and a sum that cannot.
        const cmsCIEXYZ quarter{xyz.X / 4, xyz.Y / 4, xyz.Z / 4};
        cmsXYZ2xyY(&c.xyy, &quarter);
        c.xyy.Y = xyz.Y;
    } else if (xyz.X + xyz.Y + xyz.Z > 0) {
        cmsXYZ2xyY(&c.xyy, &xyz);
    } else {
        // Chromaticity divides by the sum, so a zero sum would give no number. A negative or NaN
        // sum also ends up here, because the comparison above is false for it.
        cmsXYZ2xyY(&c.xyy, &white);
        c.xyy.Y = xyz.Y;
    }
    cmsXYZ2Lab(&white, &c.lab, &xyz);
    cmsLab2LCh(&c.lch, &c.lab);
    return c;
}

double QuantityValue(const ColourValues &c, Quantity quantity, double xyzScale) {
    // With an xyzScale of 1 a Y of 50 becomes 0.5; with 100 the factor is 1.
    const double toFile = xyzScale / 100;
    switch (quantity) {
        case Quantity::kX: return c.xyz.X * toFile;
        case Quantity::kY: return c.xyz.Y * toFile;
        case Quantity::kZ: return c.xyz.Z * toFile;
        case Quantity::kChromaX: return c.xyy.x;
        case Quantity::kChromaY: return c.xyy.y;
        case Quantity::kLumaY: return c.xyy.Y * toFile;
        case Quantity::kL: return c.lab.L;
        case Quantity::kA: return c.lab.a;
        case Quantity::kB: return c.lab.b;
        case Quantity::kChroma: return c.lch.C;
        case Quantity::kHue: return c.lch.h;
    }
    return 0;
}

std::string NotANumberText(const std::string &rowText, std::string_view field, std::string_view cell) {
    return rowText + ": " + std::string(field) + " is \"" + std::string(cell) + "\", not a number";
}

DataError NonFiniteValue(const std::string &where, const std::string &rowText,
                         std::string_view field, std::string_view what) {
    DataError error(where, rowText + ", field '" + std::string(field) + "': " + std::string(what) +
                               " is not a finite number (the values are too large for binary64); "
                               "nothing was written");
    error.field = std::string(field);
    return error;
}

}  // namespace tarvik_convert
