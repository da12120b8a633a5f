#include "csv_text.h"

#include <algorithm>

#include "conversion_record.h"
#include "errors.h"
#include "sample_text.h"
#include "wavelength_bands.h"

namespace tarvik_convert {

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

namespace {

// How many tabs, commas and semicolons a line holds outside quotes.
struct DelimiterCounts {
    std::size_t tabs = 0, commas = 0, semicolons = 0;

    std::size_t Of(char delimiter) const {
        return delimiter == '\t' ? tabs : delimiter == ',' ? commas : semicolons;
    }
};

DelimiterCounts CountDelimiters(std::string_view line) {
    DelimiterCounts counts;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        counts.tabs += c == '\t';
        counts.commas += c == ',';
        counts.semicolons += c == ';';
    }
    return counts;
}

// The most used of the delimiters let through, a tab before a semicolon before a comma on ties.
char MostUsed(const DelimiterCounts &counts, bool tab, bool comma, bool semicolon) {
    const std::size_t tabs = tab ? counts.tabs : 0;
    const std::size_t commas = comma ? counts.commas : 0;
    const std::size_t semicolons = semicolon ? counts.semicolons : 0;
    if (tabs >= commas && tabs >= semicolons && tabs > 0) return '\t';
    if (semicolons > commas) return ';';
    return ',';
}

// Rows past the header that the delimiter's choice looks at.
constexpr int kConsistencyRows = 64;

// How many of the header's cells, split at `delimiter` outside quotes, name
// a wavelength.
std::size_t WavelengthCells(std::string_view header, char delimiter) {
    std::size_t count = 0, start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= header.size(); ++i) {
        const bool end = i == header.size() || header[i] == '\n' || header[i] == '\r';
        if (!end && header[i] == '"') quoted = !quoted;
        if (!end && (quoted || header[i] != delimiter)) continue;
        std::string_view cell = header.substr(start, i - start);
        if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = cell.substr(1, cell.size() - 2);
        count += WavelengthInName(cell).has_value();
        start = i + 1;
        if (end) break;
    }
    return count;
}

// Cells of `line` that hold more than blanks, split at `delimiter` outside quotes.
std::size_t FilledCells(std::string_view line, char delimiter) {
    std::size_t count = 0;
    bool quoted = false, filled = false;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        const bool end = i == line.size() || line[i] == '\n' || line[i] == '\r';
        if (!end && line[i] == '"') quoted = !quoted;
        if (!end && (quoted || line[i] != delimiter)) {
            filled = filled || (line[i] != ' ' && line[i] != '\t');
            continue;
        }
        count += filled;
        filled = false;
        if (end) break;
    }
    return count;
}

}  // namespace

char PickDelimiter(std::string_view line) {
    return MostUsed(CountDelimiters(line), true, true, true);
}

namespace {

// Cells a line is split into at most while its table is told.
constexpr std::size_t kScanCells = 4096;

}  // namespace

BlankColumnsScan ScanBlankColumns(std::string_view start) {
    BlankColumnsScan scan;
    std::size_t end = start.find('\n');
    const std::string_view header = start.substr(0, end == std::string_view::npos ? start.size() : end + 1);
    // Blanks that end the line separate nothing, tabs among them too.
    const std::size_t last = header.find_last_not_of(" \t\r\n");
    bool quoted = false;
    for (const char c : header.substr(0, last == std::string_view::npos ? 0 : last)) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '\t' || c == ',' || c == ';')) return scan;
    }
    static const std::string kName = "detection";
    std::vector<CellView> cells;
    int line = 0;
    for (std::size_t at = 0; at < start.size();) {
        end = start.find('\n', at);
        if (end == std::string_view::npos) {
            if (at > 0) break;  // a line the window may cut short
            end = start.size();
        } else {
            ++end;
        }
        const std::string_view text = start.substr(at, end - at);
        at = end;
        ++line;
        if (IsBlankLine(text)) continue;
        try {
            if (!SplitRecord(text, kBlankColumns, false, kName, 0, cells, kScanCells)) break;
        } catch (const DataError &) {
            return {};  // a broken quote: refused in its turn
        }
        if (line == 1) {
            if (cells.size() < 2) return scan;
            scan.headerSplits = true;
            scan.width = cells.size();
        } else if (cells.size() != scan.width) {
            scan.line = line;
            scan.cells = cells.size();
            return scan;
        }
    }
    return scan;
}

