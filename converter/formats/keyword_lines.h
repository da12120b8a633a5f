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

// `lineEnding` becomes the file's first line's ending when that is CRLF.
void NoteLineEnding(std::string_view line, std::string &lineEnding);

// Whether a data line is END_DATA, by the CGATS tokenizer's rules; cheap,
// since the reading thread asks it of every line.
bool IsEndData(std::string_view line);

}  // namespace tarvik_convert
