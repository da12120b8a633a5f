#include "wavelength_rows_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion.h"
#include "conversion_record.h"
#include "option_words.h"
#include "csv_text.h"
#include "errors.h"
#include "row_converter.h"
#include "sample_text.h"
#include "text_case.h"
#include "wavelength_bands.h"

namespace tarvik_convert {
namespace {

// The whole file is held; real ones are a few hundred kilobytes. Every cell
// costs a few times its text again (its place, its converted value), so the
// bound is kept well below what the memory can take.
constexpr std::size_t kMaxHeldBytes = std::size_t{16} << 20;

// The patch records' id field, which PatchName and --patch read.
constexpr const char *kPatchIdNames[] = {"patch"};

// What the wavelength column's header may say, compared without case once
// blanks, brackets and the like are gone: "Wavelength (nm)" is "wavelengthnm".
constexpr std::string_view kWavelengthHeaders[] = {"",   "wavelength", "wavelengths", "wavelengthnm",
                                                   "nm", "lambda",     "lambdanm",    "wl"};

bool NamesWavelength(std::string_view cell) {
    std::string letters;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const auto byte = static_cast<unsigned char>(cell[i]);
        if (cell.substr(i, 2) == "\xCE\xBB") {  // λ, in UTF-8
            letters += "lambda";
            ++i;
        } else if (byte >= 0x80 || std::isalnum(byte)) {
            letters += static_cast<char>(std::tolower(byte));
        }
    }
    return std::find(std::begin(kWavelengthHeaders), std::end(kWavelengthHeaders), letters) !=
           std::end(kWavelengthHeaders);
}

ErrorPlace Where(const std::string &name, int line) { return {name, line}; }

// A cell's text as a place in the held file.
struct Span {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct FileRow {
    enum class Kind { kBlank, kBand, kRecord } kind = Kind::kBlank;
    std::size_t start = 0, end = 0;  // in the file, line ending included
    std::size_t firstCell = 0;       // into the cells, for a band row
    int line = 0;
};

// Between a patch record's cells: its values were read as numbers, which may
// carry blanks (a tab too) but never this.
constexpr char kCellSeparator = '\x1f';

// A patch record: its number, then its value in each band row.
class PatchRecords final : public RecordSyntax {
public:
    PatchRecords(const std::vector<std::string> &names, std::vector<std::string> &converted)
        : names_(names), converted_(converted) {}

    std::size_t Split(std::string_view text, int, std::size_t width, std::vector<CellView> &cells,
                      int &lines) const override {
        cells.clear();
        lines = 0;
        std::size_t at = 0;
        while (cells.size() <= width) {
            std::size_t end = at;
            while (end < text.size() && text[end] != kCellSeparator && text[end] != '\n') ++end;
            CellView cell;
            cell.offset = at;
            cell.length = end - at;
            cell.text = text.substr(at, end - at);
            cells.push_back(cell);
            at = end + 1;
            if (end == text.size() || text[end] == '\n') break;
        }
        cells.front().text = names_[Patch(text)];
        return std::min(at, text.size());
    }

    DataError WrongWidth(long row, std::size_t, std::size_t, int line, bool) const override {
        throw std::logic_error("patch record " + std::to_string(row) + " at line " +
                               std::to_string(line) + " does not match its own table");
    }

    // Keeps the converted values; the reader writes the file once all are in.
    // Each patch is its own element, so workers never share one.
    void Write(std::string_view record, std::span<const CellView> cells, TableConverter &table,
               std::string &scratch, std::string &) const override {
        scratch.clear();
        table.WriteRow(record, cells, scratch);
        const std::size_t values = scratch.find(kCellSeparator);
        converted_[Patch(record)].assign(scratch, values == std::string::npos ? scratch.size() : values + 1);
    }

