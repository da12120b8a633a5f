#include "compare_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "errors.h"
#include "facts.h"
#include "named_values.h"

namespace tarvik_convert {
namespace {

template <typename Items>
std::vector<std::string> Texts(const Items &items) {
    std::vector<std::string> texts;
    for (const auto &item : items) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(item)>>) {
            texts.push_back(std::to_string(item));
        } else {
            texts.emplace_back(item);
        }
    }
    return texts;
}

bool Code(const std::string &text, std::int32_t &code) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 1000) return false;
    code = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

const std::vector<CompareOptionSpec> &CompareOptionTable() {
    static const std::vector<CompareOptionSpec> table = {
        {"match", "match", "HOW", "id, common or row",
         "pair patches by id (the default: SAMPLE_ID, SAMPLE_NAME, the id column or the header of a "
         "wavelength-row file; patches in one file only refused), common (the patches both hold, the "
         "others listed) or row (by data row)", "Pair patches by", {"id", "common", "row"},
         [](CompareRequest &r, const std::string &v) {
             if (v == "id") r.compare.match = CompareMatch::kId;
             else if (v == "common") r.compare.match = CompareMatch::kCommon;
             else if (v == "row") r.compare.match = CompareMatch::kRow;
             else return false;
             return true;
         }},
        {"convert", "convert", "A|B", "A or B",
         "convert that file in memory first, as tarvik-convert would, and report both", "File to convert first",
         {"A", "B"},
         [](CompareRequest &r, const std::string &v) {
             if (v == "A" || v == "a") r.compare.convert = 0;
             else if (v == "B" || v == "b") r.compare.convert = 1;
             else return false;
             return true;
         }},
        {"from", "from", "X", "a code (0, 1, ...)", "the standard the converted file is in (else what it records)",
         "Measured under standard", Texts(kStandards),
         [](CompareRequest &r, const std::string &v) {
             std::int32_t code = 0;
             if (!Code(v, code)) return false;
             r.compare.from = code;
             return true;
         }},
        {"to", "to", "Y", "a code (0, 1, ...)", "the standard to convert it to", "Convert to standard",
         Texts(kStandards),
         [](CompareRequest &r, const std::string &v) {
             r.toGiven = true;
             return Code(v, r.compare.to);
         }},
        {"condition", "condition", "C", "a code (0, 1, ...)", "the condition of the conversion (default 0)",
         "Measurement condition", Texts(kConditions),
         [](CompareRequest &r, const std::string &v) { return Code(v, r.compare.condition); }},
        {"illuminant", "illuminant", "NAME", IlluminantNamesText(),
         "the illuminant of the colours (else the files', else D50)",
         "Illuminant, when the files name none", Texts(kIlluminantNames),
         [](CompareRequest &r, const std::string &v) {
             r.compare.colour.illuminant = ParseIlluminant(v);
             return r.compare.colour.illuminant.has_value();
         }},
        {"observer", "observer", "DEG", "2 or 10", "the observer, 2 or 10 (else the files', else 2)",
         "Observer, when the files name none", Texts(kObserverNames),
         [](CompareRequest &r, const std::string &v) {
             r.compare.colour.observer = ParseObserver(v);
             return r.compare.colour.observer.has_value();
         }},
        {"spectral-scale", "spectralScale", "1|100", "1 or 100",
         "the value of a perfect white in both files' spectra (else stated or guessed)",
         "Spectral values are fractions (1) or percent (100)", {"1", "100"},
         [](CompareRequest &r, const std::string &v) {
             if (v == "1") r.compare.colour.spectralScale = 1;
             else if (v == "100") r.compare.colour.spectralScale = 100;
             else return false;
             return true;
         }},
        {"grid", "grid", "10", "10", "take the 10 nm bands of finer files, as in conversion",
         "From a finer grid, keep only the 10 nm bands", {"10"},
         [](CompareRequest &r, const std::string &v) {
             if (v != "10") return false;
             r.compare.grid = 10;
             return true;
         }},
        {"tolerance", "tolerance", "DE", "a DE2000 of 0 or more", "the DE2000 a patch may differ by (default 1.0)",
         "Tolerance ΔE2000 (1 by default)", {},
         [](CompareRequest &r, const std::string &v) {
             char *end = nullptr;
             const double value = std::strtod(v.c_str(), &end);
             if (v.empty() || *end != '\0' || !std::isfinite(value) || value < 0) return false;
             r.compare.tolerance = value;
             return true;
         }},
    };
    return table;
}

std::string CompareOptionRefused(std::string_view name, const CompareOptionSpec &spec, std::string_view value) {
    return std::string(name) + " takes " + spec.takes + ", not '" + std::string(value) + "'";
}

void CheckCompareRequest(const CompareRequest &request, std::string_view convertEither, std::string_view convertName,
                         std::string_view fromName, std::string_view toName) {
    const std::string convert(convertName), from(fromName), to(toName);
    if (!request.compare.convert && (request.compare.from || request.toGiven)) {
        throw UsageError(from + " and " + to + " convert a file only with " + std::string(convertEither));
    }
    if (request.compare.convert && !request.toGiven) {
        throw UsageError(convert + " needs " + to + ", the standard to convert to");
    }
}

}  // namespace tarvik_convert
