#include "long_table_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "conversion.h"
#include "conversion_record.h"
#include "csv_text.h"
#include "decimal_mark.h"
#include "decimal_mark_scan.h"
#include "errors.h"
#include "option_words.h"
#include "row_converter.h"
#include "sample_text.h"
#include "wavelength_bands.h"

namespace tarvik_convert {
namespace {

// A table whose rows go a wavelength at a time is held whole, as a file
// with a wavelength a row is, and by the same bound: each row costs a few
// times its text again (its place, its converted value).
constexpr std::size_t kMaxHeldBytes = std::size_t{16} << 20;

// The rows that decide whether columns are aligned with blanks, as detection reads.

// Column names compared without case once blanks, brackets and the like are
// gone: "Wavelength (nm)" is "wavelengthnm", "sample_id" is "sampleid".
constexpr std::string_view kWavelengthNames[] = {
    "wavelength", "wavelengths", "wavelengthnm", "nm", "lambda", "lambdanm", "wl", "wave"};
// What pandas' melt ("variable") and R's pivot_longer ("name") call the
// column of the wide table's headers: the wavelength column only when its
// first cell is a wavelength ("name" names patches too).
constexpr std::string_view kHeaderColumnNames[] = {"variable", "name", "band"};
constexpr std::string_view kValueNames[] = {
    "value",        "values", "reflectance",           "reflectancefactor",
    "refl",         "r",      "spectralreflectance",   "transmittance",
    "transmission", "t",      "spectraltransmittance", "spectralvalue",
    "measurement"};
// Best first: a table may name its set of samples "sample" beside a "patch" column.
constexpr std::string_view kPatchNames[] = {"patchid", "sampleid",   "patch",      "patchname",
                                            "id",      "samplename", "patchlabel", "samplelabel",
                                            "sample",  "name",       "label",      "swatch"};

std::string Letters(std::string_view cell) {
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
    return letters;
}

template <std::size_t N>
bool Among(const std::string &letters, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), letters) != std::end(names);
}

// A wavelength cell's text as a band's name: as a header names one, or as
// R's read.csv makes a name of a wide table's "380" header (X380), which
// pivot_longer then writes in the wavelength column.
std::string BandName(std::string text) {
    if (text.size() > 1 && (text[0] == 'X' || text[0] == 'x') &&
        std::isdigit(static_cast<unsigned char>(text[1])) && !WavelengthInName(text)) {
        text.erase(0, 1);
    }
    return text;
}

struct Columns {
    int patch = -1, wavelength = -1, value = -1, record = -1;
    bool Whole() const { return patch >= 0 && wavelength >= 0 && value >= 0; }
};

// The columns the header names, with the first row's cells (may be empty)
// to tell a column of wavelengths named "name" from one of patches.
// `anyPatch`: without a column named for patches, the first other one.
Columns FindColumns(const std::vector<std::string> &names, const std::vector<CellView> &first,
                    bool anyPatch) {
    Columns columns;
    std::vector<std::string> letters;
    for (const std::string &name : names) letters.push_back(Letters(name));
    const auto column = [&](auto pick) {
        for (std::size_t c = 0; c < names.size(); ++c) {
            const int i = static_cast<int>(c);
            if (i == columns.record || i == columns.wavelength || i == columns.value) continue;
            if (pick(c)) return i;
        }
        return -1;
    };
    columns.record = column([&](std::size_t c) { return names[c] == kRecordKeyword; });
    columns.wavelength = column([&](std::size_t c) { return Among(letters[c], kWavelengthNames); });
    if (columns.wavelength < 0) {
        columns.wavelength = column([&](std::size_t c) {
            return Among(letters[c], kHeaderColumnNames) && c < first.size() &&
                   WavelengthInName(BandName(Trim(CellText(first[c])))).has_value();
        });
    }
    columns.value = column([&](std::size_t c) { return Among(letters[c], kValueNames); });
    for (const std::string_view name : kPatchNames) {
        if (columns.patch < 0)
            columns.patch = column([&](std::size_t c) { return letters[c] == name; });
    }
    if (columns.patch < 0 && anyPatch) columns.patch = column([](std::size_t) { return true; });
    return columns;
}

int WavelengthsAcross(const std::vector<std::string> &names) {
    int across = 0;
    for (const std::string &name : names) across += WavelengthInName(name).has_value();
    return across;
}

// A wavelength or a step in nm, for messages: 430, 2.5.
std::string NumberText(double nm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", nm);
    return text;
}

std::size_t LineLength(std::string_view text) {
    const std::size_t newline = text.find('\n');
    return newline == std::string_view::npos ? text.size() : newline + 1;
}

