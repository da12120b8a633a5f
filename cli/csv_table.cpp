/*
 * Turns the bytes of a delimited text file into a header and rows whose cells hold both their
 * decoded text and their place in the input. ReadCsv settles the delimiter, notes the line
 * endings, then drives one CsvScanner from front to back: blank lines are skipped, the first
 * record becomes the header, and a later record of another width ends the reading with a
 * DataError. The scanner carries its offset and line number from call to call, so records can only
 * be taken in file order. CsvField goes the other way, from a value to the text of a field.
 */
#include "csv_table.h"

#include <algorithm>
#include <cctype>

#include "errors.h"

namespace tarvik_convert {
namespace {

// Names a column that identifies patches, compared without case.
constexpr const char *kPatchIdNames[] = {"sample_id",  "sampleid", "sample id", "sample_name",
                                         "samplename", "patch_id", "patchid",   "patch",
                                         "id",         "name",     "sample"};

std::string Lowercase(std::string text) {
    // The cast matters: tolower is undefined for the negative values that bytes above 127 have
    // where char is signed.
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string &text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Counts separators outside quotes, up to the first newline outside quotes. Tab wins a tie, then
// comma: "a,b;c" has one comma and one semicolon and gives comma, while "id;x;y" gives semicolon.
// With no separator, as in a table of one column, the answer is comma.
char PickDelimiter(const std::string &bytes, std::size_t start) {
    std::size_t tabs = 0, commas = 0, semicolons = 0;
    bool quoted = false;
    for (std::size_t i = start; i < bytes.size() && (quoted || bytes[i] != '\n'); ++i) {
        const char c = bytes[i];
        // A doubled quote inside a quoted field flips this twice, which leaves the state as it
        // was.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        tabs += c == '\t';
        commas += c == ',';
        semicolons += c == ';';
    }
    if (tabs >= commas && tabs >= semicolons && tabs > 0) return '\t';
    if (semicolons > commas) return ';';
    return ',';
}

// Holds references to the input's bytes and name, so the InputText must outlive the scanner.
class CsvScanner {
public:
    CsvScanner(const InputText &input, char delimiter)
        : bytes_(input.bytes), name_(input.name), delimiter_(delimiter), at_(input.bodyStart) {}

    bool AtEnd() const { return at_ >= bytes_.size(); }

    // Skips lines holding nothing but blanks; they are kept in the output as they are.
    void SkipBlankLines() {
        for (;;) {
            std::size_t i = at_;
            while (i < bytes_.size() && (bytes_[i] == ' ' || bytes_[i] == '\t')) ++i;
            if (i < bytes_.size() && bytes_[i] == '\r' && i + 1 < bytes_.size() &&
                bytes_[i + 1] == '\n') {
                ++i;
            }
            if (i < bytes_.size() && bytes_[i] == '\n') {
                at_ = i + 1;
                ++line_;
            } else if (i >= bytes_.size()) {
                // Blanks after the last newline are stepped over too, so that AtEnd turns true and
                // they do not become a row of their own.
                at_ = i;
                return;
            } else {
                return;
            }
        }
    }

    // Yields at least one cell, even at the end of the input: an empty file has a header of one
    // empty field.
    Row NextRecord() {
        Row row;
        row.line = line_;
        for (;;) {
            row.cells.push_back(NextField());
            if (at_ < bytes_.size() && bytes_[at_] == delimiter_) {
                // A delimiter promises another field, so "a,b," has three cells, the last one
                // empty.
                ++at_;
                continue;
            }
            row.endOffset = at_;
            if (at_ < bytes_.size() && bytes_[at_] == '\r') ++at_;
            if (at_ < bytes_.size() && bytes_[at_] == '\n') {
                ++at_;
                ++line_;
            }
            return row;
        }
    }

    std::string Where(int line) const { return name_ + ":" + std::to_string(line); }

private:
    // Offset and length span the raw bytes, including quotes and the spaces around them, while
    // text is the decoded value. A space, "a""b" and another space make a length of 8 with the
    // text a"b.
    Cell NextField() {
        Cell cell;
        cell.offset = at_;
        std::size_t i = at_;
        while (i < bytes_.size() && bytes_[i] == ' ') ++i;
        if (i < bytes_.size() && bytes_[i] == '"') {
            // Newlines inside the quotes advance line_, so the line of the opening quote is kept
            // for the error message.
            const int openedOn = line_;
            ++i;
            for (;;) {
                if (i >= bytes_.size()) {
                    throw DataError(Where(openedOn),
                                    "a quoted field is never closed: the file is truncated or a "
                                    "quote is missing");
                }
                const char c = bytes_[i++];
                if (c == '"') {
                    if (i < bytes_.size() && bytes_[i] == '"') {
                        cell.text += '"';
                        ++i;
                        continue;
                    }
                    break;
                }
                if (c == '\n') ++line_;
                cell.text += c;
            }
            while (i < bytes_.size() && bytes_[i] == ' ') ++i;
            if (i < bytes_.size() && bytes_[i] != delimiter_ && bytes_[i] != '\r' &&
                bytes_[i] != '\n') {
                throw DataError(Where(line_), "text after the closing quote of a field");
            }
        } else {
            while (i < bytes_.size() && bytes_[i] != delimiter_ && bytes_[i] != '\n' &&
                   !(bytes_[i] == '\r' && i + 1 < bytes_.size() && bytes_[i + 1] == '\n')) {
                ++i;
            }
            cell.text = bytes_.substr(at_, i - at_);
            // A carriage return as the very last byte of the input is not followed by a newline,
            // so the loop above takes it in. It is dropped from the text but still counted in the
            // length.
            if (!cell.text.empty() && cell.text.back() == '\r') cell.text.pop_back();
        }
        cell.length = i - at_;
        at_ = i;
        return cell;
    }

    const std::string &bytes_;
    const std::string &name_;
    const char delimiter_;
    std::size_t at_;
    int line_ = 1;
};

}  // namespace

std::string CsvField(const std::string &text, char delimiter) {
    // Spaces at either end are quoted as well. The empty test comes first because front and back
    // are undefined on an empty string.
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

CsvTable ReadCsv(const InputText &input, char delimiter) {
    CsvTable csv;
    csv.delimiter = delimiter != 0 ? delimiter : PickDelimiter(input.bytes, input.bodyStart);
    const auto firstNewline = input.bytes.find('\n', input.bodyStart);
    // Without the test against 0, an input that begins with a newline would wrap the index below
    // around.
    if (firstNewline != std::string::npos && firstNewline > 0 &&
        input.bytes[firstNewline - 1] == '\r') {
        csv.lineEnding = "\r\n";
    }
    csv.lastLineEnded = !input.bytes.empty() && input.bytes.back() == '\n';

    CsvScanner scanner(input, csv.delimiter);
    scanner.SkipBlankLines();
    csv.header = scanner.NextRecord();
    for (const Cell &cell : csv.header.cells) csv.table.fieldNames.push_back(Trim(cell.text));
    const std::size_t width = csv.header.cells.size();

    for (;;) {
        scanner.SkipBlankLines();
        if (scanner.AtEnd()) break;
        Row row = scanner.NextRecord();
        if (row.cells.size() != width) {
            // Counts data rows from 1, without the header and blank lines, so it differs from the
            // line number that Where reports.
            const std::size_t row_number = csv.table.rows.size() + 1;
            std::string what = "data row " + std::to_string(row_number) + " has " +
                               std::to_string(row.cells.size()) + " fields but the header has " +
                               std::to_string(width);
            what += row.cells.size() < width
                        ? ": a value is missing or the row is cut short (is the file truncated?)"
                        : ": a value too many (or a delimiter inside an unquoted value)";
            throw DataError(scanner.Where(row.line), what);
        }
        csv.table.rows.push_back(std::move(row));
    }

    // The names are the outer loop, so their order in the list decides, not the order of the
    // columns: with columns "name" and "sample_id", the latter is chosen. With no match
    // patchIdField keeps its default.
    for (const char *idName : kPatchIdNames) {
        const auto found =
            std::find_if(csv.table.fieldNames.begin(), csv.table.fieldNames.end(),
                         [&](const std::string &name) { return Lowercase(name) == idName; });
        if (found != csv.table.fieldNames.end()) {
            csv.table.patchIdField = static_cast<int>(found - csv.table.fieldNames.begin());
            break;
        }
    }
    return csv;
}

}  // namespace tarvik_convert
