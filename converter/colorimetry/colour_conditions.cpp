/*
 * Turns a header's keywords into at most one illuminant, one observer and one spectral scale, and
 * sets aside every statement that cannot be used. ConditionsFromKeywords sends each keyword to a
 * State function, or first to a reader that splits a compound value, and each value that parses
 * ends in Settle. No unusable statement throws at this stage; it only becomes an entry in
 * `unread`. SettleUnread later weighs those entries against the options and answers with nothing,
 * one warning or a DataError.
 */
#include "colour_conditions.h"

#include <algorithm>
#include <charconv>

#include "errors.h"
#include "option_words.h"
#include "text_case.h"

namespace tarvik_convert {
namespace {

// Both arrays are indexed by the numeric value of Condition, so their entries must stay in the
// order of that enum.
constexpr const char *kConditionNames[] = {"illuminant", "observer", "spectral scale"};
constexpr OptionId kConditionOptions[] = {OptionId::kIlluminant, OptionId::kObserver, OptionId::kSpectralScale};

std::string Quoted(std::string_view text) {
    std::string quoted(1, '"');
    quoted.append(text).push_back('"');
    return quoted;
}

// The first value stays in the slot. Repeating the same value is accepted silently, while D50
// followed by D65 keeps D50 and adds an unread entry. A filled slot alone therefore does not prove
// that the header is consistent; `unread` has to be looked at too.
template <typename T>
void Settle(StatedConditions &stated, std::optional<T> &slot, T value, Condition condition,
            std::string_view keyword, std::string_view text) {
    if (slot && *slot != value) {
        stated.unread.push_back({condition, std::string(keyword) + " " + Quoted(text) + " contradicts the " +
                                                kConditionNames[static_cast<int>(condition)] +
                                                " stated before it"});
        return;
    }
    slot = value;
}

void StateIlluminant(StatedConditions &stated, std::string_view keyword, std::string_view text) {
    if (const auto illuminant = ParseIlluminant(text)) {
        Settle(stated, stated.illuminant, *illuminant, Condition::kIlluminant, keyword, text);
    } else {
        stated.unread.push_back({Condition::kIlluminant, std::string(keyword) + " names illuminant " + Quoted(text)});
    }
}

void StateObserver(StatedConditions &stated, std::string_view keyword, std::string_view text) {
    if (const auto observer = ParseObserver(text)) {
        Settle(stated, stated.observer, *observer, Condition::kObserver, keyword, text);
    } else {
        stated.unread.push_back({Condition::kObserver, std::string(keyword) + " names observer " + Quoted(text)});
    }
}

void StateScale(StatedConditions &stated, std::string_view text) {
    double scale = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // is compared as well: "100%" parses as 100 but leaves the "%" and is refused. "1.0" passes,
    // since the number is compared and not its spelling.
    if (error != std::errc() || end != text.data() + text.size() || !(scale == 1 || scale == 100)) {
        stated.unread.push_back({Condition::kSpectralScale, "SPECTRAL_NORM " + Quoted(text) + " is neither 1 nor 100"});
        return;
    }
    Settle(stated, stated.spectralScale, scale, Condition::kSpectralScale, "SPECTRAL_NORM", text);
}

// "Illumination=D50 ObserverAngle=2 WhiteBase=Abs Filter=No": the pairs that
// name an illuminant or an observer.
void ReadMeasurementSource(StatedConditions &stated, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The last pair has no separator after it, so npos is clamped to the length; `pos` then
        // lands one past the end and stops the loop. In "Illumination=D50 ObserverAngle=2" the
        // first pair ends at 16 and the next search starts at 17. Two separators in a row give an
        // empty pair, which has no "=" and is skipped.
        const std::size_t end = std::min(text.find_first_of(" \t;,", pos), text.size());
        const std::string_view pair = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = pair.substr(0, equals), value = pair.substr(equals + 1);
        if (EqualsIgnoringCase(key, "Illumination") || EqualsIgnoringCase(key, "Illuminant")) {
            StateIlluminant(stated, "MEASUREMENT_SOURCE", value);
        } else if (EqualsIgnoringCase(key, "ObserverAngle") || EqualsIgnoringCase(key, "Observer")) {
            StateObserver(stated, "MEASUREMENT_SOURCE", value);
        }
    }
}

// "ILLUMINANT, D50" or "OBSERVER, 2 degree"; other weighting functions
// (densities) say nothing about the colorimetry.
void ReadWeightingFunction(StatedConditions &stated, std::string_view text) {
    // Only the first run of separators splits the text, so "OBSERVER, 2 degree" gives the kind
    // "OBSERVER" and the value "2 degree" with its inner blank kept.
    const std::size_t split = std::min(text.find_first_of(", \t"), text.size());
    const std::string_view kind = text.substr(0, split);
    std::string_view value = text.substr(split);
    // remove_prefix beyond the length is undefined, so when nothing but separators follows, the
    // clamp leaves an empty value for the parser to judge.
    value.remove_prefix(std::min(value.find_first_not_of(", \t"), value.size()));
    if (EqualsIgnoringCase(kind, "ILLUMINANT")) {
        StateIlluminant(stated, "WEIGHTING_FUNCTION", value);
    } else if (EqualsIgnoringCase(kind, "OBSERVER")) {
        StateObserver(stated, "WEIGHTING_FUNCTION", value);
    }
}

// An option overrides its own condition only: a given illuminant does not excuse an unread
// observer.
bool Overridden(Condition condition, const ColorimetryOptions &options) {
    switch (condition) {
        case Condition::kIlluminant: return options.illuminant.has_value();
        case Condition::kObserver: return options.observer.has_value();
        case Condition::kSpectralScale: return options.spectralScale.has_value();
    }
    return false;
}

// "the illuminant and the observer are needed for --report: state them with
// --illuminant NAME --observer 2|10 (NAME one of ...)", in the host's words.
std::string HowToState(const std::vector<Condition> &conditions, const std::string &neededFor) {
    std::string names, options;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        const int c = static_cast<int>(conditions[i]);
        // The last of several names is joined with "and", those between with a comma: "the
        // illuminant, the observer and the spectral scale". A single name takes neither, and the
        // sentence below then switches to "is" and "it".
        names += std::string(i == 0 ? "" : i + 1 == conditions.size() ? " and " : ", ") + "the " + kConditionNames[c];
        options += (i == 0 ? std::string() : OptionsApart()) + OptionForm(kConditionOptions[c]);
    }
    const bool one = conditions.size() == 1;
    std::string text = names + (one ? " is" : " are") + " needed for " + neededFor + ": state " +
                       (one ? "it" : "them") + " with " + options;
    if (std::find(conditions.begin(), conditions.end(), Condition::kIlluminant) != conditions.end()) {
        text += " (NAME one of " + IlluminantNamesText() + ")";
    }
    return text;
}

}  // namespace

