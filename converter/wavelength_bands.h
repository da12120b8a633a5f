// Which fields of a table hold the spectral curve, and which supported range
// of the 10 nm grid gets converted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// SupportedRange, and kSupportedRanges: the grids the library converts.
#include "facts.h"

namespace tarvik_convert {

// What --range asked for: nothing, the widest supported range the file holds,
// or one particular supported range.
struct RangeRequest {
    enum class Kind { kNone, kWidest, kExplicit } kind = Kind::kNone;
    SupportedRange range;
};

struct SpectralBand {
    int wavelength = 0;  // nm
    int field = 0;       // index into the table's fields
};

struct BandLayout {
    std::vector<SpectralBand> all;        // every spectral field, ascending wavelength
    std::vector<SpectralBand> converted;  // the bands of `range`, ascending wavelength
    SupportedRange range;
    // --grid 10: the fields of a finer grid's bands off the 10 nm grid,
    // ascending; they are left out of the output. `all` holds the others.
    std::vector<int> droppedFields;
    double finerStep = 0;  // nm: the file's closest spacing, when bands were dropped

    bool Partial() const { return converted.size() != all.size(); }
};

// The wavelength a field name carries, such as SPECTRAL_NM380, SPECTRAL_NM_380,
// SPEC_380, nm380, 380nm or plain 380 (any case); nothing for other names.
std::optional<double> WavelengthInName(std::string_view name);

// What --grid asked for: 0, the file's bands as they stand; 10, the bands
// of a finer grid (5, 2 or 1 nm) that lie on the 10 nm grid, the others
// dropped.
inline constexpr int kGridNone = 0;

// Finds the spectral fields and checks that they (with `grid`, those on the
// 10 nm grid) form one uniform 10 nm grid holding a supported range.
// Nothing when no field carries a wavelength; a DataError naming `where`
// when the fields cannot be converted.
std::optional<BandLayout> FindBands(const std::vector<std::string> &fieldNames,
                                    const RangeRequest &request, int grid,
                                    const std::string &where);

// "dropped 41 bands off the 10 nm grid (the file is on a 5 nm grid)".
std::string DroppedWarning(const BandLayout &layout);

// "400-700 nm (31 bands), 380-730 nm (36 bands) and 360-750 nm (40 bands)".
std::string SupportedRangesText();

// "380-730 nm".
std::string RangeText(int first, int last);

}  // namespace tarvik_convert
