// What is converted, and one patch before and after for the views.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_record.h"
#include "decimals.h"
#include "errors.h"
#include "wavelength_bands.h"

namespace tarvik_convert {

struct Conversion {
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::int32_t condition = 0;
};

// A patch's colour before and after, and the white they are relative to:
// XYZ, the white's Y = 100.
struct PatchColours {
    std::array<double, 3> before{}, after{}, white{};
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
    std::optional<PatchColours> colours;  // likewise
};

// Refuses, with a DataError naming `where`, standard codes or a condition
// outside those the library knows, equal codes included: the library copies
// any equal pair without looking, so 7 to 7 would otherwise pass and be
// recorded as a conversion.
void CheckCodes(const Conversion &conversion, const std::string &where);

// Refuses, with a DataError, a conversion the library does not offer.
void CheckConversionOffered(const Conversion &conversion, const SupportedRange &range,
                            const std::string &where);

// The record entry (conversion_record.h) of this conversion; `colorimetry`
// as its field says ("": none).
std::string DescribeConversion(const Conversion &conversion, const BandLayout &layout,
                               const DecimalsChoice &decimals = {}, const std::string &colorimetry = {});

// The standard a record leaves the curves in, read by its grammar (or
// 1.0.0's); nothing when it is no record.
std::optional<std::int32_t> RecordedStandard(std::string_view record);

// How the conversion's `from` stands to what the file records.
struct FromSetting {
    bool fromRecord = false;  // --from left out: the file's record names it
    std::string settledBy;    // then, once settled: the part that named it ("table 1");
                              // before, there is nothing to check a record against
};

// A file that records no standard, converted without --from: wrong use
// (exit status 2), since only the user knows what the file holds.
struct StandardNeeded : UsageError {
    StandardNeeded(const std::string &what, int line) : UsageError(what), line(line) {}
    int line = 0;  // the line the message names; 0: none
};

// The standard that `part` of a file (a CGATS table, a CSV data row, named
// so in messages, at `where`) records, for `from` left out; StandardNeeded
// when `record` (absent: none) names none.
std::int32_t SettledStandard(const std::optional<std::string_view> &record, const ErrorPlace &where,
                             const std::string &part);

// Whether CheckRecordedStandard lets the part through: the cheap test of every CSV row.
bool RecordAgrees(const Conversion &conversion, const FromSetting &setting,
                  const std::optional<std::string_view> &record);

// Refuses, with a DataError, a part whose record contradicts the
// conversion's `from`: converting it would convert its curves a second
// time. Once `from` was settled by one part's record, every other part
// must record the same.
void CheckRecordedStandard(const Conversion &conversion, const FromSetting &setting,
                           const std::optional<std::string_view> &record, const ErrorPlace &where,
                           const std::string &part);

// "converted 380-730 nm only; 740-780 nm carried through unchanged", for a
// layout that leaves bands out.
std::string PartialWarning(const BandLayout &layout);

}  // namespace tarvik_convert