    static std::size_t Patch(std::string_view record) {
        std::size_t patch = 0;
        std::from_chars(record.data(), record.data() + record.size(), patch);
        return patch;
    }

private:
    const std::vector<std::string> &names_;
    std::vector<std::string> &converted_;
};

class WavelengthRowsReader final : public FormatReader {
public:
    WavelengthRowsReader(LineReader &reader, OutputBuffer &out)
        : reader_(reader), out_(out), name_(reader.Name()), records_(names_, converted_) {}

    bool NextTable(TableStart &table, bool) override {
        if (started_) return false;
        started_ = true;
        Hold();
        Parse(table);
        return true;
    }

    void WriteHeader(const std::optional<std::string> &record) override {
        record_ = record.value_or(std::string());
    }

    void DropFields(const TableStart &, const BandLayout &layout) override {
        dropped_ = layout.droppedFields;
    }

    const RecordSyntax &Records() const override { return records_; }

    std::string_view NextData(bool &record) override {
        if (next_ == names_.size()) return {};
        record = true;
        const std::size_t patch = next_++;
        patchRecord_ = std::to_string(patch);
        for (const FileRow &row : rows_) {
            if (row.kind != FileRow::Kind::kBand) continue;
            const Span &cell = cells_[row.firstCell + patch];
            patchRecord_ += kCellSeparator;
            patchRecord_.append(file_.substr(cell.offset, cell.length));
        }
        patchRecord_ += '\n';
        return patchRecord_;
    }

    void EndData(long, bool) override {}

    void AfterData(bool skipped) override {
        // The check's pass writes no records, and its output goes nowhere.
        const auto unwritten = std::count_if(converted_.begin(), converted_.end(),
                                             [](const std::string &values) { return values.empty(); });
        if (skipped || unwritten == static_cast<std::ptrdiff_t>(converted_.size())) return;
        if (unwritten != 0) throw std::logic_error("a patch record was never written");
        std::vector<std::size_t> cursors(names_.size(), 0);
        WriteHeaderLine();
        int field = 0;
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const FileRow &row = rows_[r];
            const std::string_view text = file_.substr(row.start, row.end - row.start);
            switch (row.kind) {
                case FileRow::Kind::kBlank:
                    out_.Append(text);
                    break;
                case FileRow::Kind::kRecord:
                    break;  // 1.0.0's record row: the header's cell holds the record now
                case FileRow::Kind::kBand:
                    if (!std::binary_search(dropped_.begin(), dropped_.end(), ++field)) {
                        WriteBandRow(row, cursors);
                    }
                    break;
            }
        }
    }

private:
    // The file whole, where the reader keeps it; nothing more is read after.
    void Hold() {
        const std::size_t limit = std::min(reader_.MaxLineBytes(), kMaxHeldBytes);
        file_ = reader_.Peek(limit + 1);
        if (file_.size() > limit) {
            throw DataError(name_, "a file with a wavelength a row is read whole before it is "
                                   "written, and this one is larger than the limit of " +
                                       LimitText(limit));
        }
        if (file_.size() > UINT32_MAX) throw std::logic_error("held file too large");
    }