std::string BlankColumnsMismatch(const BlankColumnsScan &scan, int line) {
    return "the header splits at blanks into " + std::to_string(scan.width) + " columns but line " +
           std::to_string(line) + " into " + std::to_string(scan.cells) +
           (scan.cells > kScanCells ? " or more" : "") +
           ": a table aligned with blanks has one cell a column on every line (a value that "
           "holds blanks is quoted), else its fields are separated by tabs, commas or semicolons";
}

// `window` for detection without a quoted record cell ending its header:
// the rows have no cell below it, so aligned columns would seem ragged.
// The cell is read as a record by its grammar once the header splits.
std::string WithoutRecordCell(std::string_view window) {
    const std::size_t newline = window.find('\n');
    const std::string_view header = window.substr(0, newline);
    const std::string opening = std::string(" \"") + kRecordKeyword + " ";
    const std::size_t start = header.rfind(opening);
    if (start == std::string_view::npos) return std::string(window);
    const std::size_t close = header.find('"', start + opening.size());
    if (close == std::string_view::npos ||
        header.find_first_not_of(" \t\r", close + 1) != std::string_view::npos) {
        return std::string(window);
    }
    std::string text(window.substr(0, start));
    text += window.substr(close + 1);
    return text;
}

char PickTableDelimiter(std::string_view window) {
    const std::string text = WithoutRecordCell(window);
    const std::string_view start = text;
    const BlankColumnsScan scan = ScanBlankColumns(start);
    if (scan.headerSplits && scan.line == 0) return kBlankColumns;
    const std::size_t end = start.find('\n');
    const DelimiterCounts header =
        CountDelimiters(start.substr(0, end == std::string_view::npos ? start.size() : end + 1));
    const char most = MostUsed(header, true, true, true);
    // Names may hold another delimiter's bytes ("a;b;c" in a comma file), and
    // once a conversion drops fields they can outnumber the true delimiter's:
    // the delimiter that shows the bands wins, and else one that splits the
    // rows as it splits the header wins over one that does not.
    const std::string_view headerLine = start.substr(0, end == std::string_view::npos ? start.size() : end);
    char banded = most;
    std::size_t bands = WavelengthCells(headerLine, most);
    for (const char other : {'\t', ',', ';'}) {
        if (other == most || header.Of(other) == 0) continue;
        const std::size_t found = WavelengthCells(headerLine, other);
        if (found > bands) {
            banded = other;
            bands = found;
        }
    }
    if (banded != most) return banded;
    if (end == std::string_view::npos) return most;
    bool same[3] = {header.tabs > 0, header.commas > 0, header.semicolons > 0};
    static constexpr char kCandidates[3] = {'\t', ',', ';'};
    std::size_t at = end + 1;
    for (int rows = 0; rows < kConsistencyRows; ++rows) {
        const std::size_t next = start.find('\n', at);
        if (next == std::string_view::npos) break;  // a line the window cut
        const std::string_view line = start.substr(at, next + 1 - at);
        at = next + 1;
        if (IsBlankLine(line) || IsCommentLine(line)) continue;
        const DelimiterCounts row = CountDelimiters(line);
        for (int i = 0; i < 3; ++i) same[i] = same[i] && row.Of(kCandidates[i]) == header.Of(kCandidates[i]);
    }
    const bool mostSplitsSame = same[most == '\t' ? 0 : most == ',' ? 1 : 2];
    if (mostSplitsSame || !(same[0] || same[1] || same[2])) return most;
    return MostUsed(header, same[0], same[1], same[2]);
}

bool IsBlankLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return true;  // the last line, blanks only
    // A carriage return is passed over only before a newline; alone it counts as content, so the
    // line is not blank.
    if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
    return line[i] == '\n';
}

bool IsCommentLine(std::string_view line) {
    return line.size() >= 1 && line[0] == '#' &&
           (line.size() == 1 || (line[1] != ',' && line[1] != ';' && line[1] != '\t'));
}

// Added to the line a record starts on, this gives the line of byte `at`; `at` may not exceed the
// size of `text`.
int LinesBefore(std::string_view text, std::size_t at) {
    return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at),
                                       '\n'));
}

