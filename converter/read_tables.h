// The tables of a measurement file as the converter reads them, converting
// nothing: field names, keywords and the text of every cell. For hosts that
// load a file's data (the Python binding's read_measurements): the formats'
// own readers find the tables and split the records, so a file reads as
// the converter reads it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "byte_stream.h"
#include "facts.h"

namespace tarvik_convert {

struct ReadTable {
    std::vector<std::string> fields;
    // The wavelength (nm) each field's name carries, as the converter finds
    // its spectral fields; nothing for other fields.
    std::vector<std::optional<double>> wavelengths;
    // The colour each colorimetric field holds, as the converter recomputes
    // it: its space ("XYZ", "xyY", "Lab" or "LCh") and component ("X", "L",
    // "h", ...); empty for other fields and for incomplete groups.
    std::vector<std::pair<std::string, std::string>> colours;
    // Keyword and value of each header line, in the file's order; a later
    // CGATS table's follow the first header's, which speaks for the file.
    std::vector<std::pair<std::string, std::string>> keywords;
    std::optional<std::string> recorded;  // an earlier conversion's TARVIK_CONVERSION (CGATS)
    std::vector<std::string> cells;  // row after row, fields.size() each, quotes undone
    std::vector<int> lines;          // the line each data row starts on
};

struct ReadFile {
    InputFormat format = InputFormat::kDetect;  // the format read
    std::vector<ReadTable> tables;
};

// Every table of `source`. Throws DataError, naming `name`, the line and the
// fault, on what the converter could not read either; a table without a
// spectral field is read all the same.
ReadFile ReadTables(ByteSource &source, InputFormat format, const std::string &name);

}  // namespace tarvik_convert
