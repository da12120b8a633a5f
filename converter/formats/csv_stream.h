// CSV and TSV files with a header row, converted as they stream past.
#pragma once

#include <string>

#include "byte_stream.h"
#include "convert_stream.h"
#include "stream_pass.h"

namespace tarvik_convert {

// `delimiter` 0 picks tab, comma or semicolon, by which one the header row
// uses most. Quoted fields follow RFC 4180. The record is a last
// TARVIK_CONVERSION column: every CSV reader copes with one more field.
void ConvertCsvStream(LineReader &reader, OutputBuffer &out, const ConvertSettings &settings,
                      char delimiter, ConvertOutcome &outcome, StreamPass &pass);

// `text` as a field of a table with this delimiter, quoted when it has to be.
std::string CsvField(const std::string &text, char delimiter);

}  // namespace tarvik_convert
