// Long (tidy) tables, as data tools write them (R's pivot_longer, pandas'
// melt): a row a patch and wavelength, under a header that names the patch,
// the wavelength and the value columns; any other column is kept as it is.
// The table run sees one record a patch, the rows of its curve.
//
// A table whose patches' rows come together (R's order) streams: a patch is
// read, converted and written before the next is read. One whose rows go a
// wavelength at a time (every patch at the first wavelength, then the next:
// pandas' order) has no patch whole before its last rows are read, so it is
// read whole, up to a bound (16 MiB; refused beyond), and written once all
// its patches are converted. The conversion record is a last header cell
// with no cell below it, as in other CSV tables (1.0.0's record column is
// read, and leaves when the table is converted again).
#pragma once

#include <memory>
#include <string_view>

#include "table_syntax.h"

namespace tarvik_convert {

// Whether the start of a file has this layout: a header naming a
// wavelength and a value column (and no wavelengths across) beside a patch
// column, then rows whose wavelength cells are wavelengths and whose value
// cells are numbers, the first two of one patch or of one wavelength.
bool LooksLikeLongTable(std::string_view start);

std::unique_ptr<FormatReader> ReadLongTable(LineReader &reader, OutputBuffer &out);

}  // namespace tarvik_convert
