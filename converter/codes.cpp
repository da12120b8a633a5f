/*
 * Checks a conversion's standards and condition against the known lists and, when one is not in
 * them, words the refusal. CodesRefusal returns that text instead of throwing, so the caller
 * chooses what kind of error it becomes.
 */
#include "codes.h"

#include <algorithm>
#include <span>

#include "facts.h"

namespace tarvik_convert {
namespace {

bool Listed(std::span<const int> codes, std::int32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

std::string NotOffered(const Conversion &conversion, bool fromKnown) {
    // The leading space belongs to the optional part, so leaving it out still reads "the
    // conversion to standard".
    const std::string from = fromKnown ? " from standard " + std::to_string(conversion.from) : "";
    return "the conversion" + from + " to standard " + std::to_string(conversion.to) +
           " under condition " + std::to_string(conversion.condition) +
           " is not offered (standards are " + std::string(kStandardsText) + "; conditions are " +
           std::string(kConditionsText) + ")";
}

std::optional<std::string> CodesRefusal(const Conversion &conversion, bool fromKnown) {
    if ((fromKnown && !Listed(kStandards, conversion.from)) || !Listed(kStandards, conversion.to) ||
        !Listed(kConditions, conversion.condition)) {
        return NotOffered(conversion, fromKnown);
    }
    return std::nullopt;
}

}  // namespace tarvik_convert
