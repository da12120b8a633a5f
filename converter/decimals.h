// How converted values are written: --decimals own|keep|shortest|N. Parsed here,
// with the other names a user gives, so the option parser needs no more.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik_convert {

// Past 17 decimals binary64 carries no more for the values files hold.
inline constexpr int kMostDecimals = 17;

struct DecimalsChoice {
    enum class Mode {
        kOwn,       // the row's most decimals for each kind of value (the default)
        kShortest,  // the shortest text that reads back as the same binary64
        kKeep,      // each value with its input cell's decimals, in its form
        kFixed,     // `places` decimals, fixed form
    };
    Mode mode = Mode::kOwn;
    int places = 0;
};

// "own", "keep", "shortest" or a number of decimals from 0 to kMostDecimals.
std::optional<DecimalsChoice> ParseDecimals(std::string_view text);

// The choice as --decimals names it, for the conversion record.
std::string DecimalsWord(const DecimalsChoice &choice);

}  // namespace tarvik_convert
