/*
 * Stateless helpers that quote strings, parse counts and recognise line endings and the end of
 * data, each from its arguments alone.
 */
#include "keyword_lines.h"

#include <charconv>

#include "text_case.h"

namespace tarvik_convert {

std::string CgatsString(const std::string &text) {
    std::string clean;
    // One apostrophe per replaced character, so a CR LF pair becomes two.
    for (char c : text) clean += (c == '"' || c == '\n' || c == '\r') ? '\'' : c;
    return "\"" + clean + "\"";
}

std::optional<long> CountValue(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so without the end check "24x" would
    // pass as 24.
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

void NoteLineEnding(std::string_view line, std::string &lineEnding) {
    const auto newline = line.find('\n');
    // Otherwise lineEnding keeps the caller's value.
    if (newline != std::string_view::npos && newline > 0 && line[newline - 1] == '\r') lineEnding = "\r\n";
}

bool IsEndData(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (!StartsWithIgnoringCase(line.substr(i), "END_DATA")) return false;
    // Past the keyword's 8 characters; what follows must end the word, so END_DATA_FORMAT doesn't
    // match.
    i += 8;
    return i == line.size() || line[i] == ' ' || line[i] == '\t' || line[i] == '\r' ||
           line[i] == '\n';
}

}  // namespace tarvik_convert
