#include "csv_format.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <optional>
#include <vector>

#include "conversion.h"
#include "conversion_record.h"
#include "option_words.h"
#include "csv_text.h"
#include "decimal_mark_scan.h"
#include "errors.h"
#include "row_converter.h"
#include "wavelength_bands.h"

namespace tarvik_convert {
namespace {

// Names a column that identifies patches, compared without case.
// The rows that decide whether columns are aligned with blanks, as detection reads.
// Enough for a units row under a header of the most fields.
constexpr std::size_t kUnitsWindow = std::size_t{1} << 16;
constexpr std::size_t kLongestUnit = 16;

// Names a column that identifies patches, compared without case.
constexpr const char *kPatchIdNames[] = {"sample_id",  "sampleid", "sample id", "sample_name",
                                         "samplename", "patch_id", "patchid",   "patch",
                                         "id",         "name",     "sample"};

class CsvRecords final : public RecordSyntax {
public:
    CsvRecords(const std::string &name, char delimiter) : name_(name), delimiter_(delimiter) {}

    // `inHeader`: the header's last cell is a record, with no cell below it
    // (an empty one, as a spreadsheet saves it, is let be). `dropped`: the
    // field of 1.0.0's record column, which the record in the header
    // replaces (-1: none).
    void Record(bool inHeader, int dropped) {
        inHeader_ = inHeader;
        dropped_ = dropped;
    }

    std::size_t Split(std::string_view text, int line, std::size_t width,
                      std::vector<CellView> &cells, int &lines) const override {
        if (!inHeader_) return SplitData(text, line, width, cells, lines, nullptr);
        const std::size_t length = SplitData(text, line, width + 1, cells, lines, nullptr);
        if (cells.size() == width + 1 && cells.back().length == 0) cells.pop_back();
        return length;
    }

    std::size_t SplitReading(std::string_view text, int line, std::size_t width,
                             std::vector<CellView> &cells, int &lines,
                             const ValueReading &reading) const override {
        if (NumbersHold(delimiter_)) {
            return RecordSyntax::SplitReading(text, line, width, cells, lines, reading);
        }
        if (!inHeader_) return SplitData(text, line, width, cells, lines, &reading);
        const std::size_t length = SplitData(text, line, width + 1, cells, lines, &reading);
        if (cells.size() == width + 1 && cells.back().length == 0) cells.pop_back();
        return length;
    }

    bool HoldsRecord(std::string_view line) const override { return !IsBlankLine(line); }

    DataError WrongWidth(long row, std::size_t count, std::size_t width, int line,
                         bool) const override {
        // Splitting stopped at the first field too many.
        std::string what = "data row " + std::to_string(row) + " has " +
                           (count < width ? std::to_string(count) : "more than " + std::to_string(width)) +
                           " fields but the header has " + std::to_string(width);
        what += count < width
                    ? ": a value is missing or the row is cut short (is the file truncated?)"
                    : inHeader_ ? std::string(": a value too many (or below the header's ") + kRecordKeyword +
                                      " record, which holds no cells)"
                                : ": a value too many (or a delimiter inside an unquoted value)";
        return DataError(ErrorPlace{name_, line}, what);
    }

    void Write(std::string_view record, std::span<const CellView> cells, TableConverter &table,
               std::string &scratch, std::string &out) const override {
        (void)scratch;
        if (dropped_ >= 0) table.AddEdit(dropped_, {}, true);
        const std::size_t end = FieldsEnd(cells);
        table.WriteRow(record.substr(0, end), cells, out);
        out.append(record.substr(end));
    }

private:
    std::size_t SplitData(std::string_view text, int line, std::size_t width,
                          std::vector<CellView> &cells, int &lines,
                          const ValueReading *reading) const {
        const std::size_t newline = text.find('\n');
        const std::size_t lineLength =
            newline == std::string_view::npos ? text.size() : newline + 1;
        if (IsBlankLine(text.substr(0, lineLength))) {
            cells.clear();
            lines = 1;
            return lineLength;
        }
        if (!SplitRecord(text, delimiter_, true, name_, line, cells, width, reading)) {
            throw std::logic_error("a chunk ends inside a record");
        }
        std::size_t fieldsEnd = FieldsEnd(cells);
        // The blanks that end the line are the record's: they stay after the record column.
        if (delimiter_ == kBlankColumns) {
            while (fieldsEnd < text.size() && (text[fieldsEnd] == ' ' || text[fieldsEnd] == '\t')) {
                ++fieldsEnd;
            }
        }
        const std::size_t length = PastLineEnding(text, fieldsEnd);
        // Only a quoted field takes a record past its first line.
        if (length > lineLength) {
            lines = LinesBefore(text, length);
        } else {
            lines = newline != std::string_view::npos && length > newline ? 1 : 0;
        }
        return length;
    }