    void Parse(TableStart &table) {
        std::size_t at = 0;
        int line = 1;
        // Blank and comment lines before the header are copied with it.
        while (at < file_.size()) {
            const std::size_t end = LineEnd(at);
            const std::string_view text = file_.substr(at, end - at);
            if (!IsBlankLine(text) && !IsCommentLine(text)) break;
            at = end;
            ++line;
            reader_.NextLine();
        }
        if (at == file_.size()) throw DataError(name_, "the file is empty");
        // Errors in the conversion name the header's line, where the patches are.
        reader_.NextLine();
        delimiter_ = PickTableDelimiter(file_.substr(at));
        table.decimals.commaReadable = delimiter_ != ',';
        std::vector<CellView> header;
        const std::size_t headerStart = at;
        at = ReadRow(at, line, header);
        headerEnd_ = at;
        if (header.size() < 2) {
            const BlankColumnsScan scan = ScanBlankColumns(file_.substr(headerStart));
            if (scan.headerSplits && scan.line != 0) {
                const int where = line + scan.line - 1;
                throw DataError(Where(name_, where), BlankColumnsMismatch(scan, where));
            }
            throw DataError(Where(name_, line),
                            "the header names no patch: a file with a wavelength a row has a "
                            "column for each patch after the wavelength column");
        }
        if (header.size() > kMaxFields) {
            throw DataError(Where(name_, line), "the header has more than " +
                                                    std::to_string(kMaxFields) + " fields");
        }
        // A header naming wavelengths across is a patch a row: its first
        // column holds patch ids, never wavelengths.
        int across = 0;
        for (std::size_t c = 1; c < header.size(); ++c) {
            across += WavelengthInName(CellText(header[c])).has_value();
        }
        if (across >= 2 && !NamesWavelength(CellText(header.front()))) {
            throw DataError(Where(name_, line),
                            "the header names " + std::to_string(across) +
                                " wavelengths across, so the file has a patch a row and its "
                                "first column '" + Trim(CellText(header.front())) +
                                "' holds patches; a wavelength a row is headed by its wavelength "
                                "column: read this file without " + OptionWord(OptionId::kFormat, "wavelengths"));
        }
        // The record once, in the header's last cell: no patch, no cell below it.
        headerCellEnd_ = headerStart + header.back().offset + header.back().length;
        if (auto record = RecordInCell(Trim(CellText(header.back()))); record && header.size() > 2) {
            recordBefore_ = std::move(*record);
            table.record = recordBefore_;
            table.recordWhere = Where(name_, line);
            recordInHeader_ = true;
            header.pop_back();
        }
        headerFieldsEnd_ = headerStart + header.back().offset + header.back().length;
        for (std::size_t c = 1; c < header.size(); ++c) names_.push_back(CellText(header[c]));
        width_ = header.size();

        table.fields.emplace_back(kPatchIdNames[0]);
        std::vector<CellView> cells;
        int lineNumber = LineNumberAt(headerEnd_);
        while (at < file_.size()) {
            FileRow row;
            row.start = at;
            row.line = lineNumber;
            const std::size_t end = LineEnd(at);
            if (IsBlankLine(file_.substr(at, end - at))) {
                row.end = end;
            } else {
                row.end = ReadRow(at, lineNumber, cells);
                Classify(row, cells, table);
            }
            lineNumber += LinesIn(row);
            at = row.end;
            rows_.push_back(row);
        }
        table.where = name_;
        table.part = "the file";
        if (!recordRow_) table.recordWhere = Where(name_, line);
        table.patchIdNames = kPatchIdNames;
        table.withoutBands = "no wavelength rows below the header";
        table.last = true;
        converted_.resize(names_.size());
    }