// The row `text` starts with: its cells, where the last one ends (where a
// new column goes) and its length, line ending included. The blanks that
// end a row of blank-aligned columns are its own, kept after a new column.
std::size_t SplitRow(std::string_view text, char delimiter, const std::string &name, int line,
                     std::vector<CellView> &cells, std::size_t &fieldsEnd) {
    if (!SplitRecord(text, delimiter, true, name, line, cells, kMaxFields)) {
        throw std::logic_error("a long table's row ends past its text");
    }
    fieldsEnd = cells.back().offset + cells.back().length;
    std::size_t end = fieldsEnd;
    if (delimiter == kBlankColumns) {
        while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    }
    return PastLineEnding(text, end);
}

// Between a patch's cells as the run writes them: its values were read as
// numbers, which never hold it, and a text file holds no control byte.
constexpr char kCellSeparator = '\x1f';

std::size_t Index(int column) { return static_cast<std::size_t>(column); }

// A column's cell with the delimiter that parts it from the others: the one
// before it, or for the first column the one after it.
std::pair<std::size_t, std::size_t> ColumnSpan(const std::vector<CellView> &cells, std::size_t column) {
    if (column == 0) return {cells[0].offset, cells.size() > 1 ? cells[1].offset : cells[0].length};
    return {cells[column - 1].offset + cells[column - 1].length, cells[column].offset + cells[column].length};
}

// A band of one patch: its wavelength, as its row spells it, and that row's line.
struct Band {
    double nm = 0;
    std::string text;
    int line = 0;
};

// A patch's rows: its id cell, its value cell and its record cell (when
// the table has a record column) in the first, and its value cell in each
// further one; the cells of the first row in their columns' order.
class LongRecords final : public RecordSyntax {
public:
    LongRecords(const std::string &name, char delimiter, const Columns &columns)
        : name_(name), delimiter_(delimiter), columns_(columns) {
        firstRow_ = {columns.patch, columns.value};
        if (columns.record >= 0) firstRow_.push_back(columns.record);
        std::sort(firstRow_.begin(), firstRow_.end());
    }

    // The order of the first row's cells among the fields.
    const std::vector<int> &FirstRow() const { return firstRow_; }

    // `dropColumn`: the rows lose 1.0.0's record column, whose record the
    // header's cell holds now.
    void Record(bool dropColumn) { dropColumn_ = dropColumn; }

    // Where converted patches wait when the table is written after them all.
    void Hold(const std::unordered_map<std::string, std::size_t> *index,
              std::vector<std::string> *held) {
        index_ = index;
        held_ = held;
    }

    std::size_t Split(std::string_view text, int line, std::size_t, std::vector<CellView> &cells,
                      int &lines) const override {
        cells.clear();
        thread_local std::vector<CellView> row;
        std::size_t at = 0;
        std::string id;
        while (at < text.size()) {
            const std::string_view rest = text.substr(at);
            if (IsBlankLine(rest.substr(0, LineLength(rest)))) {
                if (at == 0) {
                    lines = 1;
                    return LineLength(rest);
                }
                break;
            }
            std::size_t fieldsEnd = 0;
            const std::size_t length = SplitRow(rest, delimiter_, name_, line, row, fieldsEnd);
            const std::string rowId = CellText(row[static_cast<std::size_t>(columns_.patch)]);
            if (at == 0) {
                id = rowId;
                for (const int column : firstRow_)
                    cells.push_back(Moved(row[static_cast<std::size_t>(column)], at));
            } else if (rowId != id) {
                break;
            } else {
                cells.push_back(Moved(row[static_cast<std::size_t>(columns_.value)], at));
            }
            at += length;
        }
        lines = LinesBefore(text, at);
        return at;
    }

    DataError WrongWidth(long row, std::size_t count, std::size_t width, int line,
                         bool) const override {
        // The reader has checked every patch's rows against the first's.
        return DataError(ErrorPlace{name_, line}, "patch " + std::to_string(row) + " has " +
                                                      std::to_string(count) + " cells of " +
                                                      std::to_string(width));
    }

    // --grid 10: the fields (bands) whose rows leave the table, ascending.
    void Drop(std::vector<int> fields) { dropped_ = std::move(fields); }

    // The field of a patch's `band`-th row's value.
    int FieldOfBand(std::size_t band) const {
        if (band == 0) return static_cast<int>(ValueCell());
        return static_cast<int>(firstRow_.size() + band - 1);
    }
    bool Dropped(int field) const {
        return std::binary_search(dropped_.begin(), dropped_.end(), field);
    }

