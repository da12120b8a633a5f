// The illuminant and observer that colorimetry is computed for, and what a
// file says about them and about the scale of its spectra.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Illuminant and Observer, in the order of the generated tables
// (data/colour_tables.h), and their names.
#include "named_values.h"

namespace tarvik_convert {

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
