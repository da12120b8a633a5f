#include "csv_format.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <optional>
#include <vector>

#include "conversion.h"
#include "errors.h"
#include "row_converter.h"

namespace tarvik_convert {
namespace {

// Names a column that identifies patches, compared without case.
constexpr const char *kPatchIdNames[] = {"sample_id",  "sampleid", "sample id", "sample_name",
                                         "samplename", "patch_id", "patchid",   "patch",
                                         "id",         "name",     "sample"};

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

char PickDelimiter(std::string_view line) {
    std::size_t tabs = 0, commas = 0, semicolons = 0;
    bool quoted = false;
    for (const char c : line) {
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

bool IsBlankLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return true;  // the last line, blanks only
    if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
    return line[i] == '\n';
}

int LinesBefore(std::string_view text, std::size_t at) {
    return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at),
                                       '\n'));
}

// Splits `text` into fields. False when a quoted field runs past the end of
// the view, which then needs the next line. Stops after `maxCells` + 1
// fields: a row with more is refused, and a line of nothing but delimiters
// must not take memory many times its length.
bool SplitRecord(std::string_view text, char delimiter, bool atEnd, const std::string &name,
                 int line, std::vector<CellView> &cells,
                 std::size_t maxCells = std::string_view::npos) {
    cells.clear();
    std::size_t at = 0;
    for (;;) {
        CellView cell;
        cell.offset = at;
        std::size_t i = at;
        while (i < text.size() && text[i] == ' ') ++i;
        if (i < text.size() && text[i] == '"') {
            const std::size_t open = i++;
            cell.quoted = true;
            const std::size_t start = i;
            for (;;) {
                if (i >= text.size()) {
                    if (!atEnd) return false;
                    throw DataError(name + ":" + std::to_string(line + LinesBefore(text, open)),
                                    "a quoted field is never closed: the file is truncated or a "
                                    "quote is missing");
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
            cell.text = text.substr(start, i - start);
            ++i;
            while (i < text.size() && text[i] == ' ') ++i;
            if (i < text.size() && text[i] != delimiter && text[i] != '\r' && text[i] != '\n') {
                throw DataError(name + ":" + std::to_string(line + LinesBefore(text, i)),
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

// Whether a view holds a whole record, by the quoting rules SplitRecord
// follows; never throws, so that a broken record is reported in its turn.
// The view grows a line at a time while it does not: the scan goes on
// where it stopped, so a record of many lines is read in linear time.
class RecordScan {
public:
    explicit RecordScan(char delimiter) : delimiter_(delimiter) {}

    // `text` is the view so far: the one scanned before and more after it.
    bool Complete(std::string_view text) {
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
            if (!(fieldStart_ && c == ' ')) fieldStart_ = c == delimiter_;
            ++at_;
        }
        return !quoted_;
    }

private:
    char delimiter_;
    std::size_t at_ = 0;
    bool quoted_ = false;
    bool fieldStart_ = true;
};

// Where the record whose fields end at `end` ends in `text`, line ending included.
std::size_t PastLineEnding(std::string_view text, std::size_t end) {
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    return end;
}

// The next record from the reader, over as many lines as its quotes need.
// `skip` bytes at its start (a byte order mark) are no part of it.
std::string_view ReadRecord(LineReader &reader, char delimiter, std::vector<CellView> &record,
                            std::size_t skip = 0) {
    RecordScan scan(delimiter);
    while (!scan.Complete(reader.Current().substr(skip)) && !reader.AtEnd()) reader.ExtendLine();
    const std::string_view line = reader.Current().substr(skip);
    SplitRecord(line, delimiter, true, reader.Name(), reader.Line(), record, kMaxFields);
    return line;
}

// `text` as a field of a table with this delimiter, quoted when it has to be.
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

class CsvRecords final : public RecordSyntax {
public:
    CsvRecords(const std::string &name, char delimiter) : name_(name), delimiter_(delimiter) {}

    // The conversion record, and the field that already holds one (-1: none).
    void Record(std::string note, int field) {
        note_ = std::move(note);
        field_ = field;
        newColumn_ = std::string(1, delimiter_) + CsvField(note_, delimiter_);
    }

    std::size_t Split(std::string_view text, int line, std::size_t width,
                      std::vector<CellView> &cells, int &lines) const override {
        const std::size_t newline = text.find('\n');
        const std::size_t lineLength = newline == std::string_view::npos ? text.size() : newline + 1;
        if (IsBlankLine(text.substr(0, lineLength))) {
            cells.clear();
            lines = 1;
            return lineLength;
        }
        if (!SplitRecord(text, delimiter_, true, name_, line, cells, width)) {
            throw std::logic_error("a chunk ends inside a record");
        }
        const std::size_t length = PastLineEnding(text, FieldsEnd(cells));
        lines = LinesBefore(text, length);
        return length;
    }

    DataError WrongWidth(long row, std::size_t count, std::size_t width, int line,
                         bool) const override {
        // Splitting stopped at the first field too many.
        std::string what = "data row " + std::to_string(row) + " has " +
                           (count < width ? std::to_string(count) : "more than " + std::to_string(width)) +
                           " fields but the header has " + std::to_string(width);
        what += count < width
                    ? ": a value is missing or the row is cut short (is the file truncated?)"
                    : ": a value too many (or a delimiter inside an unquoted value)";
        return DataError(name_ + ":" + std::to_string(line), what);
    }

    void Write(std::string_view record, std::span<const CellView> cells, TableConverter &table,
               std::string &scratch, std::string &out) const override {
        if (field_ >= 0) {
            const std::string earlier = CellText(cells[static_cast<std::size_t>(field_)]);
            scratch = CsvField(earlier.empty() ? note_ : earlier + "; " + note_, delimiter_);
            table.AddEdit(field_, scratch);
        }
        const std::size_t end = FieldsEnd(cells);
        table.WriteRow(record.substr(0, end), cells, out);
        if (field_ < 0) out.append(newColumn_);
        out.append(record.substr(end));
    }

private:
    // Where the last field ends, before the line ending.
    static std::size_t FieldsEnd(std::span<const CellView> cells) {
        return cells.back().offset + cells.back().length;
    }

    const std::string &name_;
    char delimiter_;
    std::string note_, newColumn_;
    int field_ = -1;
};

class CsvReader final : public FormatReader {
public:
    CsvReader(LineReader &reader, OutputBuffer &out, char delimiter)
        : reader_(reader), out_(out), name_(reader.Name()), delimiter_(delimiter) {}

    bool NextTable(TableStart &table, bool) override {
        if (started_) return false;
        started_ = true;
        std::string_view line = reader_.NextLine();
        if (line.substr(0, 3) == "\xEF\xBB\xBF") {
            out_.Append(line.substr(0, 3));
            line.remove_prefix(3);
        }
        while (!line.empty() && IsBlankLine(line)) {
            out_.Append(line);
            line = reader_.NextLine();
        }
        if (line.empty()) throw DataError(name_, "the file is empty");

        if (delimiter_ == 0) delimiter_ = PickDelimiter(line.substr(0, line.find('\n')));
        header_ = ReadRecord(reader_, delimiter_, headerCells_,
                             reader_.Current().size() - line.size());
        if (headerCells_.size() > kMaxFields) {
            throw DataError(name_ + ":" + std::to_string(reader_.Line()),
                            "the header has more than " + std::to_string(kMaxFields) + " fields");
        }
        for (const CellView &cell : headerCells_) table.fields.push_back(Trim(CellText(cell)));
        for (std::size_t f = 0; f < table.fields.size(); ++f) {
            if (table.fields[f] == kRecordKeyword) recordField_ = static_cast<int>(f);
        }
        table.where = name_;
        table.recordPerRow = true;
        table.recordField = recordField_;
        table.patchIdNames = kPatchIdNames;
        table.withoutBands = "no spectral fields: no field name carries a wavelength (such as "
                             "380, 380nm or nm380)";
        table.last = true;
        records_.emplace(name_, delimiter_);
        return true;
    }

    void WriteHeader(const std::optional<std::string> &record) override {
        records_->Record(record.value_or(std::string()), recordField_);
        const std::size_t end = headerCells_.back().offset + headerCells_.back().length;
        out_.Append(header_.substr(0, end));
        if (recordField_ < 0) out_.Append(std::string(1, delimiter_) + kRecordKeyword);
        out_.Append(header_.substr(end));
    }

    const RecordSyntax &Records() const override { return *records_; }

    std::string_view NextData(bool &record) override {
        std::string_view line = reader_.NextLine();
        if (line.empty()) return line;
        record = !IsBlankLine(line);
        // Most records are one line; a quote may make one longer.
        if (record && line.find('"') != std::string_view::npos) {
            RecordScan scan(delimiter_);
            while (!scan.Complete(line) && !reader_.AtEnd()) line = reader_.ExtendLine();
            line = reader_.Current();
        }
        return line;
    }

    void EndData(long, bool) override {}

private:
    LineReader &reader_;
    OutputBuffer &out_;
    const std::string &name_;
    char delimiter_;
    std::vector<CellView> headerCells_;
    std::string_view header_;  // the header record's text, until the data is read
    int recordField_ = -1;
    std::optional<CsvRecords> records_;
    bool started_ = false;
};

}  // namespace

std::unique_ptr<FormatReader> ReadCsv(LineReader &reader, OutputBuffer &out, char delimiter) {
    return std::make_unique<CsvReader>(reader, out, delimiter);
}

}  // namespace tarvik_convert
