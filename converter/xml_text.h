// Text inside the converter's SVG and HTML pictures.
#pragma once

#include <string>
#include <string_view>

namespace tarvik_convert {

// `text` as XML character data or an attribute's value: markup escaped, and
// anything that is no valid UTF-8 (or no XML character) as U+FFFD, so that a
// patch name of any bytes leaves the picture well formed.
std::string XmlText(std::string_view text);

}  // namespace tarvik_convert
