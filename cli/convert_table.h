// Converting the spectral values of one table, row by row, through the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text_table.h"
#include "wavelength_bands.h"

namespace tarvik_convert {

struct Conversion {
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::int32_t condition = 0;
};

// One patch before and after, for the plot and the printed view.
struct PatchCurves {
    std::string id;                // its SAMPLE_ID (or like), else its row number
    int row = 0;                   // data row, from 1
    int line = 0;                  // line of the file
    std::vector<int> wavelengths;  // every spectral band, ascending
    std::vector<double> before;
    std::vector<double> after;
};

struct ConvertedTable {
    std::vector<Edit> edits;  // the new text of every converted value
    std::vector<PatchCurves> patches;
};

// Refuses, with a DataError, a conversion the library does not offer.
void CheckConversionOffered(const Conversion &conversion, const SupportedRange &range,
                            const std::string &where);

// Reads each row's spectral values, converts the bands of `layout.range` and
// returns their shortest round-trip text. Equal standard codes copy, so their
// values keep their text. Errors name `fileName`, the line, row and field.
ConvertedTable ConvertTable(const TextTable &table, const BandLayout &layout,
                            const Conversion &conversion, const std::string &fileName);

// What the output records about the conversion.
std::string DescribeConversion(const Conversion &conversion, const BandLayout &layout);

}  // namespace tarvik_convert
