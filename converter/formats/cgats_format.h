// CGATS.17 / IT8 files (CTI3 and other sheet types too): any number of
// tables, each a header of keywords, a data format and a data section. A
// table's header is held until its BEGIN_DATA, because the record of the
// conversion goes before its data format; the data rows stream.
#pragma once

#include <memory>
#include <string_view>

#include "table_syntax.h"

namespace tarvik_convert {

// Whether the start of a file is CGATS: a sheet type first (CGATS.17,
// IT8.7/2, ...), or a data format anywhere in it.
bool LooksLikeCgats(std::string_view start);
// Whether the first text of a file is a sheet type.
bool StartsWithSheetType(std::string_view start);

std::unique_ptr<FormatReader> ReadCgats(LineReader &reader, OutputBuffer &out);

}  // namespace tarvik_convert
