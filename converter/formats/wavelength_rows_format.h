// CSV and TSV files with a wavelength a row: a first column of wavelengths
// (headed wavelength, nm, lambda or nothing) and a patch in each further
// column, named by its header cell. The table run sees one record a patch:
// the file is read whole (it is held up to the line limit, 64 MiB, and
// refused beyond), turned into patch records, and written back in its own
// layout once every patch is converted. The conversion record is a last row,
// TARVIK_CONVERSION in the wavelength column and the record in the next.
#pragma once

#include <memory>
#include <string_view>

#include "table_syntax.h"

namespace tarvik_convert {

// Whether the start of a file has this layout: a header whose first cell
// names wavelength, then rows whose first cells are ascending wavelengths.
bool LooksLikeWavelengthRows(std::string_view start);

std::unique_ptr<FormatReader> ReadWavelengthRows(LineReader &reader, OutputBuffer &out);

}  // namespace tarvik_convert
