#include "report_writer.h"

#include "number_text.h"

namespace tarvik_convert {
// Quoted, its quotes doubled, when it holds what would break the row or
// blanks a reader would trim.
void ReportWriter::AddField(std::string_view text, std::string &rows) {
    const bool quote = text.find_first_of("\",\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) {
        rows.append(text);
        return;
    }
    rows += '"';
    for (const char c : text) {
        rows += c;
        if (c == '"') rows += '"';
    }
    rows += '"';
}

void ReportWriter::AddRow(const PatchDifference &d, std::string &rows) {
    // Sized by the values: a huge DE76 is written whole.
    constexpr NumberForm kFourDecimals{4};
    AddField(d.patch, rows);
    rows += ',' + std::to_string(d.row) + ',' + Format(d.de76, kFourDecimals) + ',' +
            Format(d.de2000, kFourDecimals) + '\n';
}

}  // namespace tarvik_convert
