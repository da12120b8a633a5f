// Views of one patch before and after the conversion: an SVG chart and a table.
#pragma once

#include <string>
#include <string_view>

#include "conversion.h"

namespace tarvik_convert {

// A self-contained SVG: the two curves, wavelength against value, and their
// difference below, which is where a small conversion shows; the patch's
// colours as swatches when it has them.
std::string PlotPatchSvg(const PatchCurves &patch, const std::string &title);

// "patch A3 (data row 3): standard 1 to 2, condition 0, ΔE2000 0.41", the
// heading of both views.
std::string PatchTitle(const PatchCurves &patch, const Conversion &conversion);

// Wavelength, before and after, one band a line.
std::string PatchTable(const PatchCurves &patch, const std::string &title);

}  // namespace tarvik_convert
