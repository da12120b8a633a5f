// The illuminant and observer that colorimetry is computed for, and what a
// file says about them and about the scale of its spectra.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Illuminant and Observer, in the order of the generated tables
// (data/colour_tables.h), and their names; ColorimetryOptions.
#include "named_values.h"

namespace tarvik_convert {

enum class Condition { kIlluminant, kObserver, kSpectralScale };

// A condition the header states in a way colorimetry cannot be computed for:
// a name this does not know ("Unknown", "D93") or two keywords that disagree.
struct UnreadCondition {
    Condition condition;
    std::string what;  // MEASUREMENT_SOURCE names illuminant "Unknown"
};

struct StatedConditions {
    std::optional<Illuminant> illuminant;
    std::optional<Observer> observer;
    std::optional<double> spectralScale;  // the value of a perfect white: 1 or 100
    // In header order. A condition listed here is never used as stated: an
    // option overrides it, or nothing is computed for it (SettleUnread).
    std::vector<UnreadCondition> unread;
};

using Keywords = std::vector<std::pair<std::string, std::string>>;

// What a CGATS header states: MEASUREMENT_SOURCE "Illumination=D50
// ObserverAngle=2", WEIGHTING_FUNCTION "ILLUMINANT, D50" and "OBSERVER, 2
// degree", ILLUMINANT/ILLUMINATION/ILLUMINATION_NAME,
// OBSERVER/OBSERVER_ANGLE, SPECTRAL_NORM. Values are already unquoted.
StatedConditions ConditionsFromKeywords(const Keywords &keywords);

// What the unread conditions come to once the options have overridden them:
// nothing when none is left; else, when `neededFor` is empty (no colorimetry
// is computed), one warning; else a DataError naming `where`, the keywords,
// what needs them ("the colorimetric fields", "--report") and the options
// that state them.
std::vector<std::string> SettleUnread(const StatedConditions &stated, const ColorimetryOptions &options,
                                      const std::string &neededFor, const std::string &where);

}  // namespace tarvik_convert