    void Classify(FileRow &row, std::vector<CellView> &cells, TableStart &table) {
        const std::string first = Trim(CellText(cells.front()));
        if (EqualsIgnoringCase(first, kRecordKeyword)) {
            if (recordRow_ || recordInHeader_) {
                throw DataError(Where(name_, row.line),
                                std::string("a second ") + kRecordKeyword + " record");
            }
            row.kind = FileRow::Kind::kRecord;
            recordRow_ = true;
            // A later conversion is checked against it (and takes its --from from it).
            if (cells.size() > 1 && !cells[1].text.empty()) {
                recordBefore_ = CellText(cells[1]);
                table.record = recordBefore_;
            }
            table.recordWhere = Where(name_, row.line);
            return;
        }
        if (!WavelengthInName(first)) {
            throw DataError(Where(name_, row.line),
                            "'" + first + "' in the wavelength column is not a wavelength in nm");
        }
        // A spreadsheet saves an empty cell below the header's record.
        if (recordInHeader_ && cells.size() == width_ + 1 && cells.back().text.empty()) cells.pop_back();
        if (cells.size() != width_) {
            throw DataError(Where(name_, row.line),
                            "the row of " + first + " nm has " + std::to_string(cells.size()) +
                                " fields but the header has " + std::to_string(width_) +
                                (cells.size() < width_
                                     ? ": a value is missing or the row is cut short (is the "
                                       "file truncated?)"
                                     : ": a value too many (or a delimiter inside an unquoted "
                                       "value)"));
        }
        // Each is a field of the patch records, as bounded as a header's.
        if (table.fields.size() > kMaxFields) {
            throw DataError(Where(name_, row.line), "more than " + std::to_string(kMaxFields) +
                                                        " wavelength rows");
        }
        row.kind = FileRow::Kind::kBand;
        row.firstCell = cells_.size();
        for (std::size_t c = 1; c < cells.size(); ++c) {
            const CellView &cell = cells[c];
            // Read here, where the line is known: a patch record has none.
            // The file is read whole: its first value with a decimal mark sets the mark.
            DecimalMark &mark = table.decimals;
            const auto place = [&] {
                return "column " + std::to_string(c + 1) + " (patch " + names_[c - 1] + "), " + first + " nm";
            };
            if (mark.seen.empty()) {
                const std::string text = CellText(cell);
                const char shown = MarkOf(text);
                if (shown == '.' || (shown == ',' && mark.commaReadable)) {
                    mark.mark = shown;
                    mark.seen = "line " + std::to_string(row.line) + ", " + place() + ": '" + text + "'";
                }
            }
            if (!ParseMarkedSample(cell.text, mark.mark)) {
                // The patch is the column's; the field, as its records name it, the row's wavelength.
                DataError error(ErrorPlace{name_, row.line, names_[c - 1]},
                                place() + ": " + MarkedSampleProblem(CellText(cell), mark));
                error.field = first;
                throw error;
            }
            const std::size_t offset = static_cast<std::size_t>(cell.text.data() - file_.data());
            cells_.push_back({static_cast<std::uint32_t>(offset),
                              static_cast<std::uint32_t>(cell.text.size())});
        }
        table.fields.push_back(first);
    }

    // Reads the record at `at` into `cells`; returns where it ends.
    std::size_t ReadRow(std::size_t at, int line, std::vector<CellView> &cells) const {
        RecordScan scan(delimiter_);
        std::size_t end = LineEnd(at);
        while (!scan.Complete(file_.substr(at, end - at)) && end < file_.size()) end = LineEnd(end);
        const std::string_view text = file_.substr(at, end - at);
        SplitRecord(text, delimiter_, true, name_, line, cells, kMaxFields);
        return at + PastLineEnding(text, cells.back().offset + cells.back().length);
    }

    std::size_t LineEnd(std::size_t at) const {
        const std::size_t newline = file_.find('\n', at);
        return newline == std::string_view::npos ? file_.size() : newline + 1;
    }

    int LinesIn(const FileRow &row) const {
        return std::max(1, LinesBefore(file_.substr(row.start, row.end - row.start), row.end - row.start));
    }
    int LineNumberAt(std::size_t at) const { return 1 + LinesBefore(file_, at); }

    // The row with each patch's converted value in place of its own, made
    // whole before it is written: its cells come from every patch in turn.
    void WriteBandRow(const FileRow &row, std::vector<std::size_t> &cursors) {
        line_.clear();
        std::size_t position = row.start;
        for (std::size_t patch = 0; patch < names_.size(); ++patch) {
            const Span &cell = cells_[row.firstCell + patch];
            line_.append(file_.data() + position, cell.offset - position);
            const std::string &values = converted_[patch];
            const std::size_t from = cursors[patch];
            std::size_t to = from;
            while (to < values.size() && values[to] != kCellSeparator && values[to] != '\n') ++to;
            line_.append(values, from, to - from);
            cursors[patch] = to + 1;
            position = cell.offset + cell.length;
        }
        line_.append(file_.data() + position, row.end - position);
        out_.Append(line_);
    }

