#include "colour_values.h"

namespace tarvik_convert {

ColourValues ColourFromXyz(const cmsCIEXYZ &xyz, const cmsCIEXYZ &white) {
    ColourValues c;
    c.xyz = xyz;
    if (xyz.X + xyz.Y + xyz.Z > 0) {
        cmsXYZ2xyY(&c.xyy, &xyz);
    } else {
        cmsXYZ2xyY(&c.xyy, &white);
        c.xyy.Y = xyz.Y;
    }
    cmsXYZ2Lab(&white, &c.lab, &xyz);
    cmsLab2LCh(&c.lch, &c.lab);
    return c;
}

double QuantityValue(const ColourValues &c, Quantity quantity, double xyzScale) {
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

}  // namespace tarvik_convert
