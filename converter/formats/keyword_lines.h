// What the layouts of keyword lines (CGATS, target reference files) share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "byte_stream.h"

namespace tarvik_convert {

// `text` as a CGATS string value, which cannot hold its own quote or a line break.
std::string CgatsString(const std::string &text);

// A keyword's count (NUMBER_OF_SETS 24); nothing for other text.
std::optional<long> CountValue(std::string_view text);

// The file's first line without its byte order mark, which goes to `out`
// as it stands; `lineEnding` becomes the line's ending when that is CRLF.
std::string_view FirstLine(std::string_view line, OutputBuffer &out, std::string &lineEnding);

// Whether a data line is END_DATA, by the CGATS tokenizer's rules; cheap,
// since the reading thread asks it of every line.
bool IsEndData(std::string_view line);

}  // namespace tarvik_convert
