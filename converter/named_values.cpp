/*
 * Turns the words a user types into the enumerators and ranges of the generated tables, and back.
 * Illuminants and observers are first squeezed to one spelling, so case, spaces and hyphens do not
 * matter; ranges and formats must match exactly. An unknown word gives nullopt, which leaves the
 * error message to the caller.
 */
#include "named_values.h"

#include <cctype>
#include <iterator>

namespace tarvik_convert {
namespace {

// Upper case without spaces, hyphens, underscores and degree signs.
std::string Squeezed(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Both bytes go together, and before the test below: that one would drop 0xB0 alone and
        // leave 0xC2 in the name.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB0) {
            ++i;  // UTF-8 degree sign
            continue;
        }
        // A lone 0xB0 is the degree sign in Latin-1.
        if (std::isspace(c) || c == '-' || c == '_' || c == 0xB0) continue;
        out.push_back(static_cast<char>(std::toupper(c)));
    }
    return out;
}

}  // namespace

std::optional<Illuminant> ParseIlluminant(std::string_view text) {
    std::string name = Squeezed(text);
    if (name.starts_with("CIE")) name.erase(0, 3);
    // The two name tables run parallel, with the enumerator's value as index. An empty temperature
    // name is passed over, or "CIE" alone would match it.
    for (std::size_t i = 0; i < std::size(kIlluminantNames); ++i) {
        const std::string_view temperature = kIlluminantTemperatureNames[i];
        if (name == kIlluminantNames[i] || (!temperature.empty() && name == temperature)) {
            return static_cast<Illuminant>(i);
        }
    }
    return std::nullopt;
}

std::optional<Observer> ParseObserver(std::string_view text) {
    std::string name = Squeezed(text);
    // The unit goes first, then the prefix: "CIE 10 degree" becomes "CIE10DEGREE", "CIE10" and at
    // last "10".
    for (std::string_view suffix : {"DEGREES", "DEGREE", "DEG"}) {
        if (name.ends_with(suffix)) {
            name.erase(name.size() - suffix.size());
            break;
        }
    }
    if (name.starts_with("CIE")) name.erase(0, 3);
    if (name == "2" || name == "2.0" || name == "1931") return Observer::k2;
    if (name == "10" || name == "10.0" || name == "1964") return Observer::k10;
    return std::nullopt;
}

std::string IlluminantName(Illuminant illuminant) {
    return std::string(kIlluminantNames[static_cast<int>(illuminant)]);
}

std::string ObserverName(Observer observer) {
    return std::string(kObserverNames[static_cast<int>(observer)]);
}

std::string IlluminantNamesText() {
    std::string text;
    const std::size_t count = std::size(kIlluminantNames);
    for (std::size_t i = 0; i < count; ++i) {
        // The last name is joined by " and " with no comma before it.
        if (i > 0) text += i + 1 == count ? " and " : ", ";
        text += kIlluminantNames[i];
    }
    return text;
}

std::optional<RangeRequest> ParseRangeName(std::string_view text) {
    RangeRequest request;
    if (text == "widest") {
        request.kind = RangeRequest::Kind::kWidest;
        return request;
    }
    // Only a supported range is accepted, so its numbers are never parsed: the text is compared
    // with each range's own spelling.
    for (const SupportedRange &range : kSupportedRanges) {
        const std::string name = std::to_string(range.first) + "-" + std::to_string(range.last);
        if (text == name || text == name + "nm" || text == name + " nm") {
            request.kind = RangeRequest::Kind::kExplicit;
            request.range = range;
            return request;
        }
    }
    return std::nullopt;
}

std::optional<InputFormat> ParseFormatName(std::string_view text) {
    for (const InputFormatName &entry : kInputFormatNames) {
        if (text == entry.name) return entry.format;
    }
    return std::nullopt;
}

std::string FormatName(InputFormat format) {
    // The first entry wins, so the order of the table decides which of a format's names is shown.
    for (const InputFormatName &entry : kInputFormatNames) {
        if (entry.format == format) return std::string(entry.name);
    }
    return "";
}

}  // namespace tarvik_convert