    // Where the last field ends, before the line ending.
    static std::size_t FieldsEnd(std::span<const CellView> cells) {
        return cells.back().offset + cells.back().length;
    }

    const std::string &name_;
    char delimiter_;
    bool inHeader_ = false;
    int dropped_ = -1;
};

class CsvReader final : public FormatReader {
public:
    CsvReader(LineReader &reader, OutputBuffer &out, char delimiter)
        : reader_(reader), out_(out), name_(reader.Name()), delimiter_(delimiter) {}

    bool NextTable(TableStart &table, bool) override {
        if (started_) return false;
        started_ = true;
        std::string_view line = reader_.NextLine();
        while (!line.empty() && (IsBlankLine(line) || IsCommentLine(line))) {
            out_.Append(line);
            line = reader_.NextLine();
        }
        if (line.empty()) throw DataError(name_, "the file is empty");
        for (std::size_t passed = PreambleLines(Window()); passed > 0; --passed) {
            out_.Append(line);
            line = reader_.NextLine();
        }

        if (delimiter_ == 0) {
            const std::string detected = WithoutRecordCell(Window());
            const std::string_view window = detected;
            delimiter_ = PickTableDelimiter(window);
            if (delimiter_ != kBlankColumns) RefuseRaggedBlankColumns(window);
        }
        line = reader_.Current();
        header_ = ReadRecord(reader_, delimiter_, headerCells_);
        if (headerCells_.size() > kMaxFields) {
            throw DataError(ErrorPlace{name_, reader_.Line()},
                            "the header has more than " + std::to_string(kMaxFields) + " fields");
        }
        for (const CellView &cell : headerCells_) table.fields.push_back(Trim(CellText(cell)));
        table.where = name_;
        table.part = "the file";
        table.recordWhere = ErrorPlace{name_, reader_.Line()};
        if (auto record = RecordInCell(table.fields.back()); record && table.fields.size() > 1) {
            recordInHeader_ = std::move(*record);
            table.record = recordInHeader_;
            table.fields.pop_back();
        } else {
            // 1.0.0 wrote a record in a column of each row.
            for (std::size_t f = 0; f < table.fields.size(); ++f) {
                if (table.fields[f] == kRecordKeyword) recordField_ = static_cast<int>(f);
            }
            table.recordPerRow = recordField_ >= 0;
            table.recordField = recordField_;
        }
        RefuseNumbersForHeader(table.fields);
        PassUnitsRow(table.fields);
        table.patchIdNames = kPatchIdNames;
        table.withoutBands = "no spectral fields: no field name carries a wavelength (such as "
                             "380, 380nm or nm380); a file with a wavelength a row reads with " +
                             OptionWord(OptionId::kFormat, "wavelengths") +
                             ", and a long table (a row a patch and wavelength) with " +
                             OptionWord(OptionId::kFormat, "long");
        table.last = true;
        // A comma may be a decimal mark only where commas separate no fields.
        table.decimals.commaReadable = delimiter_ != ',';
        records_.emplace(name_, delimiter_);
        return true;
    }

    std::string_view DataWindow(int &line) override {
        std::string_view after;
        try {
            after = reader_.Peek(kDecimalMarkWindow);
        } catch (const DataError &) {
            // A binary byte ahead: refused when its line is read.
        }
        if (!unitsRow_) header_ = reader_.Current();  // the Peek may have moved it
        line = reader_.LastLine() + 1;
        return after;
    }