// Keywords are handled in header order, which decides the value that Settle keeps and the order of
// the unread entries. Names match in any case, and a keyword not listed here is passed over.
StatedConditions ConditionsFromKeywords(const Keywords &keywords) {
    StatedConditions stated;
    for (const auto &[keyword, value] : keywords) {
        if (EqualsIgnoringCase(keyword, "MEASUREMENT_SOURCE")) {
            ReadMeasurementSource(stated, value);
        } else if (EqualsIgnoringCase(keyword, "WEIGHTING_FUNCTION")) {
            ReadWeightingFunction(stated, value);
        } else if (EqualsIgnoringCase(keyword, "ILLUMINANT") ||
                   EqualsIgnoringCase(keyword, "ILLUMINATION") ||
                   EqualsIgnoringCase(keyword, "ILLUMINATION_NAME") ||
                   EqualsIgnoringCase(keyword, "ILLUMINANT_NAME")) {
            StateIlluminant(stated, keyword, value);
        } else if (EqualsIgnoringCase(keyword, "OBSERVER") ||
                   EqualsIgnoringCase(keyword, "OBSERVER_ANGLE") ||
                   EqualsIgnoringCase(keyword, "OBSERVERANGLE")) {
            StateObserver(stated, keyword, value);
        } else if (EqualsIgnoringCase(keyword, "SPECTRAL_NORM")) {
            StateScale(stated, value);
        }
    }
    return stated;
}

std::vector<std::string> SettleUnread(const StatedConditions &stated, const ColorimetryOptions &options,
                                      const std::string &neededFor, const std::string &where) {
    std::string whats;
    std::vector<Condition> open;
    for (const UnreadCondition &u : stated.unread) {
        if (Overridden(u.condition, options)) continue;
        whats += (whats.empty() ? "" : "; ") + u.what;
        // Two unread statements about one condition both appear in the message, but the condition
        // is listed once so that its option is not suggested twice.
        if (std::find(open.begin(), open.end(), u.condition) == open.end()) open.push_back(u.condition);
    }
    if (open.empty()) return {};
    if (neededFor.empty()) return {"the header's conditions are ignored, as no colorimetry is computed: " + whats};
    // The conditions are put in enum order, so the advice reads the same whichever keyword came
    // first; the complaints in `whats` stay in header order.
    std::sort(open.begin(), open.end());
    throw DataError(where, whats + "; " + HowToState(open, neededFor));
}

}  // namespace tarvik_convert
