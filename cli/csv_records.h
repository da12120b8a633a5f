// The records of a CSV or TSV file as the converter splits them, for the
// converter itself and for readers that only want the table (read_tables.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "row_converter.h"

namespace tarvik_convert {

// One record of a view holding whole lines: its cells and where its last
// field ends (before the line ending).
struct Record {
    std::vector<CellView> cells;
    std::size_t end = 0;
};

// `text` without the blanks and tabs around it.
std::string Trim(std::string_view text);

// Tab, comma or semicolon: whichever the header line uses most outside quotes.
char PickDelimiter(std::string_view line);

// A line of blanks only (its line ending aside).
bool IsBlankLine(std::string_view line);

// Splits `text` into fields. False when a quoted field runs past the end of
// the view, which then needs the next line; a DataError naming `name` and
// the line when the quoting is broken. Stops after `maxCells` + 1 fields: a
// row with more is refused, and a line of nothing but delimiters must not
// take memory many times its length.
bool SplitRecord(std::string_view text, char delimiter, bool atEnd, const std::string &name,
                 int line, Record &record, std::size_t maxCells = std::string_view::npos);

// The next record from the reader, over as many lines as its quotes need
// (at most kMaxFields + 1 fields of it). `skip` bytes at its start (a byte
// order mark) are no part of it.
std::string_view ReadRecord(LineReader &reader, char delimiter, Record &record,
                            std::size_t skip = 0);

}  // namespace tarvik_convert
