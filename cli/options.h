// The command line, read by getopt_long from the option table
// (option_table.h). Knows the facts and their names, not the colorimetry or
// the conversion itself, so it builds and links without LittleCMS.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conversion.h"
#include "facts.h"
#include "file_options.h"
#include "named_values.h"
#include "wavelength_bands.h"

namespace tarvik_convert {

// The file options (FileOptions, set by ApplyFileOption), then the program's own.
struct Options : FileOptions {
    bool help = false;
    bool version = false;
    Conversion conversion;
    FromSetting fromSetting;  // --from left out: each file's record names it
    std::vector<std::string> inputs;
    std::string output = "-";  // a file, or with several inputs a directory
    bool outputGiven = false;
    bool inPlace = false;
    int jobs = 1;       // files converted at once
    int threads = 0;    // threads for the rows of one file; 0 picks
    bool quiet = false;  // no progress line
    std::string plotPath;              // empty: no plot
    std::string reportPath;            // empty: no --report
    bool htmlReport = false;           // --report FILE.html: the page, else the CSV
    bool show = false;
};

// Throws UsageError for anything it cannot make sense of.
Options ParseOptions(const std::vector<std::string> &arguments);

std::string HelpText();

// What --report writes follows its name: FILE.html the page, FILE.csv the
// rows (either in any case). Any other name would get CSV it does not
// promise, so it is refused (UsageError naming `option`).
bool ReportIsHtml(const std::string &option, const std::string &path);

}  // namespace tarvik_convert
