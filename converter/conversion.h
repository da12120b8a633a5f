// What is converted, and one patch before and after for the views.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    std::optional<double> deltaE2000;  // original vs converted colour, when measured
};

// Refuses, with a DataError naming `where`, standard codes or a condition
// outside those the library knows, equal codes included: the library copies
// any equal pair without looking, so 7 to 7 would otherwise pass and be
// recorded as a conversion.
void CheckCodes(const Conversion &conversion, const std::string &where);

// Refuses, with a DataError, a conversion the library does not offer.
void CheckConversionOffered(const Conversion &conversion, const SupportedRange &range,
                            const std::string &where);

// What the output records about the conversion.
std::string DescribeConversion(const Conversion &conversion, const BandLayout &layout);

// The keyword (CGATS) or column (CSV) that records a conversion in the output.
inline constexpr const char *kRecordKeyword = "TARVIK_CONVERSION";

// "converted 380-730 nm only; 740-780 nm carried through unchanged", for a
// layout that leaves bands out.
std::string PartialWarning(const BandLayout &layout);

}  // namespace tarvik_convert