    // The record goes once, in a last header cell with no cell below it: each
    // row keeps its bytes, a spreadsheet shows the same table with a note
    // beside its header, and a data frame gets one empty column.
    void WriteHeader(const std::optional<std::string> &record) override {
        const std::size_t fields = headerCells_.size() - (recordInHeader_ ? 1 : 0);
        const std::span<const CellView> cells(headerCells_.data(), fields);
        const std::size_t fieldsEnd = cells.back().offset + cells.back().length;
        const std::size_t end = headerCells_.back().offset + headerCells_.back().length;
        // 1.0.0's column leaves with its record: the header's holds it now. A
        // first column stays, since cutting it would take the leading dropped bands' room.
        std::vector<int> dropped = dropped_;
        const int column = record && recordField_ > static_cast<int>(LeadingDropped(dropped_)) ? recordField_ : -1;
        if (column >= 0) dropped.insert(std::lower_bound(dropped.begin(), dropped.end(), column), column);
        records_->Record(recordInHeader_.has_value(), column);
        out_.Append(WithoutCells(header_.substr(0, fieldsEnd), cells, dropped));
        if (record) {
            const std::string cell = RecordCell(recordInHeader_ ? ChainRecord(*recordInHeader_, *record) : *record);
            out_.Append(std::string_view(&delimiter_, 1));
            out_.Append(CsvField(cell, delimiter_));
        } else if (recordInHeader_) {
            out_.Append(header_.substr(fieldsEnd, end - fieldsEnd));
        }
        out_.Append(header_.substr(end));
        if (unitsRow_) {
            const std::size_t unitsEnd = unitsCells_.back().offset + unitsCells_.back().length;
            out_.Append(WithoutCells(std::string_view(*unitsRow_).substr(0, unitsEnd), unitsCells_, dropped_));
            out_.Append(std::string_view(*unitsRow_).substr(unitsEnd));
        }
    }

    void DropFields(const TableStart &, const BandLayout &layout) override {
        // Only noted here; WriteHeader takes these names out, so this must be called before it.
        dropped_ = layout.droppedFields;
    }

    const RecordSyntax &Records() const override { return *records_; }

    std::string_view NextData(bool &record) override {
        std::string_view line = reader_.NextLine();
        if (line.empty()) return line;
        record = !IsBlankLine(line);
        // Most records are one line; a quote may make one longer.
        if (record && line.find('"') != std::string_view::npos) {
            // Lines are joined until the quotes close: a,"x followed by y",1 becomes one record.
            // The end of the input also stops the loop, so an unclosed quote is passed on as it
            // stands.
            RecordScan scan(delimiter_);
            while (!scan.Complete(line) && !reader_.AtEnd()) line = reader_.ExtendLine();
            line = reader_.Current();
        }
        return line;
    }

    std::string_view NextRecords(std::size_t wanted) override {
        return reader_.NextBlock(wanted, BeforeQuote);
    }

    // No end marker or stated row count is kept for this format, so there is nothing to compare.
    void EndData(long, bool) override {}

private:
    // A first line of numbers, not all of them wavelengths, is data: read as
    // a header, its patch ids would be taken for wavelengths (157,400,0.1).
    void RefuseNumbersForHeader(const std::vector<std::string> &fields) const {
        bool allNumbers = true, allWavelengths = true;
        const std::string *fraction = nullptr;  // a fraction is no field's name
        for (const std::string &field : fields) {
            double value = 0;
            const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
            const bool number = !field.empty() && error == std::errc() && end == field.data() + field.size();
            const bool wavelength = number && WavelengthInName(field).has_value();
            allNumbers = allNumbers && number;
            allWavelengths = allWavelengths && wavelength;
            if (number && !wavelength && !fraction && field.find('.') != std::string::npos) fraction = &field;
        }
        if (allNumbers && !allWavelengths) {
            std::string first;
            for (std::size_t f = 0; f < fields.size() && f < 3; ++f) first += (f ? ", " : "") + fields[f];
            throw DataError(ErrorPlace{name_, reader_.Line()},
                            "no header row: the first line holds only numbers (" + first +
                                (fields.size() > 3 ? ", ..." : "") +
                                "); the converter takes a header row naming the patch and wavelength "
                                "fields (such as id,380nm,390nm,...)");
        }
        // A long table's first row (P1,380,0.4082) would otherwise name one band.
        if (fraction != nullptr) {
            throw DataError(ErrorPlace{name_, reader_.Line()},
                            "no header row: the first line holds the value " + *fraction +
                                ", which names no field; the converter takes a header row naming the "
                                "patch and wavelength fields (such as id,380nm,390nm,... or, a row a "
                                "patch and wavelength, id,wavelength,value)");
        }
    }

