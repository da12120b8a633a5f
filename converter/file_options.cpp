/*
 * Words the refusal of an option's value: `id` picks the list of accepted values, while `option`
 * and `value` appear as the caller passed them.
 */
#include "file_options.h"

namespace tarvik_convert {

std::string RefusedValue(std::string_view option, OptionId id, std::string_view value) {
    std::string takes;
    if (id == OptionId::kIlluminant) {
        takes = IlluminantNamesText();  // "and": any of them, as the files' errors say
    } else if (id == OptionId::kSpectralScale) {
        takes = "1 (fractions) or 100 (percent)";
    } else if (id == OptionId::kDecimals) {
        // Built from the constant, so the text follows it: at 17 it ends "from 0 to 17".
        takes = "own, keep, shortest or a number of decimals from 0 to " + std::to_string(kMostDecimals);
    } else {
        takes = ChoicesText(id);
    }
    return std::string(option) + " takes " + takes + ", not '" + std::string(value) + "'";
}

}  // namespace tarvik_convert
