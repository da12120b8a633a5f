// tarvik-compare's options read as the program reads them, for the program
// and the bindings' compareFiles alike; their names, words and choices are
// the generated table's (compare_option_table.h, from cli/option_table.toml).
#pragma once

#include <string>
#include <string_view>

#include "compare_files.h"
#include "compare_option_table.h"

namespace tarvik_convert {

// The options as given: `to` needs telling apart from its default.
struct CompareRequest {
    CompareOptions compare;
    bool toGiven = false;
};

// Option `id`'s value read into `request`; false when it is refused (and
// for the program's own options, the report, help and version).
bool ApplyCompareOption(CompareOptionId id, const std::string &value, CompareRequest &request);

// "NAME takes id, common or row, not 'VALUE'", NAME as the host names the option.
std::string CompareOptionRefused(std::string_view name, CompareOptionId id, std::string_view value);

// What the options say together, once all are read. Throws UsageError. The
// names are the host's: `convertEither` "--convert A or --convert B".
void CheckCompareRequest(const CompareRequest &request, std::string_view convertEither, std::string_view convertName,
                         std::string_view fromName, std::string_view toName);

}  // namespace tarvik_convert
