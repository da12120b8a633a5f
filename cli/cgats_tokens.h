// The tokens of a CGATS line as the converter reads them, for the converter
// and for readers that only want the table (read_tables.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "row_converter.h"

namespace tarvik_convert {

// Blanks separate tokens, '#' starts a comment, and a quoted value must close
// on its line (a DataError naming `name` and `lineNumber` otherwise). Stops
// after `maxTokens` + 1 tokens: a data row with more is refused, and a line
// of nothing but short tokens must not take memory many times its length.
void TokenizeCgatsLine(std::string_view line, const std::string &name, int lineNumber,
                       std::vector<CellView> &tokens, std::size_t maxTokens = std::string_view::npos);

}  // namespace tarvik_convert
