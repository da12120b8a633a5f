/*
 * Turns option values given as text into a CompareRequest and refuses those that do not fit.
 * ApplyCompareOption handles one option at a time and reports a bad value by returning false, for
 * which CompareOptionRefused words the message. CheckCompareRequest comes last, once the options
 * are read, because it judges them against each other.
 */
#include "compare_options.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "errors.h"
#include "named_values.h"

namespace tarvik_convert {
namespace {

// Reads a whole decimal number from 0 to 1000 and leaves `code` untouched on refusal. "12x" fails
// at *end; an empty text needs its own test, since there *end is already the terminator. errno is
// cleared first because strtol sets it on overflow but does not reset it.
bool Code(const std::string &text, std::int32_t &code) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 1000) return false;
    code = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

bool ApplyCompareOption(CompareOptionId id, const std::string &v, CompareRequest &r) {
    CompareOptions &c = r.compare;
    switch (id) {
        case CompareOptionId::kMatch:
            if (v == "id") c.match = CompareMatch::kId;
            else if (v == "common") c.match = CompareMatch::kCommon;
            else if (v == "row") c.match = CompareMatch::kRow;
            else return false;
            return true;
        case CompareOptionId::kConvert:
            if (v == "A" || v == "a") c.convert = 0;
            else if (v == "B" || v == "b") c.convert = 1;
            else return false;
            return true;
        case CompareOptionId::kFrom: {
            std::int32_t code = 0;
            if (!Code(v, code)) return false;
            c.from = code;
            return true;
        }
        case CompareOptionId::kTo:
            // Noted apart from the value, because 0 is both the default of `to` and a code Code()
            // accepts.
            r.toGiven = true;
            return Code(v, c.to);
        case CompareOptionId::kCondition:
            return Code(v, c.condition);
        case CompareOptionId::kIlluminant:
            c.colour.illuminant = ParseIlluminant(v);
            return c.colour.illuminant.has_value();
        case CompareOptionId::kObserver:
            c.colour.observer = ParseObserver(v);
            return c.colour.observer.has_value();
        case CompareOptionId::kSpectralScale:
            if (v == "1") c.colour.spectralScale = 1;
            else if (v == "100") c.colour.spectralScale = 100;
            else return false;
            return true;
        case CompareOptionId::kGrid:
            if (v != "10") return false;
            c.grid = 10;
            return true;
        case CompareOptionId::kTolerance: {
            char *end = nullptr;
            const double value = std::strtod(v.c_str(), &end);
            // 0 is allowed and demands equal colours. strtod also reads "nan" and "inf" and turns
            // 1e999 into infinity; isfinite refuses these.
            if (v.empty() || *end != '\0' || !std::isfinite(value) || value < 0) return false;
            c.tolerance = value;
            return true;
        }
        case CompareOptionId::kReport:
        case CompareOptionId::kHelp:
        case CompareOptionId::kVersion:
            return false;
    }
    return false;
}

std::string CompareOptionRefused(std::string_view name, CompareOptionId id, std::string_view value) {
    const std::string_view choices = CompareChoicesText(id);
    std::string text(name);
    text += " takes ";
    // A tolerance is a range and not a list of words, so it has its own phrase.
    text += id == CompareOptionId::kTolerance ? "a DE2000 of 0 or more" : choices;
    text += ", not '";
    text += value;
    text += "'";
    return text;
}

void CheckCompareRequest(const CompareRequest &request, std::string_view convertEither, std::string_view convertName,
                         std::string_view fromName, std::string_view toName) {
    const std::string convert(convertName), from(fromName), to(toName);
    if (!request.compare.convert && (request.compare.from || request.toGiven)) {
        throw UsageError(from + " and " + to + " convert a file only with " + std::string(convertEither));
    }
    // `from` is not demanded here, since the converted file may record its standard.
    if (request.compare.convert && !request.toGiven) {
        throw UsageError(convert + " needs " + to + ", the standard to convert to");
    }
}

}  // namespace tarvik_convert
