// The illuminant and observer that colorimetry is computed for, and what a
// file says about them and about the scale of its spectra.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik_convert {

// The order is that of the generated tables (data/colour_tables.h).
enum class Illuminant { kA, kC, kD50, kD55, kD65, kD75, kF2, kF7, kF11 };
enum class Observer { k2, k10 };

// "D65", "d65", "CIE D65", "CIE-D65", "D6500"; nothing for other names.
std::optional<Illuminant> ParseIlluminant(std::string_view text);
// "2", "10", "2deg", "10°", "2 degree", "CIE1931", "CIE 1964"; nothing otherwise.
std::optional<Observer> ParseObserver(std::string_view text);
// "D65"; "2", "10".
std::string IlluminantName(Illuminant illuminant);
std::string ObserverName(Observer observer);
// "A, C, D50, D55, D65, D75, F2, F7 and F11".
std::string IlluminantNamesText();

struct StatedConditions {
    std::optional<Illuminant> illuminant;
    std::optional<Observer> observer;
    std::optional<double> spectralScale;  // the value of a perfect white: 1 or 100
};

using Keywords = std::vector<std::pair<std::string, std::string>>;

// What a CGATS header states: MEASUREMENT_SOURCE "Illumination=D50
// ObserverAngle=2", ILLUMINANT/ILLUMINATION/ILLUMINATION_NAME,
// OBSERVER/OBSERVER_ANGLE, SPECTRAL_NORM. Values are already unquoted. A
// DataError naming `where` when one of them names something this cannot
// compute for, or when two of them disagree.
StatedConditions ConditionsFromKeywords(const Keywords &keywords, const std::string &where = "");

}  // namespace tarvik_convert
