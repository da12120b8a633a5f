#include "decimal_mark_scan.h"

#include <vector>

namespace tarvik_convert {

void FindDecimalMark(DecimalMark &mark, std::string_view window, int line, const RecordSyntax &syntax,
                     const std::vector<std::string> &fields, std::span<const int> spectral) {
    const std::size_t width = fields.size();
    // The window's last line may be cut short: only lines that end are read.
    const std::size_t end = window.rfind('\n');
    if (end == std::string_view::npos) return;
    window = window.substr(0, end + 1);
    std::vector<CellView> cells;
    for (std::size_t at = 0; at < window.size();) {
        int lines = 0;
        std::size_t length = 0;
        try {
            length = syntax.Split(window.substr(at), line, width, cells, lines);
        } catch (...) {
            return;  // a broken record (or one the window cuts): refused in its turn
        }
        if (length == 0) return;
        at += length;
        if (!cells.empty() && cells.size() != width) return;
        for (const int spectralField : spectral) {
            if (cells.empty()) break;
            const auto field = static_cast<std::size_t>(spectralField);
            const std::string text = CellText(cells[field]);
            const char shown = MarkOf(text);
            if (shown == 0 || (shown == ',' && !mark.commaReadable)) continue;
            mark.mark = shown;
            mark.seen = "line " + std::to_string(line) + ", field '" + fields[field] + "': '" + text + "'";
            return;
        }
        line += lines;
    }
}

}  // namespace tarvik_convert