    std::string_view Window() { return HeaderWindow(reader_); }

    // A header of wavelengths separated by blanks whose rows do not split
    // alike: read as one field, it would be refused as naming none.
    void RefuseRaggedBlankColumns(std::string_view window) const {
        const BlankColumnsScan scan = ScanBlankColumns(window);
        if (!scan.headerSplits || scan.line == 0) return;
        std::vector<CellView> cells;
        SplitRecord(window.substr(0, window.find('\n')), kBlankColumns, true, name_,
                    reader_.Line(), cells, kMaxFields);
        int named = 0;
        for (const CellView &cell : cells) named += WavelengthInName(CellText(cell)).has_value();
        if (named < 2) return;
        const int line = reader_.Line() + scan.line - 1;
        throw DataError(ErrorPlace{name_, line}, BlankColumnsMismatch(scan, line));
    }

    // A row of units under the header (`%`, `nm`), as some exports write:
    // every band cell without a digit, one at least filled. It is kept as it
    // is, less the cells --grid 10 drops, and passed over.
    void PassUnitsRow(const std::vector<std::string> &fields) {
        if (delimiter_ == kBlankColumns) return;
        std::string_view after;
        try {
            after = reader_.Peek(kUnitsWindow);
        } catch (const DataError &) {
            return;  // a binary byte ahead: refused when its line is read
        }
        header_ = reader_.Current();  // the Peek may have moved it
        const std::size_t end = after.find('\n');
        if (end == std::string_view::npos || after.substr(0, end).find('"') != std::string_view::npos) return;
        std::vector<CellView> cells;
        try {
            SplitRecord(after.substr(0, end + 1), delimiter_, true, name_, reader_.LastLine() + 1, cells,
                        fields.size());
        } catch (const DataError &) {
            return;  // refused as a data row
        }
        if (cells.size() != fields.size()) return;
        bool filled = false;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (!WavelengthInName(fields[f])) continue;
            const std::string unit = Trim(CellText(cells[f]));
            if (unit.size() > kLongestUnit ||
                std::any_of(unit.begin(), unit.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                return;
            }
            filled = filled || !unit.empty();
        }
        if (!filled) return;
        // The reader moves on: the header is kept where reading cannot move it.
        ownedHeader_ = std::string(header_);
        header_ = ownedHeader_;
        unitsRow_ = std::string(reader_.NextLine());
        unitsCells_.clear();
        SplitRecord(*unitsRow_, delimiter_, true, name_, reader_.Line(), unitsCells_, fields.size());
    }

    // A quote may make a record span lines: the block ends before its line.
    static std::size_t BeforeQuote(std::string_view bytes) {
        const std::size_t quote = bytes.find('"');
        if (quote == std::string_view::npos) return bytes.size();
        const std::size_t newline = bytes.rfind('\n', quote);
        // In a,1\nb,"x"\n the quote is at 6 and the newline before it at 3, so the block is the
        // first 4 bytes. A quote on the first line gives 0, an empty block, and NextData can read
        // that record instead.
        return newline == std::string_view::npos ? 0 : newline + 1;
    }

    LineReader &reader_;
    OutputBuffer &out_;
    const std::string &name_;
    char delimiter_;
    std::vector<CellView> headerCells_;
    std::string_view header_;  // the header record's text, until the data is read
    std::string ownedHeader_;  // its copy, once a units row is read past it
    std::optional<std::string> unitsRow_;
    std::vector<CellView> unitsCells_;
    int recordField_ = -1;                      // 1.0.0's record column
    std::optional<std::string> recordInHeader_;  // the record in the header's last cell
    std::vector<int> dropped_;  // --grid 10
    // Empty until NextTable has settled the delimiter; Records() and WriteHeader dereference it
    // without a check.
    std::optional<CsvRecords> records_;
    bool started_ = false;
};

}  // namespace

std::unique_ptr<FormatReader> ReadCsv(LineReader &reader, OutputBuffer &out, char delimiter) {
    return std::make_unique<CsvReader>(reader, out, delimiter);
}

}  // namespace tarvik_convert
