// The file formats the converter reads, and how the start of a file tells
// them apart. Adding one: its reader (a FormatReader, table_syntax.h) in a
// file pair of its own, a line in kFormats (formats.cpp) and its name in
// cli/option_table.toml.
#pragma once

#include <memory>

#include "byte_stream.h"
#include "facts.h"
#include "table_syntax.h"

namespace tarvik_convert {

struct OpenedFormat {
    InputFormat format;  // the one chosen: never kDetect
    std::unique_ptr<FormatReader> reader;
};

// The reader of the format `format` names, or (kDetect) the one the start
// of the input shows.
OpenedFormat OpenFormat(InputFormat format, LineReader &reader, OutputBuffer &out);

}  // namespace tarvik_convert
