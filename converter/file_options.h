// The options that the command line and the bindings' file conversion share
// (those of the option table with a file name), applied alike by both.
#pragma once

#include <string>
#include <string_view>

#include "decimals.h"
#include "named_values.h"
#include "option_table.h"

namespace tarvik_convert {

// Sets what option `id` chooses from `value` in `target`, an Options or a
// ConvertSettings (which name these fields alike). A flag's value is "" or
// "1" for on, "0" for off. False when `value` names nothing the option
// takes; true, doing nothing, for an option that is not shared.
template <typename Target>
bool ApplyFileOption(OptionId id, std::string_view value, Target &target) {
    switch (id) {
        case OptionId::kRange: {
            const auto range = ParseRangeName(value);
            if (range) target.range = *range;
            return range.has_value();
        }
        case OptionId::kGrid:
            if (value != "10") return false;
            target.grid = 10;
            return true;
        case OptionId::kFormat: {
            const auto format = ParseFormatName(value);
            if (format) target.format = *format;
            return format.has_value();
        }
        case OptionId::kIlluminant:
            target.colorimetry.illuminant = ParseIlluminant(value);
            return target.colorimetry.illuminant.has_value();
        case OptionId::kObserver:
            target.colorimetry.observer = ParseObserver(value);
            return target.colorimetry.observer.has_value();
        case OptionId::kSpectralScale:
            if (value != "1" && value != "100") return false;
            target.colorimetry.spectralScale = value == "1" ? 1.0 : 100.0;
            return true;
        case OptionId::kKeepColorimetry:
            target.colorimetry.keep = value != "0";
            return true;
        case OptionId::kPatch:
            target.patch = std::string(value);
            return true;
        case OptionId::kDecimals: {
            const auto decimals = ParseDecimals(value);
            if (decimals) target.decimals = *decimals;
            return decimals.has_value();
        }
        default:
            return true;
    }
}

// "--range takes 400-700, 380-730, 360-750 or widest, not '390-700'", for
// the option spelled `option`.
std::string RefusedValue(std::string_view option, OptionId id, std::string_view value);

}  // namespace tarvik_convert
