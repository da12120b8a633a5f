// Which fields of a table carry colorimetry, and which of them follow from
// the spectra so they can be recomputed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarvik_convert {

enum class Quantity {
    kX, kY, kZ,                 // tristimulus values
    kChromaX, kChromaY, kLumaY, // xyY
    kL, kA, kB,                 // CIELAB
    kChroma, kHue,              // CIELCh(ab); L comes from kL
};

enum class Group { kXyz, kXyy, kLab, kLch };
Group GroupOf(Quantity quantity);
// The quantities of a complete colour of the group (LCh's L is kL).
std::array<Quantity, 3> GroupMembers(Group group);

struct ColorimetricField {
    int field = 0;  // index into the table's fields
    std::string name;
    Quantity quantity{};
};

struct FieldClassification {
    std::vector<ColorimetricField> recomputable;
    // Colorimetric fields that do not follow from the spectra alone (densities,
    // standard deviations, colour differences, other colour spaces), or that
    // cannot be checked because their group is incomplete, with the reason.
    std::vector<std::pair<std::string, std::string>> refused;

    bool Empty() const { return recomputable.empty() && refused.empty(); }
};

// `spectralFields` are the indices of the spectral bands; they are never
// colorimetric. Recognises CGATS names (XYZ_X, XYY_CAPY, LAB_L, LAB_C, LCH_H,
// ...) and CSV headers (X, Y, Z, x, y, L*, a*, b*, C*, h, "L* (D50)", ...).
// Device values (RGB_*, CMYK_*, C/M/Y/K columns) and ids are neither.
FieldClassification ClassifyFields(const std::vector<std::string> &fieldNames,
                                   const std::vector<int> &spectralFields);

}  // namespace tarvik_convert
