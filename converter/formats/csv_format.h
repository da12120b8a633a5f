// CSV and TSV files: one table, a header row of field names and a record a
// row. Quoted fields follow RFC 4180. The conversion record is a last
// TARVIK_CONVERSION column: every CSV reader copes with one more field.
#pragma once

#include <memory>

#include "table_syntax.h"

namespace tarvik_convert {

// `delimiter` 0 picks tab, comma or semicolon, by which one the header row
// uses most.
std::unique_ptr<FormatReader> ReadCsv(LineReader &reader, OutputBuffer &out, char delimiter);

}  // namespace tarvik_convert
