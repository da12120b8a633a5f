// Target reference files, the downloads that come with scanner calibration
// targets: a sheet type (IT8.7/1, IT8.7/2), keyword lines and free text,
// then a bare tab-separated header row naming the fields and one record a
// line, to an END_DATA line or the end of the file; no BEGIN_DATA_FORMAT or
// BEGIN_DATA. Values are often space-padded to line up; the padding is the
// cell's own, so a rewritten value keeps it. The conversion record is one
// more keyword line, `TARVIK_CONVERSION "..."`, just before the header row.
#pragma once

#include <memory>
#include <string_view>

#include "table_syntax.h"

namespace tarvik_convert {

// Whether the start of a file is in this layout: a sheet type on a line of
// its own first, and a header row naming wavelengths before any
// BEGIN_DATA_FORMAT or BEGIN_DATA. A CSV or TSV file starts with its header
// row, never with a sheet type alone.
bool LooksLikeReference(std::string_view start);

std::unique_ptr<FormatReader> ReadReference(LineReader &reader, OutputBuffer &out);

}  // namespace tarvik_convert
