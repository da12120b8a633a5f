/*
 * Turns the word or number that chooses how decimals are written into a DecimalsChoice, and a
 * choice back into its word.
 */
#include "decimals.h"

#include <charconv>

namespace tarvik_convert {

std::optional<DecimalsChoice> ParseDecimals(std::string_view text) {
    if (text == "own") return DecimalsChoice{};
    if (text == "shortest") return DecimalsChoice{DecimalsChoice::Mode::kShortest, 0};
    if (text == "keep") return DecimalsChoice{DecimalsChoice::Mode::kKeep, 0};
    int places = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), places);
    // The whole text must be one integer from 0 to kMostDecimals: "3x" stops before the end, "-1"
    // parses but is negative, and a number too large for int sets `error`.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || places < 0 ||
        places > kMostDecimals) {
        return std::nullopt;
    }
    return DecimalsChoice{DecimalsChoice::Mode::kFixed, places};
}

std::string DecimalsWord(const DecimalsChoice &choice) {
    switch (choice.mode) {
        case DecimalsChoice::Mode::kOwn:
            return "own";
        case DecimalsChoice::Mode::kKeep:
            return "keep";
        case DecimalsChoice::Mode::kFixed:
            return std::to_string(choice.places);
        case DecimalsChoice::Mode::kShortest:
            // Leaves the switch for the return below, which gives every path a value.
            break;
    }
    return "shortest";
}

}  // namespace tarvik_convert
