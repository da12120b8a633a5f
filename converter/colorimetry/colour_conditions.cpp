#include "colour_conditions.h"

#include <algorithm>
#include <charconv>

#include "errors.h"
#include "text_case.h"

namespace tarvik_convert {
namespace {

template <typename T>
void Settle(std::optional<T> &slot, T value, std::string_view keyword, std::string_view text,
            const std::string &where) {
    if (slot && *slot != value) {
        throw DataError(where, "the header states conflicting measurement conditions (" +
                                   std::string(keyword) + " \"" + std::string(text) + "\")");
    }
    slot = value;
}

void StateIlluminant(StatedConditions &stated, std::string_view keyword, std::string_view text,
                     const std::string &where) {
    const auto illuminant = ParseIlluminant(text);
    if (!illuminant) {
        throw DataError(where, std::string(keyword) + " names illuminant \"" + std::string(text) +
                                   "\"; colorimetry is computed for " + IlluminantNamesText() +
                                   " (--illuminant NAME to choose one)");
    }
    Settle(stated.illuminant, *illuminant, keyword, text, where);
}

void StateObserver(StatedConditions &stated, std::string_view keyword, std::string_view text,
                   const std::string &where) {
    const auto observer = ParseObserver(text);
    if (!observer) {
        throw DataError(where, std::string(keyword) + " names observer \"" + std::string(text) +
                                   "\"; colorimetry is computed for the 2 and the 10 degree "
                                   "observer (--observer 2|10 to choose one)");
    }
    Settle(stated.observer, *observer, keyword, text, where);
}

void StateScale(StatedConditions &stated, std::string_view text, const std::string &where) {
    double scale = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
    if (error != std::errc() || end != text.data() + text.size() || !(scale == 1 || scale == 100)) {
        throw DataError(where, "SPECTRAL_NORM \"" + std::string(text) +
                                   "\" is neither 1 nor 100 (--spectral-scale 1|100 to choose one)");
    }
    Settle(stated.spectralScale, scale, "SPECTRAL_NORM", text, where);
}

// "Illumination=D50 ObserverAngle=2 WhiteBase=Abs Filter=No": the pairs that
// name an illuminant or an observer.
void ReadMeasurementSource(StatedConditions &stated, std::string_view text, const std::string &where) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find_first_of(" \t;,", pos), text.size());
        const std::string_view pair = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = pair.substr(0, equals), value = pair.substr(equals + 1);
        if (EqualsIgnoringCase(key, "Illumination") || EqualsIgnoringCase(key, "Illuminant")) {
            StateIlluminant(stated, "MEASUREMENT_SOURCE", value, where);
        } else if (EqualsIgnoringCase(key, "ObserverAngle") || EqualsIgnoringCase(key, "Observer")) {
            StateObserver(stated, "MEASUREMENT_SOURCE", value, where);
        }
    }
}

}  // namespace

StatedConditions ConditionsFromKeywords(const Keywords &keywords, const std::string &where) {
    StatedConditions stated;
    for (const auto &[keyword, value] : keywords) {
        if (EqualsIgnoringCase(keyword, "MEASUREMENT_SOURCE")) {
            ReadMeasurementSource(stated, value, where);
        } else if (EqualsIgnoringCase(keyword, "ILLUMINANT") ||
                   EqualsIgnoringCase(keyword, "ILLUMINATION") ||
                   EqualsIgnoringCase(keyword, "ILLUMINATION_NAME") ||
                   EqualsIgnoringCase(keyword, "ILLUMINANT_NAME")) {
            StateIlluminant(stated, keyword, value, where);
        } else if (EqualsIgnoringCase(keyword, "OBSERVER") ||
                   EqualsIgnoringCase(keyword, "OBSERVER_ANGLE") ||
                   EqualsIgnoringCase(keyword, "OBSERVERANGLE")) {
            StateObserver(stated, keyword, value, where);
        } else if (EqualsIgnoringCase(keyword, "SPECTRAL_NORM")) {
            StateScale(stated, value, where);
        }
    }
    return stated;
}

}  // namespace tarvik_convert
