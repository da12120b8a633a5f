// Measurement files written by reference_colorimetry.py, read for the engine
// the way the converter hands them over: field names, cells, band values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "colour_conditions.h"
#include "wavelength_bands.h"

namespace tarvik_convert::testing {

struct FixtureFile {
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;
    Keywords keywords;
    BandLayout layout;

    std::vector<std::string_view> Cells(std::size_t row) const;
    std::vector<double> Bands(std::size_t row) const;  // layout.all's values
    int Field(std::string_view name) const;
};

// The directory the ctest fixture wrote (TARVIK_COLOUR_FIXTURES).
std::string FixturePath(const std::string &name);
// CGATS through LittleCMS, or CSV by commas (by the name's extension).
FixtureFile ReadFixture(const std::string &name);

}  // namespace tarvik_convert::testing
