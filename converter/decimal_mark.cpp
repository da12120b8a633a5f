/*
 * Reads numbers under a table's decimal mark and words the refusal when one does not fit. A comma
 * text is rewritten with a point and then goes through ParseSampleValue like any other, so both
 * marks share one number grammar. MarkOf finds a text's mark by trying these parses, and
 * MarkedSampleProblem builds on it to tell a wrong mark from other bad text.
 */
#include "decimal_mark.h"

#include "sample_text.h"

namespace tarvik_convert {

char MarkOf(std::string_view text) {
    // Only a number's own mark counts: "12.03.2024" or "n/a" shows none.
    const auto value = ParseMarkedSample(text, '.');
    if (value) return text.find('.') != std::string_view::npos ? '.' : 0;
    // A text with both marks, such as "1.234,5", gives 0 here, since the comma parse refuses any
    // point.
    if (text.find(',') != std::string_view::npos && ParseMarkedSample(text, ',')) return ',';
    return 0;
}

std::optional<double> ParseMarkedSample(std::string_view text, char mark) {
    if (mark == '.') return ParseSampleValue(text);
    // The point's text, the comma the one byte changed: the same digits,
    // so the same binary64. A text that holds a point mixes the marks.
    char buffer[64];
    // Declared outside the branch because `pointed` may refer to its storage until the return;
    // only texts over 64 bytes allocate.
    std::string longer;
    char *pointed = buffer;
    if (text.size() > sizeof buffer) {
        longer.resize(text.size());
        pointed = longer.data();
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') return std::nullopt;
        pointed[i] = c == mark ? '.' : c;
    }
    return ParseSampleValue(std::string_view(pointed, text.size()));
}

std::string MarkedSampleProblem(std::string_view text, const DecimalMark &mark) {
    std::string_view number = text;
    while (!number.empty() && (number.front() == ' ' || number.front() == '\t')) number.remove_prefix(1);
    while (!number.empty() && (number.back() == ' ' || number.back() == '\t')) number.remove_suffix(1);
    const char shown = MarkOf(number);
    std::string quoted(1, '\'');
    quoted.append(number).append(1, '\'');
    if (shown == ',' && !mark.commaReadable) {
        return quoted +
               " is not a number: a decimal comma is read only in files whose fields are separated "
               "by semicolons, tabs or blanks (and in CGATS), never where commas separate them";
    }
    // A comma that gets here is readable in this layout, so the fault is only that it differs from
    // the table's mark.
    if (shown != 0 && shown != mark.mark) {
        const char *has = shown == ',' ? "a decimal comma" : "a decimal point";
        if (mark.seen.empty()) {
            return quoted + " has " + has +
                   ", but the table's first rows hold whole numbers only, so its values are read "
                   "with a point: a table uses one decimal mark throughout";
        }
        return quoted + " has " + has + ", but the table writes its decimals with a " +
               (mark.Comma() ? "comma" : "point") + " (" + mark.seen +
               "): a table uses one decimal mark throughout";
    }
    return SampleProblem(text, mark.mark);
}

}  // namespace tarvik_convert
