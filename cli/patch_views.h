// Views of one patch before and after the conversion: an SVG chart and a table.
#pragma once

#include <string>

#include "conversion.h"

namespace tarvik_convert {

// A self-contained SVG: the two curves, wavelength against value, and their
// difference below, which is where a small conversion shows.
std::string PlotPatchSvg(const PatchCurves &patch, const std::string &title);

// Wavelength, before and after, one band a line.
std::string PatchTable(const PatchCurves &patch, const std::string &title);

}  // namespace tarvik_convert
