// What the converter's HTML pages share: the head (no script, nothing
// fetched), the style with its print rules, the facts list and the figures
// in words, so that tarvik-convert's report and tarvik-compare's read alike.
#pragma once

#include <string>

namespace tarvik_convert {

// From <!DOCTYPE html> to the end of the style: the caller adds the title
// before it ends the head.
std::string PageHead(const std::string &title);

// The time in ISO 8601, UTC, to the second.
std::string UtcTime(long long seconds);

// A file in the header's facts list: its name, then its SHA-256 when known.
std::string FileFact(const std::string &name, const std::string &sha256);

// A ΔE in a table: four decimals; in a sentence: two.
std::string Figure(double value);
std::string Difference(double value);

// A tolerance or threshold as given: "1", "0.5", "2.25".
std::string LimitText(double value);

// An SVG document made to stand alone, for inline use in HTML.
std::string WithoutXmlDeclaration(std::string svg);

}  // namespace tarvik_convert
