// Finding a table's decimal mark in its first data rows.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decimal_mark.h"
#include "table_syntax.h"

namespace tarvik_convert {

// The bytes of data a table's decimal mark is found in: its first rows.
inline constexpr std::size_t kDecimalMarkWindow = std::size_t{1} << 20;

// Sets `mark` from the first spectral value in `window` (whole lines of a
// table's data from line `line`, split by `syntax`) that has a decimal
// mark: whole numbers decide nothing. Stops at a line that does not split
// into `width` cells (the data's end, or a fault refused in its turn).
// `spectral`: the fields that hold spectral values.
void FindDecimalMark(DecimalMark &mark, std::string_view window, int line, const RecordSyntax &syntax,
                     const std::vector<std::string> &fields, std::span<const int> spectral);

}  // namespace tarvik_convert
