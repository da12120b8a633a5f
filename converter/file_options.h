// The options that the command line and the bindings' file conversion share
// (those of the option table with a file name), applied alike by every host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "decimals.h"
#include "named_values.h"
#include "option_table.h"

namespace tarvik_convert {

// What a file's conversion takes from the option table's file options, the
// same for every host: the program's Options and the core's ConvertSettings
// are made of it, and every host fills it through ApplyFileOption.
struct FileOptions {
    RangeRequest range;                // --range
    int grid = kGridNone;              // --grid
    InputFormat format = InputFormat::kDetect;  // --format
    ColorimetryOptions colorimetry;    // --illuminant, --observer, --spectral-scale, --keep-colorimetry
    std::optional<std::string> patch;  // --patch: its name or data row; the first by default
    DecimalsChoice decimals;           // --decimals
};

enum class FileOptionResult {
    kSet,
    kRefused,          // `value` names nothing the option takes
    kNotAFileOption,   // the host's own (the codes, files, threads, views)
};

// Sets what option `id` chooses from `value` in `target`. A flag's value is
// "" or "1" for on, "0" for off. The switch names every option and has no
// default: a new one must be placed here, or nothing compiles.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
#endif
inline FileOptionResult ApplyFileOption(OptionId id, std::string_view value, FileOptions &target) {
    const auto set = [](bool done) { return done ? FileOptionResult::kSet : FileOptionResult::kRefused; };
    switch (id) {
        case OptionId::kRange: {
            const auto range = ParseRangeName(value);
            if (range) target.range = *range;
            return set(range.has_value());
        }
        case OptionId::kGrid:
            if (value != "10") return FileOptionResult::kRefused;
            target.grid = 10;
            return FileOptionResult::kSet;
        case OptionId::kFormat: {
            const auto format = ParseFormatName(value);
            if (format) target.format = *format;
            return set(format.has_value());
        }
        case OptionId::kIlluminant:
            target.colorimetry.illuminant = ParseIlluminant(value);
            return set(target.colorimetry.illuminant.has_value());
        case OptionId::kObserver:
            target.colorimetry.observer = ParseObserver(value);
            return set(target.colorimetry.observer.has_value());
        case OptionId::kSpectralScale:
            if (value != "1" && value != "100") return FileOptionResult::kRefused;
            target.colorimetry.spectralScale = value == "1" ? 1.0 : 100.0;
            return FileOptionResult::kSet;
        case OptionId::kKeepColorimetry:
            target.colorimetry.keep = value != "0";
            return FileOptionResult::kSet;
        case OptionId::kPatch:
            target.patch = std::string(value);
            return FileOptionResult::kSet;
        case OptionId::kDecimals: {
            const auto decimals = ParseDecimals(value);
            if (decimals) target.decimals = *decimals;
            return set(decimals.has_value());
        }
        // The codes are read as numbers by each host (a Conversion); the
        // rest are the program's own.
        case OptionId::kFrom:
        case OptionId::kTo:
        case OptionId::kCondition:
        case OptionId::kOutput:
        case OptionId::kInPlace:
        case OptionId::kJobs:
        case OptionId::kThreads:
        case OptionId::kQuiet:
        case OptionId::kReport:
        case OptionId::kPlot:
        case OptionId::kShow:
        case OptionId::kHelp:
        case OptionId::kVersion:
            return FileOptionResult::kNotAFileOption;
    }
    return FileOptionResult::kNotAFileOption;  // no OptionId reaches here
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// "--range takes 400-700, 380-730, 360-750 or widest, not '390-700'", for
// the option spelled `option`.
std::string RefusedValue(std::string_view option, OptionId id, std::string_view value);

}  // namespace tarvik_convert