    // The header, its record cell (this conversion's after what the file
    // recorded) after the patches' names.
    void WriteHeaderLine() {
        out_.Append(file_.substr(0, headerFieldsEnd_));
        if (!record_.empty()) {
            out_.Append(std::string_view(&delimiter_, 1));
            out_.Append(CsvField(RecordCell(ChainRecord(recordBefore_, record_)), delimiter_));
        } else {
            out_.Append(file_.substr(headerFieldsEnd_, headerCellEnd_ - headerFieldsEnd_));
        }
        out_.Append(file_.substr(headerCellEnd_, headerEnd_ - headerCellEnd_));
    }

    LineReader &reader_;
    OutputBuffer &out_;
    const std::string &name_;
    std::string_view file_;
    char delimiter_ = ',';
    std::size_t width_ = 0;
    std::size_t headerEnd_ = 0;
    std::vector<std::string> names_;  // the patches, unquoted
    std::vector<FileRow> rows_;       // after the header
    std::vector<Span> cells_;         // the band rows' values, a row after another
    std::vector<std::string> converted_;  // each patch's values, as in its record
    std::vector<int> dropped_;            // --grid 10
    std::string record_;
    std::string patchRecord_;
    std::string line_;  // a band row being written
    PatchRecords records_;
    std::size_t next_ = 0;
    bool recordRow_ = false;       // 1.0.0's last row
    bool recordInHeader_ = false;  // the header's last cell
    std::size_t headerFieldsEnd_ = 0, headerCellEnd_ = 0;  // in the file: the last name, the last cell
    std::string recordBefore_;     // what the file recorded
    bool started_ = false;
};

}  // namespace

bool LooksLikeWavelengthRows(std::string_view start) {
    std::vector<CellView> cells;
    std::optional<char> delimiter;
    std::optional<double> previous;
    int bands = 0;
    static const std::string kName = "detection";
    std::size_t first = 0;  // the first line neither blank nor a comment: the header
    while (first < start.size()) {
        const std::size_t end = start.find('\n', first);
        if (end == std::string_view::npos) break;
        const std::string_view line = start.substr(first, end + 1 - first);
        if (!IsBlankLine(line) && !IsCommentLine(line)) break;
        first = end + 1;
    }
    const char tableDelimiter = PickTableDelimiter(start.substr(first));
    for (std::size_t at = 0; at < start.size() && bands < 3;) {
        std::size_t end = start.find('\n', at);
        end = end == std::string_view::npos ? start.size() : end + 1;
        const std::string_view line = start.substr(at, end - at);
        at = end;
        if (IsBlankLine(line) || (!delimiter && IsCommentLine(line))) continue;
        try {
            if (!SplitRecord(line, delimiter ? *delimiter : tableDelimiter, false, kName, 0,
                             cells, 4096)) {
                return false;
            }
        } catch (const DataError &) {
            return false;
        }
        if (!delimiter) {
            delimiter = tableDelimiter;
            if (cells.size() < 2 || !NamesWavelength(Trim(CellText(cells.front())))) return false;
            // A header of wavelengths is the ordinary layout, a record a row.
            int named = 0;
            for (std::size_t c = 1; c < cells.size(); ++c) named += WavelengthInName(CellText(cells[c])).has_value();
            if (named >= 2) return false;
            continue;
        }
        const auto wavelength = WavelengthInName(Trim(CellText(cells.front())));
        if (!wavelength || (previous && *wavelength <= *previous)) return false;
        previous = wavelength;
        ++bands;
    }
    return bands >= 2;
}

std::unique_ptr<FormatReader> ReadWavelengthRows(LineReader &reader, OutputBuffer &out) {
    return std::make_unique<WavelengthRowsReader>(reader, out);
}

}  // namespace tarvik_convert