namespace {

// The unquoted cell at `at` read as a number while it is passed: where the
// cell ends, or npos when it is not a plain number that ends where the
// cell does (it is then scanned and read as any other cell).
// `places`, unless null, gets the cell's decimals (ValueReading::places).
std::size_t ReadNumberCell(std::string_view text, std::size_t at, char delimiter, double &value,
                           signed char *places) {
    const char *end;
    if (places != nullptr) {
        int decimals;
        end = ReadSampleAt(text.data() + at, text.data() + text.size(), value, decimals);
        *places = static_cast<signed char>(decimals);
    } else {
        end = ReadSampleAt(text.data() + at, text.data() + text.size(), value);
    }
    if (end == nullptr) return std::string_view::npos;
    const auto i = static_cast<std::size_t>(end - text.data());
    if (i == text.size() || text[i] == delimiter || text[i] == '\n' ||
        (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
        return i;
    }
    return std::string_view::npos;
}

}  // namespace

bool NumbersHold(char delimiter) {
    // Blank columns are split apart from the reading (their cells hold padding).
    return delimiter == kBlankColumns || (delimiter >= '0' && delimiter <= '9') ||
           std::string_view(".eE+-").find(delimiter) != std::string_view::npos;
}

namespace {

bool IsLineEnd(std::string_view text, std::size_t i) {
    return i == text.size() || text[i] == '\n' ||
           (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
}

// The quoted field whose opening quote is at `open`: its text into `cell`
// and the index just past its closing quote, or npos when `text` ends first
// and more may come (a record cut by the chunk's end).
std::size_t ReadQuotedField(std::string_view text, std::size_t open, bool atEnd, const std::string &name,
                            int line, CellView &cell) {
    cell.quoted = true;
    std::size_t i = open + 1;
    for (;;) {
        if (i >= text.size()) {
            if (!atEnd) return std::string_view::npos;
            throw DataError(ErrorPlace{name, line + LinesBefore(text, open)},
                            "a quoted field is never closed: the file is truncated or a quote is "
                            "missing");
        }
        if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
                cell.escaped = true;
                i += 2;
                continue;
            }
            break;
        }
        ++i;
    }
    cell.text = text.substr(open + 1, i - open - 1);
    return i + 1;
}

// SplitRecord for kBlankColumns: tokens between runs of blanks, a quoted one
// as in CSV. A cell's padding is in its extent (offset, length), never in
// its text.
bool SplitBlankColumns(std::string_view text, bool atEnd, const std::string &name, int line,
                       std::vector<CellView> &cells, std::size_t maxCells) {
    cells.clear();
    std::size_t at = 0;
    for (;;) {
        CellView cell;
        cell.offset = at;
        std::size_t i = at;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i < text.size() && text[i] == '"') {
            i = ReadQuotedField(text, i, atEnd, name, line, cell);
            if (i == std::string_view::npos) return false;
            if (!IsLineEnd(text, i) && text[i] != ' ' && text[i] != '\t') {
                throw DataError(ErrorPlace{name, line + LinesBefore(text, i)},
                                "text after the closing quote of a field");
            }
            cell.length = i - at;
        } else {
            const std::size_t start = i;
            while (!IsLineEnd(text, i) && text[i] != ' ' && text[i] != '\t') ++i;
            cell.text = text.substr(start, i - start);
            cell.length = i - at;
        }
        cells.push_back(cell);
        // The run of blanks after it: a separator, or the end of the line's cells.
        std::size_t next = i;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
        if (IsLineEnd(text, next) || cells.size() > maxCells) return true;
        // The next cell keeps the spaces after the run's first byte and its last tab.
        std::size_t start = i + 1;
        for (std::size_t k = i; k < next; ++k) {
            if (text[k] == '\t') start = k + 1;
        }
        at = start;
    }
}

}  // namespace

