// A patch's colours before and after as sRGB swatches, in SVG: in the plot's
// legend, and as a pair for a table (the HTML report). A swatch clipped to
// sRGB is struck through and says so.
#pragma once

#include <string>

#include "conversion.h"
#include "swatch_colour.h"

namespace tarvik_convert {

struct SwatchPair {
    Swatch before, after;
};
SwatchPair PatchSwatches(const PatchColours &colours);

// "#a1b2c3", then ", clipped: outside sRGB" or "no colour".
std::string SwatchText(const Swatch &swatch);

// The legend's box of the two swatches, its top left corner at x, y.
std::string SwatchLegendSvg(const SwatchPair &swatches, double x, double y);

// The two swatches side by side in an <svg> of their own, for HTML; the
// names say what each is (a word each: they are classes too).
std::string SwatchPairSvg(const SwatchPair &swatches, const std::string &first = "before",
                          const std::string &second = "after");

}  // namespace tarvik_convert
