// CGATS.17 / IT8 files. LittleCMS parses and validates them; the exact text of
// every value comes from a scan of the file itself, because LittleCMS rewrites
// numbers as it loads them (to ten significant digits).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "input_file.h"
#include "text_table.h"

namespace tarvik_convert {

struct CgatsTable {
    TextTable table;
    std::size_t formatLineStart = 0;     // where the BEGIN_DATA_FORMAT line starts
    std::optional<Cell> recordedBefore;  // value of an earlier conversion keyword
};

struct CgatsFile {
    std::vector<CgatsTable> tables;
    bool recordKeywordDeclared = false;
    std::string lineEnding = "\n";
};

// The keyword that records a conversion in the output.
inline constexpr const char *kRecordKeyword = "TARVIK_CONVERSION";

CgatsFile ReadCgats(const InputText &input);

// Checks that LittleCMS reads `bytes` back with the same tables, fields and
// patches as `expected`; a last guard before anything is written.
void CheckCgatsReadsBack(const std::string &bytes, const CgatsFile &expected,
                         const std::string &name);

// `text` as a CGATS string value.
std::string CgatsString(const std::string &text);

}  // namespace tarvik_convert
