// The names the user gives the generated facts (facts.h): illuminants,
// observers, supported ranges and input formats, read as the command line
// and the bindings take them. Free of the colorimetry, so the option parser
// needs nothing but these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "facts.h"
#include "wavelength_bands.h"

namespace tarvik_convert {

// "D65", "d65", "CIE D65", "CIE-D65", "D6500"; nothing for other names.
std::optional<Illuminant> ParseIlluminant(std::string_view text);
// "2", "10", "2deg", "10°", "2 degree", "CIE1931", "CIE 1964"; nothing otherwise.
std::optional<Observer> ParseObserver(std::string_view text);
// "D65"; "2", "10".
std::string IlluminantName(Illuminant illuminant);
std::string ObserverName(Observer observer);
// "A, C, D50, D55, D65, D75, F2, F7 and F11".
std::string IlluminantNamesText();

// "380-730", "380-730nm", "380-730 nm" or "widest"; nothing for other text.
std::optional<RangeRequest> ParseRangeName(std::string_view text);
// "cgats" (or "it8"), "csv", "tsv"; nothing for other text.
std::optional<InputFormat> ParseFormatName(std::string_view text);
// "cgats", "csv": the first name --format takes for `format`; "" for kDetect.
std::string FormatName(InputFormat format);

// What the user chose for the colorimetry; unset, the file's own statement applies.
struct ColorimetryOptions {
    std::optional<Illuminant> illuminant;  // --illuminant
    std::optional<Observer> observer;      // --observer
    std::optional<double> spectralScale;   // --spectral-scale 1|100
    bool keep = false;                     // --keep-colorimetry
};

}  // namespace tarvik_convert