    // The rows again, each with its converted value in place and the record
    // in its cell. The run writes the cells alone, apart, so that each
    // converted value (and each band --grid 10 drops) stands on its own.
    void Write(std::string_view record, std::span<const CellView> cells, TableConverter &table,
               std::string &scratch, std::string &out) const override {
        thread_local std::string alone;
        thread_local std::vector<CellView> apart;
        alone.clear();
        apart.clear();
        for (const CellView &cell : cells) {
            if (!apart.empty()) alone += kCellSeparator;
            CellView moved = cell;
            moved.offset = alone.size();
            alone.append(record.substr(cell.offset, cell.length));
            apart.push_back(moved);
        }
        scratch.clear();
        table.WriteRow(alone, apart, scratch);
        thread_local std::vector<std::string_view> kept;  // the fields not dropped, written
        kept.clear();
        for (std::size_t at = 0;;) {
            const std::size_t end = scratch.find(kCellSeparator, at);
            kept.push_back(
                std::string_view(scratch).substr(at, end == std::string::npos ? end : end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        if (kept.size() + dropped_.size() != cells.size())
            throw std::logic_error("a patch's cells lost");

        std::string *target = &out;
        if (held_ != nullptr) {
            const auto patch = index_->find(CellText(cells[PatchCell()]));
            if (patch == index_->end()) throw std::logic_error("a held patch not in the table");
            target = &(*held_)[patch->second];
        }
        thread_local std::vector<CellView> row;
        std::size_t in = 0;
        for (std::size_t band = 0; in < record.size(); ++band) {
            const std::string_view text = record.substr(in);
            std::size_t fieldsEnd = 0;
            const std::size_t length = SplitRow(text, delimiter_, name_, 0, row, fieldsEnd);
            in += length;
            const int field = FieldOfBand(band);
            if (Dropped(field)) continue;
            const auto before =
                std::lower_bound(dropped_.begin(), dropped_.end(), field) - dropped_.begin();
            WriteRowBack(text.substr(0, length), row, fieldsEnd,
                         kept[static_cast<std::size_t>(field - before)], *target);
        }
    }

private:
    static CellView Moved(CellView cell, std::size_t by) {
        cell.offset += by;
        return cell;
    }

    std::size_t ValueCell() const {
        return static_cast<std::size_t>(
            std::find(firstRow_.begin(), firstRow_.end(), columns_.value) - firstRow_.begin());
    }

    std::size_t PatchCell() const {
        return static_cast<std::size_t>(
            std::find(firstRow_.begin(), firstRow_.end(), columns_.patch) - firstRow_.begin());
    }

    void WriteRowBack(std::string_view text, const std::vector<CellView> &row,
                      std::size_t fieldsEnd, std::string_view value, std::string &out) const {
        struct Edit {
            std::size_t offset, length;
            std::string_view text;
        };
        const CellView &valueCell = row[static_cast<std::size_t>(columns_.value)];
        Edit edits[2] = {{valueCell.offset, valueCell.length, value}, {fieldsEnd, 0, {}}};
        if (dropColumn_) {
            const auto [from, to] = ColumnSpan(row, Index(columns_.record));
            edits[1] = {from, to - from, {}};
        }
        if (edits[1].offset < edits[0].offset) std::swap(edits[0], edits[1]);
        std::size_t at = 0;
        for (const Edit &edit : edits) {
            out.append(text.substr(at, edit.offset - at));
            out.append(edit.text);
            at = edit.offset + edit.length;
        }
        out.append(text.substr(at));
    }

    const std::string &name_;
    char delimiter_;
    Columns columns_;
    std::vector<int> firstRow_;
    std::vector<int> dropped_;
    bool dropColumn_ = false;
    const std::unordered_map<std::string, std::size_t> *index_ = nullptr;
    std::vector<std::string> *held_ = nullptr;
};

class LongTableReader final : public FormatReader {
public:
    LongTableReader(LineReader &reader, OutputBuffer &out)
        : reader_(reader), out_(out), name_(reader.Name()) {}

    bool NextTable(TableStart &table, bool) override {
        if (started_) return false;
        started_ = true;
        std::string_view line = reader_.NextLine();
        while (!line.empty() && (IsBlankLine(line) || IsCommentLine(line))) {
            out_.Append(line);
            line = reader_.NextLine();
        }
        if (line.empty()) throw DataError(name_, "the file is empty");
        delimiter_ = PickTableDelimiter(Window());
        // A comma may be a decimal mark only where commas separate no fields.
        mark_.commaReadable = delimiter_ != ',';
        std::vector<CellView> cells;
        header_.assign(ReadRecord(reader_, delimiter_, cells));
        headerLine_ = reader_.Line();
        headerEnd_ = cells.back().offset + cells.back().length;
        if (cells.size() > kMaxFields) {
            throw DataError(Where(headerLine_),
                            "the header has more than " + std::to_string(kMaxFields) + " fields");
        }
        for (const CellView &cell : cells) names_.push_back(Trim(CellText(cell)));
        table.where = name_;
        table.part = "the file";
        table.recordWhere = Where(headerLine_);
        // The record once, in the header's last cell, with no cell below it.
        if (auto record = RecordInCell(names_.back()); record && names_.size() > 1) {
            recordInHeader_ = std::move(*record);
            table.record = recordInHeader_;
            names_.pop_back();
            cells.pop_back();
        }
        headerCells_ = cells;
        RefuseNumbersForHeader();
        RefuseWavelengthsAcross();

        table.withoutBands = "a long table has its patches' curves in rows below its header";
        table.last = true;
        line = reader_.NextLine();
        while (!line.empty() && IsBlankLine(line)) {
            headerTail_ += line;
            line = reader_.NextLine();
        }
        if (line.empty()) {
            table.fields = names_;
            records_.emplace(name_, delimiter_, Columns{0, 1, 2, -1});
            return true;
        }
        CompleteRow();
        std::vector<CellView> first;
        std::size_t fieldsEnd = 0;
        SplitRow(reader_.Current(), delimiter_, name_, reader_.Line(), first, fieldsEnd);
        columns_ = FindColumns(names_, first, true);
        RefuseMissingColumns();
        // 1.0.0 wrote its record in a column of each row.
        table.recordPerRow = columns_.record >= 0;
        records_.emplace(name_, delimiter_, columns_);

        const bool together = GatherPatch();
        if (!together) Hold();
        SetFields(table);
        pending_ = !held_;
        if (!held_ && mark_.commaReadable && mark_.seen.empty()) FindMarkAhead();
        table.decimals = mark_;
        return true;
    }

    // The record goes once, in a last header cell with no cell below it, as
    // in other CSV tables: every row keeps its bytes but its value.
    void WriteHeader(const std::optional<std::string> &record) override {
        const std::string_view header = header_;
        const std::size_t fieldsEnd = headerCells_.back().offset + headerCells_.back().length;
        // 1.0.0's column leaves with its record: the header's cell holds it now.
        const bool dropColumn = record.has_value() && columns_.record >= 0;
        records_->Record(dropColumn);
        if (dropColumn) {
            const auto [from, to] = ColumnSpan(headerCells_, Index(columns_.record));
            out_.Append(header.substr(0, from));
            out_.Append(header.substr(to, fieldsEnd - to));
        } else {
            out_.Append(header.substr(0, fieldsEnd));
        }
        if (record) {
            out_.Append(std::string_view(&delimiter_, 1));
            out_.Append(CsvField(
                RecordCell(recordInHeader_ ? ChainRecord(*recordInHeader_, *record) : *record), delimiter_));
        } else {
            out_.Append(header.substr(fieldsEnd, headerEnd_ - fieldsEnd));
        }
        out_.Append(header.substr(headerEnd_));
        out_.Append(headerTail_);
    }

    void DropFields(const TableStart &, const BandLayout &layout) override {
        records_->Drop(layout.droppedFields);
    }

    const RecordSyntax &Records() const override { return *records_; }

    std::string_view NextData(bool &record) override {
        if (held_) return NextHeld(record);
        if (pending_) {
            pending_ = false;
            record = true;
            return reader_.Current();
        }
        const std::string_view line = reader_.NextLine();
        if (line.empty()) return line;
        record = !IsBlankLine(line);
        if (!record) return line;
        CompleteRow();
        GatherPatch();
        return reader_.Current();
    }

    void EndData(long, bool) override {}

    void AfterData(bool skipped) override {
        if (!held_) return;
        // The check's pass writes no records, and its output goes nowhere.
        const auto unwritten = std::count_if(converted_.begin(), converted_.end(),
                                             [](const std::string &rows) { return rows.empty(); });
        if (skipped || unwritten == static_cast<std::ptrdiff_t>(converted_.size())) return;
        if (unwritten != 0) throw std::logic_error("a held patch was never written");
        std::vector<std::size_t> cursors(converted_.size(), 0);
        for (const HeldRow &row : rows_) {
            if (row.patch == kBlank) {
                out_.Append(held_->substr(row.start, row.end - row.start));
                continue;
            }
            if (records_->Dropped(records_->FieldOfBand(row.band))) continue;
            const std::string &rows = converted_[row.patch];
            std::size_t &from = cursors[row.patch];
            const std::size_t newline = rows.find('\n', from);
            const std::size_t to = newline == std::string::npos ? rows.size() : newline + 1;
            // The newline a last row without one was given to join its patch's rows.
            const bool ended = held_->substr(row.start, row.end - row.start).ends_with('\n');
            out_.Append(std::string_view(rows).substr(from, to - from - (ended ? 0 : 1)));
            from = to;
        }
    }

private:
    static constexpr std::size_t kBlank = static_cast<std::size_t>(-1);

    struct HeldRow {
        std::size_t start = 0, end = 0;  // in the held text, line ending included
        std::size_t patch = kBlank;
        std::size_t band = 0;  // among its patch's rows
    };

    ErrorPlace Where(int line) const { return ErrorPlace{name_, line}; }

    std::string_view Window() { return HeaderWindow(reader_); }

    // A first line of numbers is data: its patch ids would be taken for the
    // names of columns, and its wavelengths for bands.
    void RefuseNumbersForHeader() const {
        for (const std::string &field : names_) {
            double value = 0;
            const auto [end, error] =
                std::from_chars(field.data(), field.data() + field.size(), value);
            if (field.empty() || error != std::errc() || end != field.data() + field.size()) return;
        }
        std::string first;
        for (std::size_t f = 0; f < names_.size() && f < 3; ++f)
            first += (f ? ", " : "") + names_[f];
        throw DataError(Where(headerLine_),
                        "no header row: the first line holds only numbers (" + first +
                            (names_.size() > 3 ? ", ..." : "") +
                            "); a long table takes a header row naming its patch, wavelength and "
                            "value columns (such as id,wavelength,value)");
    }

    void RefuseWavelengthsAcross() const {
        const int across = WavelengthsAcross(names_);
        if (across < 2) return;
        throw DataError(Where(headerLine_),
                        "the header names " + std::to_string(across) +
                            " wavelengths across, so the file has a patch a row, not a row a "
                            "patch and wavelength: read it without " +
                            OptionWord(OptionId::kFormat, "long"));
    }

    void RefuseMissingColumns() const {
        std::string missing;
        const auto lacks = [&](int column, const char *what) {
            if (column >= 0) return;
            missing += missing.empty() ? "" : ", ";
            missing += what;
        };
        lacks(columns_.patch, "patch column (such as id, patch or sample)");
        lacks(columns_.wavelength,
              "wavelength column (wavelength, nm, lambda, or variable or name "
              "holding wavelengths)");
        lacks(columns_.value, "value column (value, reflectance or transmittance)");
        if (missing.empty()) return;
        throw DataError(Where(headerLine_), "the header names no " + missing +
                                                ": a long table has a row a patch and wavelength, "
                                                "under a header naming those columns");
    }

    // Makes the current view a whole row: a quoted field may hold a line break.
    void CompleteRow() {
        RecordScan scan(delimiter_);
        while (!scan.Complete(reader_.Current()) && !reader_.AtEnd()) reader_.ExtendLine();
    }

    // The next row, whole, without reading past it; empty at the end.
    std::string_view PeekRow() {
        for (std::size_t wanted = 4096;; wanted *= 2) {
            const std::string_view ahead = reader_.Peek(wanted);
            RecordScan scan(delimiter_);
            for (std::size_t end = ahead.find('\n'); end != std::string_view::npos;
                 end = ahead.find('\n', end + 1)) {
                if (scan.Complete(ahead.substr(0, end + 1))) return ahead.substr(0, end + 1);
            }
            // The input ends here, or the row is too long for any reading: its
            // reading then refuses it.
            if (ahead.size() < wanted || wanted >= reader_.MaxLineBytes()) return ahead;
        }
    }

    // The rows of the patch whose first row is the current view, joined to
    // it and checked. False when the next row is another patch's while this
    // one has a single row: the table goes a wavelength at a time.
    bool GatherPatch() {
        std::vector<CellView> cells;
        std::size_t fieldsEnd = 0;
        const int firstLine = reader_.Line();
        SplitRow(reader_.Current(), delimiter_, name_, firstLine, cells, fieldsEnd);
        const std::string id = PatchOf(cells, firstLine);
        const std::string record = RecordText(cells);
        if (streamed_ && id == lastId_) {
            throw DataError(ErrorPlace{name_, firstLine, id},
                            "the rows of patch " + id +
                                " are not together: a blank line parts "
                                "them from the ones above");
        }
        std::vector<Band> bands;
        bands.push_back(CheckRow(cells, firstLine, id));
        for (;;) {
            const int line = reader_.LastLine() + 1;
            const std::string_view next = PeekRow();
            if (next.empty() || IsBlankLine(next.substr(0, LineLength(next)))) break;
            SplitRow(next, delimiter_, name_, line, cells, fieldsEnd);
            if (PatchOf(cells, line) != id) {
                if (bands.size() == 1 && grid_.empty()) return false;
                break;
            }
            for (int lines = std::max(1, LinesBefore(next, next.size()) + !next.ends_with('\n'));
                 lines > 0; --lines) {
                reader_.ExtendLine();
            }
            bands.push_back(CheckRow(cells, line, id));
            if (RecordText(cells) != record) {
                DataError error(ErrorPlace{name_, line, id},
                                "patch " + id +
                                    " records another conversion in this row than in "
                                    "its first");
                error.field = kRecordKeyword;
                throw error;
            }
        }
        CheckBands(id, bands);
        streamed_ = true;
        lastId_ = id;
        return true;
    }

    std::string RecordText(const std::vector<CellView> &cells) const {
        return columns_.record >= 0 ? CellText(cells[Index(columns_.record)]) : std::string();
    }


    // The patch of a row, once it is as wide as the header.
    std::string PatchOf(std::vector<CellView> &cells, int line) const {
        // A spreadsheet saves an empty cell below the header's record.
        if (recordInHeader_ && cells.size() == names_.size() + 1 && cells.back().length == 0) cells.pop_back();
        if (cells.size() != names_.size()) {
            std::optional<std::string> patch;
            if (Index(columns_.patch) < cells.size())
                patch = CellText(cells[Index(columns_.patch)]);
            throw DataError(
                ErrorPlace{name_, line, patch},
                "the row has " + std::to_string(cells.size()) + " fields but the header has " +
                    std::to_string(names_.size()) +
                    (cells.size() < names_.size()
                         ? ": a value is missing or the row is cut short (is the file "
                           "truncated?)"
                         : ": a value too many (or a delimiter inside an unquoted value)"));
        }
        return CellText(cells[Index(columns_.patch)]);
    }

    // A row's wavelength and value (PatchOf has seen its width); its band.
    // The first value with a decimal mark sets the table's.
    Band CheckRow(const std::vector<CellView> &cells, int line, const std::string &id) {
        Band band;
        band.text = BandName(Trim(CellText(cells[Index(columns_.wavelength)])));
        band.line = line;
        const auto nm = WavelengthInName(band.text);
        if (!nm) {
            throw DataError(ErrorPlace{name_, line, id},
                            "'" + band.text + "' in the wavelength column (" +
                                names_[Index(columns_.wavelength)] + ") of patch " + id +
                                " is not a wavelength in nm");
        }
        band.nm = *nm;
        const CellView &value = cells[Index(columns_.value)];
        const std::string place = "patch " + id + ", " + band.text + " nm";
        if (mark_.seen.empty()) NoteMark(CellText(value), line, place);
        if (!ParseMarkedSample(value.text, mark_.mark)) {
            DataError error(ErrorPlace{name_, line, id},
                            place + ": " + MarkedSampleProblem(CellText(value), mark_));
            error.field = band.text;
            throw error;
        }
        return band;
    }

    void NoteMark(const std::string &text, int line, const std::string &place) {
        const char shown = MarkOf(text);
        if (shown == '.' || (shown == ',' && mark_.commaReadable)) {
            mark_.mark = shown;
            mark_.seen = "line " + std::to_string(line) + ", " + place + ": '" + text + "'";
        }
    }

    // A table that streams, whose first patch has whole numbers only: its
    // mark is the first one shown in the rows ahead, as far as detection reads.
    void FindMarkAhead() {
        std::string_view ahead;
        try {
            ahead = reader_.Peek(kDecimalMarkWindow);
        } catch (const DataError &) {
            return;  // a binary byte ahead: refused when its line is read
        }
        std::vector<CellView> cells;
        int line = reader_.LastLine() + 1;
        for (std::size_t at = 0; at < ahead.size() && mark_.seen.empty();) {
            const std::size_t end = ahead.find('\n', at);
            if (end == std::string_view::npos) return;  // a line the window may cut short
            const std::string_view text = ahead.substr(at, end + 1 - at);
            at = end + 1;
            try {
                if (!IsBlankLine(text) &&
                    SplitRecord(text, delimiter_, false, name_, line, cells, kMaxFields) &&
                    cells.size() == names_.size()) {
                    NoteMark(CellText(cells[Index(columns_.value)]), line,
                             "patch " + CellText(cells[Index(columns_.patch)]) + ", " +
                                 Trim(CellText(cells[Index(columns_.wavelength)])) + " nm");
                }
            } catch (const DataError &) {
                return;  // a broken row: refused in its turn
            }
            ++line;
        }
    }

    // A patch's bands go up in wavelength, and every patch has the first one's.
    void CheckBands(const std::string &id, const std::vector<Band> &bands) {
        const auto refuse = [&](const Band &band, const std::string &what) {
            DataError error(ErrorPlace{name_, band.line, id}, "patch " + id + " " + what);
            error.field = band.text;
            throw error;
        };
        for (std::size_t k = 1; k < bands.size(); ++k) {
            if (bands[k].nm == bands[k - 1].nm) {
                refuse(bands[k], "has a second row for " + bands[k].text +
                                     " nm (the first is at line " +
                                     std::to_string(bands[k - 1].line) + ")");
            }
            if (bands[k].nm < bands[k - 1].nm) {
                refuse(bands[k], "has " + bands[k].text + " nm after " + bands[k - 1].text +
                                     " nm: a patch's rows go up in wavelength");
            }
        }
        if (grid_.empty()) {
            // The first patch sets the bands: a gap or an uneven step in them
            // is its rows' fault, named where it is.
            for (std::size_t k = 2; k < bands.size(); ++k) {
                const double step = bands[1].nm - bands[0].nm, gap = bands[k].nm - bands[k - 1].nm;
                if (gap == step) continue;
                const double missing = bands[k - 1].nm + step;
                if (gap > step && std::fmod(gap, step) == 0) {
                    Band band = bands[k];
                    band.text = NumberText(missing);
                    refuse(band, "has no row for " + band.text + " nm (between " +
                                     bands[k - 1].text + " and " + bands[k].text +
                                     " nm, its rows before being " + NumberText(step) +
                                     " nm apart)");
                }
                refuse(bands[k], "has " + bands[k].text + " nm after " + bands[k - 1].text +
                                     " nm (" + NumberText(gap) +
                                     " nm apart, its rows before being " + NumberText(step) +
                                     " nm apart)");
            }
            grid_ = bands;
            gridPatch_ = id;
            return;
        }
        const std::string spans = ", where patch " + gridPatch_ + " has " +
                                  std::to_string(grid_.size()) + " rows, " + grid_.front().text +
                                  "-" + grid_.back().text + " nm";
        for (std::size_t k = 0; k < bands.size(); ++k) {
            if (k < grid_.size() && bands[k].nm == grid_[k].nm) continue;
            if (k == grid_.size()) {
                refuse(bands[k], "has a row for " + bands[k].text +
                                     " nm past the last wavelength of "
                                     "the first patch" +
                                     spans);
            }
            const bool onGrid = std::any_of(grid_.begin(), grid_.end(), [&](const Band &band) {
                return band.nm == bands[k].nm;
            });
            if (!onGrid) {
                refuse(bands[k], "has a row for " + bands[k].text +
                                     " nm, which is not a wavelength of the first patch" + spans);
            }
            Band missing = grid_[k];
            missing.line = bands[k].line;
            refuse(missing, "has no row for " + grid_[k].text + " nm (the row at line " +
                                std::to_string(bands[k].line) + " is for " + bands[k].text +
                                " nm)" + spans);
        }
        if (bands.size() < grid_.size()) {
            Band missing = grid_[bands.size()];
            missing.line = bands.back().line;
            refuse(missing, "has no row for " + missing.text + " nm: its rows end at line " +
                                std::to_string(bands.back().line) + spans);
        }
    }

    // The fields a patch record's cells stand for: the first row's, in
    // their columns' order, then a band a row.
    void SetFields(TableStart &table) {
        for (const int column : records_->FirstRow()) {
            if (column == columns_.patch) table.fields.push_back(names_[Index(column)]);
            if (column == columns_.value) table.fields.push_back(grid_.front().text);
            if (column == columns_.record) {
                table.recordField = static_cast<int>(table.fields.size());
                table.fields.emplace_back(kRecordKeyword);
            }
        }
        for (std::size_t k = 1; k < grid_.size(); ++k) table.fields.push_back(grid_[k].text);
        if (table.fields.size() > kMaxFields) {
            throw DataError(Where(headerLine_),
                            "more than " + std::to_string(kMaxFields) + " wavelengths in a patch");
        }
        patchIdName_ = names_[Index(columns_.patch)];
        patchIdNames_[0] = patchIdName_.c_str();
        table.patchIdNames = patchIdNames_;
    }

    // The table whole, where the reader keeps it: nothing more is read after.
    void Hold() {
        const std::size_t limit = std::min(reader_.MaxLineBytes(), kMaxHeldBytes);
        const std::string_view ahead = reader_.Peek(limit + 1);
        const std::string_view current = reader_.Current();
        if (ahead.data() != current.data() + current.size()) throw std::logic_error("a peek apart");
        held_ = std::string_view(current.data(), current.size() + ahead.size());
        if (held_->size() > limit) {
            throw DataError(name_,
                            "a long table whose rows go a wavelength at a time (each patch's "
                            "rows apart) is read whole before it is written, and this one is "
                            "larger than the limit of " +
                                LimitText(limit) +
                                "; one with each patch's rows together has no limit");
        }
        const std::string_view text = *held_;
        std::vector<std::vector<Band>> bands;
        std::vector<CellView> cells;
        int line = reader_.Line();
        for (std::size_t at = 0; at < text.size();) {
            HeldRow row;
            row.start = at;
            const std::string_view rest = text.substr(at);
            if (IsBlankLine(rest.substr(0, LineLength(rest)))) {
                row.end = at + LineLength(rest);
            } else {
                std::size_t fieldsEnd = 0;
                row.end = at + SplitRow(rest, delimiter_, name_, line, cells, fieldsEnd);
                const std::string id = PatchOf(cells, line);
                const auto [patch, added] = index_.try_emplace(id, ids_.size());
                if (added) {
                    ids_.push_back(id);
                    bands.emplace_back();
                    rowsOf_.emplace_back();
                    recordsOf_.push_back(RecordText(cells));
                } else if (RecordText(cells) != recordsOf_[patch->second]) {
                    DataError error(ErrorPlace{name_, line, id},
                                    "patch " + id +
                                        " records another conversion in this row than "
                                        "in its first");
                    error.field = kRecordKeyword;
                    throw error;
                }
                row.patch = patch->second;
                row.band = rowsOf_[row.patch].size();
                bands[row.patch].push_back(CheckRow(cells, line, id));
                rowsOf_[row.patch].push_back(rows_.size());
            }
            line += std::max(
                1, LinesBefore(text.substr(row.start, row.end - row.start), row.end - row.start));
            at = row.end;
            rows_.push_back(row);
        }
        for (std::size_t p = 0; p < ids_.size(); ++p) CheckBands(ids_[p], bands[p]);
        converted_.resize(ids_.size());
        records_->Hold(&index_, &converted_);
    }

    // A held patch's rows, joined: a last row without a line ending gets one.
    std::string_view NextHeld(bool &record) {
        if (nextHeld_ == ids_.size()) return {};
        record = true;
        patchRows_.clear();
        for (const std::size_t r : rowsOf_[nextHeld_]) {
            patchRows_.append(held_->substr(rows_[r].start, rows_[r].end - rows_[r].start));
            if (!patchRows_.ends_with('\n')) patchRows_ += '\n';
        }
        ++nextHeld_;
        return patchRows_;
    }

    LineReader &reader_;
    OutputBuffer &out_;
    const std::string &name_;
    char delimiter_ = ',';
    std::string header_;      // the header's text, line ending included
    std::string headerTail_;  // blank lines after it
    std::vector<CellView> headerCells_;  // without a record cell
    std::size_t headerEnd_ = 0;          // past the header's last cell
    std::optional<std::string> recordInHeader_;
    int headerLine_ = 0;
    std::vector<std::string> names_;  // the header's cells
    Columns columns_;
    std::optional<LongRecords> records_;
    std::vector<Band> grid_;  // the first patch's bands, which every patch has
    std::string gridPatch_;
    std::string patchIdName_;
    const char *patchIdNames_[1] = {nullptr};
    DecimalMark mark_;
    std::string lastId_;  // the patch streamed last
    bool streamed_ = false;
    bool pending_ = false;  // the first patch is the current view
    bool started_ = false;
    // Held: the table from its first row, its rows, and each patch's rows and converted text.
    std::optional<std::string_view> held_;
    std::vector<HeldRow> rows_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::string> ids_;
    std::vector<std::vector<std::size_t>> rowsOf_;
    std::vector<std::string> recordsOf_;
    std::vector<std::string> converted_;
    std::string patchRows_;
    std::size_t nextHeld_ = 0;
};

}  // namespace

bool LooksLikeLongTable(std::string_view start) {
    static const std::string kName = "detection";
    std::size_t at = 0;  // past blank lines and comments: the header
    while (at < start.size()) {
        const std::size_t end = start.find('\n', at);
        if (end == std::string_view::npos) return false;
        const std::string_view line = start.substr(at, end + 1 - at);
        if (!IsBlankLine(line) && !IsCommentLine(line)) break;
        at = end + 1;
    }
    const char delimiter = PickTableDelimiter(start.substr(at));
    std::vector<std::string> names;
    std::vector<CellView> cells;
    Columns columns;
    // The first rows' patches and wavelengths: two rows of a long table
    // share one (the patch, or in pandas' order the wavelength).
    std::vector<std::string> patches;
    std::vector<double> wavelengths;
    bool unnamed = false;
    // With either mark where commas separate no fields.
    const auto IsNumber = [&](std::string_view text) {
        return ParseSampleValue(text).has_value() ||
               (delimiter != ',' && ParseMarkedSample(text, ','));
    };
    while (at < start.size() && patches.size() < 3) {
        const std::size_t end = start.find('\n', at);
        if (end == std::string_view::npos) break;  // a line the window may cut short
        const std::string_view line = start.substr(at, end + 1 - at);
        at = end + 1;
        if (IsBlankLine(line)) continue;
        try {
            if (!SplitRecord(line, delimiter, false, kName, 0, cells, 4096)) return false;
        } catch (const DataError &) {
            return false;
        }
        if (names.empty()) {
            for (const CellView &cell : cells) names.push_back(Trim(CellText(cell)));
            // A converted table's record cell has no cell below it.
            if (names.size() > 1 && RecordInCell(names.back())) names.pop_back();
            if (names.size() < 3 || WavelengthsAcross(names) >= 2) return false;
            continue;
        }
        // A row cut short or too long is refused in its turn, naming its line;
        // one with an empty cell below the record is as a spreadsheet saves it.
        if (cells.size() == names.size() + 1 && cells.back().length == 0) cells.pop_back();
        if (cells.size() != names.size()) continue;
        if (patches.empty()) {
            columns = FindColumns(names, cells, false);
            // A patch column may go by any name once the others are named,
            // if it holds no numbers: a wavelength a row of patches named
            // value and the like has numbers there.
            unnamed = columns.patch < 0;
            if (unnamed) columns = FindColumns(names, cells, true);
            if (!columns.Whole()) return false;
        }
        if (unnamed && IsNumber(cells[static_cast<std::size_t>(columns.patch)].text)) return false;
        const auto nm = WavelengthInName(
            BandName(Trim(CellText(cells[static_cast<std::size_t>(columns.wavelength)]))));
        if (!nm || !IsNumber(cells[static_cast<std::size_t>(columns.value)].text)) return false;
        patches.push_back(CellText(cells[static_cast<std::size_t>(columns.patch)]));
        wavelengths.push_back(*nm);
    }
    return patches.size() >= 2 && (patches[0] == patches[1] || wavelengths[0] == wavelengths[1]);
}

std::unique_ptr<FormatReader> ReadLongTable(LineReader &reader, OutputBuffer &out) {
    return std::make_unique<LongTableReader>(reader, out);
}

}  // namespace tarvik_convert
