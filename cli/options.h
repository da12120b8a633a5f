// The command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert_table.h"
#include "wavelength_bands.h"

namespace tarvik_convert {

enum class InputFormat { kDetect, kCgats, kCsv, kTsv };

struct Options {
    bool help = false;
    bool version = false;
    Conversion conversion;
    std::string input;
    std::string output = "-";
    bool inPlace = false;
    RangeRequest range;
    InputFormat format = InputFormat::kDetect;
    std::string plotPath;              // empty: no plot
    std::optional<std::string> patch;  // the patch to plot or show; default the first
    bool show = false;
};

// Throws UsageError for anything it cannot make sense of.
Options ParseOptions(const std::vector<std::string> &arguments);

std::string HelpText();

}  // namespace tarvik_convert