bool SplitRecord(std::string_view text, char delimiter, bool atEnd, const std::string &name,
                 int line, std::vector<CellView> &cells,
                 std::size_t maxCells, const ValueReading *reading) {
    if (delimiter == kBlankColumns) return SplitBlankColumns(text, atEnd, name, line, cells, maxCells);
    cells.clear();
    std::size_t at = 0;
    for (;;) {
        CellView cell;
        cell.offset = at;
        std::size_t i = at;
        const int band = reading != nullptr ? reading->BandOf(cells.size()) : -1;
        std::size_t valueEnd = std::string_view::npos;
        if (band >= 0) {
            const auto b = static_cast<std::size_t>(band);
            valueEnd = ReadNumberCell(text, at, delimiter, reading->values[b],
                                      reading->places.empty() ? nullptr : &reading->places[b]);
            reading->read[b] = valueEnd != std::string_view::npos;
        }
        if (valueEnd != std::string_view::npos) {
            i = valueEnd;
            cell.text = text.substr(at, i - at);
        } else {
            while (i < text.size() && text[i] == ' ') ++i;
            if (i < text.size() && text[i] == '"') {
                i = ReadQuotedField(text, i, atEnd, name, line, cell);
                if (i == std::string_view::npos) return false;
                while (i < text.size() && text[i] == ' ') ++i;
                if (i < text.size() && text[i] != delimiter && text[i] != '\r' &&
                    text[i] != '\n') {
                    throw DataError(ErrorPlace{name, line + LinesBefore(text, i)},
                                    "text after the closing quote of a field");
                }
            } else {
                while (i < text.size() && text[i] != delimiter && text[i] != '\n' &&
                       !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                    ++i;
                }
                cell.text = text.substr(at, i - at);
                // A stray carriage return is no part of the value: a rewritten value keeps it.
                if (!cell.text.empty() && cell.text.back() == '\r') cell.text.remove_suffix(1);
            }
        }
        cell.length = cell.quoted ? i - at : cell.text.size();
        cells.push_back(cell);
        at = i;
        if (at < text.size() && text[at] == delimiter && cells.size() <= maxCells) {
            ++at;
            continue;
        }
        return true;
    }
}

bool RecordScan::Complete(std::string_view text) {
    while (at_ < text.size()) {
        const char c = text[at_];
        if (quoted_) {
            if (c == '"') {
                // Whether it is doubled needs the byte after it; a view
                // ends on a quote only at the end of the input.
                if (at_ + 1 >= text.size()) return false;
                if (text[at_ + 1] == '"') {
                    at_ += 2;
                    continue;
                }
                quoted_ = false;
                fieldStart_ = false;
            }
            ++at_;
            continue;
        }
        if (fieldStart_ && c == '"') {
            quoted_ = true;
            ++at_;
            continue;
        }
        if (c == '\n') return true;
        if (!(fieldStart_ && c == ' ')) {
            fieldStart_ = c == delimiter_ || (delimiter_ == kBlankColumns && c == '\t');
        }
        ++at_;
    }
    return !quoted_;
}


// Takes CRLF, a lone CR, a lone LF or nothing: for a,b with CRLF, `end` 3 gives 5.
std::size_t PastLineEnding(std::string_view text, std::size_t end) {
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    return end;
}

std::string_view ReadRecord(LineReader &reader, char delimiter, std::vector<CellView> &record) {
    RecordScan scan(delimiter);
    while (!scan.Complete(reader.Current()) && !reader.AtEnd()) reader.ExtendLine();
    const std::string_view line = reader.Current();
    SplitRecord(line, delimiter, true, reader.Name(), reader.Line(), record, kMaxFields);
    return line;
}

// The field a"b becomes "a""b", while 1,5 is quoted in a comma table but left bare in a tab one.
std::string CsvField(const std::string &text, char delimiter) {
    const bool needsQuotes =
        text.find_first_of(std::string("\"\r\n") + delimiter) != std::string::npos ||
        (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!needsQuotes) return text;
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::size_t PreambleLines(std::string_view start) {
    // A header names at least this many wavelengths; a few lines of a key
    // and a value are all an instrument writes above it.
    constexpr std::size_t kHeaderBands = 3;
    constexpr std::size_t kMostLines = 32;
    std::size_t at = 0;
    for (std::size_t lines = 0; lines < kMostLines && at < start.size(); ++lines) {
        std::size_t next = start.find('\n', at);
        if (next == std::string_view::npos) return 0;  // a line the window cut
        const std::string_view line = start.substr(at, next + 1 - at);
        at = next + 1;
        if (IsBlankLine(line) || IsCommentLine(line)) continue;
        std::size_t bands = 0;
        for (char delimiter : {',', ';', '\t'}) bands = std::max(bands, WavelengthCells(line, delimiter));
        if (bands >= kHeaderBands) return lines;
        for (char delimiter : {',', ';', '\t'}) {
            if (FilledCells(line, delimiter) > 2) return 0;
        }
    }
    return 0;
}

namespace {

constexpr std::size_t kDelimiterWindow = std::size_t{1} << 20;

}  // namespace

std::string_view HeaderWindow(LineReader &reader) {
    std::string_view after;
    try {
        after = reader.Peek(kDelimiterWindow);
    } catch (const DataError &) {
        // A binary byte ahead: refused when its line is read.
    }
    const std::string_view header = reader.Current();
    if (after.data() != header.data() + header.size()) return header;
    return std::string_view(header.data(), header.size() + after.size());
}

}  // namespace tarvik_convert
