// CSV and TSV files with a header row.
#pragma once

#include <string>

#include "input_file.h"
#include "text_table.h"

namespace tarvik_convert {

struct CsvTable {
    TextTable table;
    Row header;
    char delimiter = ',';
    std::string lineEnding = "\n";
    bool lastLineEnded = true;  // the file ends with a line ending
};

// Reads a delimited table. `delimiter` 0 picks tab, comma or semicolon, by
// which one the header row uses most. Quoted fields follow RFC 4180.
CsvTable ReadCsv(const InputText &input, char delimiter);

// `text` as a field of this table, quoted when it has to be.
std::string CsvField(const std::string &text, char delimiter);

}  // namespace tarvik_convert
