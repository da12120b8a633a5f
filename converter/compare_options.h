// tarvik-compare's options, each defined once: the program's getopt table
// and --help, and the JavaScript module's compareFiles, read them here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compare_files.h"

namespace tarvik_convert {

// The options as given: `to` needs telling apart from its default.
struct CompareRequest {
    CompareOptions compare;
    bool toGiven = false;
};

struct CompareOptionSpec {
    std::string name;        // --name on the command line
    std::string hostName;    // the bindings' name for it (camelCase)
    std::string value;       // the value's name in --help
    std::string takes;       // what a refusal says it takes: "id, common or row"
    std::string doc;         // --help's words
    std::string caption;     // a host's plain words for its control (the page's)
    std::vector<std::string> choices;  // the values it takes, for a host's list; empty: a number typed
    bool (*parse)(CompareRequest &, const std::string &value);  // false: refused
};

const std::vector<CompareOptionSpec> &CompareOptionTable();

// "NAME takes TAKES, not 'VALUE'", NAME as the host names the option.
std::string CompareOptionRefused(std::string_view name, const CompareOptionSpec &spec, std::string_view value);

// What the options say together, once all are read. Throws UsageError.
// The names are the host's: `convertEither` "--convert A or --convert B".
void CheckCompareRequest(const CompareRequest &request, std::string_view convertEither, std::string_view convertName,
                         std::string_view fromName, std::string_view toName);

}  // namespace tarvik_convert
