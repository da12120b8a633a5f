#include "reference_format.h"

#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "cgats_format.h"
#include "conversion.h"
#include "option_words.h"
#include "errors.h"
#include "keyword_lines.h"
#include "row_converter.h"
#include "text_case.h"
#include "wavelength_bands.h"

namespace tarvik_convert {
namespace {

// Cells of the header row that name wavelengths, at least: a keyword line
// such as SPECTRAL_START_NM<TAB>380 names one, a header row dozens.
constexpr int kHeaderWavelengths = 3;

constexpr const char *kPatchIdNames[] = {"ID", "SAMPLE_ID", "Name", "SAMPLE_NAME"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The line without its line ending.
std::string_view Content(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// A cell's padding: blanks only, as a rewritten cell keeps them; a carriage
// return inside a line is never padding that a new value could overwrite.
std::string_view WithoutPadding(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::string_view Unquoted(std::string_view text, bool &quoted) {
    quoted = text.size() >= 2 && text.front() == '"' && text.back() == '"';
    return quoted ? text.substr(1, text.size() - 2) : text;
}

// Whether `line` is the header row: tab-separated, no comment, and naming
// wavelengths in several of its cells.
bool IsHeaderRow(std::string_view line) {
    const std::string_view content = Trimmed(line);
    if (content.empty() || content.front() == '#' || content.find('\t') == std::string_view::npos) {
        return false;
    }
    int named = 0;
    for (std::size_t at = 0; at <= content.size();) {
        std::size_t end = content.find('\t', at);
        if (end == std::string_view::npos) end = content.size();
        if (WavelengthInName(Trimmed(content.substr(at, end - at)))) ++named;
        if (named >= kHeaderWavelengths) return true;
        at = end + 1;
    }
    return false;
}

// The cells of a line: a tab ends each, and the blanks around its value
// are its padding, inside the cell (offset, length) but not in its text; a
// value in double quotes loses them. Tabs at the end of a line hold no
// values, so empty cells past `width` are dropped (width 0: every trailing
// empty cell, as in the header row). Stops one cell past `maxCells` when
// more values follow.
void SplitCells(std::string_view line, std::size_t width, std::size_t maxCells,
                std::vector<CellView> &cells) {
    cells.clear();
    const std::string_view content = Content(line);
    for (std::size_t at = 0;;) {
        std::size_t end = content.find('\t', at);
        if (end == std::string_view::npos) end = content.size();
        CellView cell;
        cell.offset = at;
        std::string_view raw = content.substr(at, end - at);
        // Carriage returns right after a value stay after its rewritten text.
        const std::string_view value = WithoutPadding(raw);
        std::size_t valueEnd = static_cast<std::size_t>(value.data() - raw.data()) + value.size();
        const std::size_t returnsAt = raw.find_last_not_of('\r', valueEnd == 0 ? 0 : valueEnd - 1);
        if (valueEnd > 0 && raw[valueEnd - 1] == '\r') {
            valueEnd = returnsAt == std::string_view::npos ? 0 : returnsAt + 1;
            raw = raw.substr(0, valueEnd);
        }
        cell.length = raw.size();
        cell.text = Unquoted(WithoutPadding(raw), cell.quoted);
        cells.push_back(cell);
        if (end == content.size()) break;
        at = end + 1;
        if (cells.size() > maxCells) {
            if (!Trimmed(content.substr(at)).empty()) return;
            break;
        }
    }
    while (cells.size() > width && cells.back().text.empty() && !cells.back().quoted) cells.pop_back();
}

ErrorPlace Where(const std::string &name, int line) { return {name, line}; }

class ReferenceRecords final : public RecordSyntax {
public:
    explicit ReferenceRecords(const std::string &name) : name_(name) {}

    std::size_t Split(std::string_view text, int, std::size_t width, std::vector<CellView> &cells,
                      int &lines) const override {
        const std::size_t newline = text.find('\n');
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        lines = 1;
        if (Trimmed(text.substr(0, end)).empty()) {
            cells.clear();
        } else {
            SplitCells(text.substr(0, end), width, width, cells);
        }
        return end;
    }

    DataError WrongWidth(long row, std::size_t count, std::size_t width, int line,
                         bool endsInput) const override {
        std::string what = "data row " + std::to_string(row) + " has " +
                           (count < width ? std::to_string(count) : "more than " + std::to_string(width)) +
                           " values but the header row has " + std::to_string(width) + " fields";
        if (count > width) {
            what += ": a value too many, or two rows on one line";
        } else if (endsInput) {
            what += ": the file ends inside the row, so it is truncated";
        } else {
            what += ": a value is missing or the row is cut short";
        }
        return DataError(Where(name_, line), what);
    }

    void Write(std::string_view record, std::span<const CellView> cells, TableConverter &table,
               std::string &, std::string &out) const override {
        table.WriteRow(record, cells, out);
    }

private:
    const std::string &name_;
};

class ReferenceReader final : public FormatReader {
public:
    ReferenceReader(LineReader &reader, OutputBuffer &out)
        : reader_(reader), out_(out), name_(reader.Name()), records_(name_) {}

    bool NextTable(TableStart &table, bool) override {
        if (started_) {
            CopyRest();
            return false;
        }
        started_ = true;
        std::string_view line;
        for (;;) {
            line = NextLine();
            if (line.empty()) throw NoHeaderRow();
            if (IsHeaderRow(line)) break;
            if (StartsWithIgnoringCase(Trimmed(line), "BEGIN_DATA")) {
                throw DataError(Where(name_, reader_.Line()),
                                "a BEGIN_DATA_FORMAT or BEGIN_DATA line before any header row: the "
                                "file is CGATS (" + OptionWord(OptionId::kFormat, "cgats") + ")");
            }
            Preamble(line);
        }
        headerRow_ = line;
        headerLine_ = reader_.Line();
        SplitCells(headerRow_, 0, kMaxFields, headerCells_);
        if (headerCells_.size() > kMaxFields) {
            throw DataError(Where(name_, reader_.Line()),
                            "the header row has more than " + std::to_string(kMaxFields) + " fields");
        }
        for (const CellView &cell : headerCells_) table.fields.emplace_back(cell.text);
        table.keywords = std::move(keywords_);
        table.where = name_;
        table.part = "the file";
        if (recordedAt_) table.record = recordedText_;
        table.recordWhere = {name_, recordedAt_ ? recordedLine_ : reader_.Line()};
        table.patchIdNames = kPatchIdNames;
        table.withoutBands = "no spectral fields: no field of the header row carries a wavelength "
                             "(such as 380nm)";
        table.last = true;
        return true;
    }

    void WriteHeader(const std::optional<std::string> &record) override {
        if (record) {
            if (recordedAt_) {
                const auto [offset, length] = *recordedAt_;
                preamble_.replace(offset, length, CgatsString(ChainRecord(recordedText_, *record)));
            } else {
                preamble_ += std::string(kRecordKeyword) + separator_ + CgatsString(*record) + lineEnding_;
            }
        }
        out_.Append(preamble_);
        out_.Append(dropped_.empty() ? headerRow_ : WithoutCells(headerRow_, headerCells_, dropped_));
        preamble_ = std::string();
        headerRow_ = std::string();
    }

    void DropFields(const TableStart &table, const BandLayout &layout) override {
        // Keyword lines here are free text to this layout: one that states the
        // fields or bands cannot be brought in step, so it is not left stale.
        for (const auto &[keyword, value] : table.keywords) {
            if (StartsWithIgnoringCase(keyword, "SPECTRAL_") ||
                EqualsIgnoringCase(keyword, "NUMBER_OF_FIELDS")) {
                throw DataError(Where(name_, headerLine_),
                                OptionWord(OptionId::kGrid, "10") + " cannot bring the file's " + keyword +
                                    " line in step with the bands it leaves out");
            }
        }
        dropped_ = layout.droppedFields;
    }

    const RecordSyntax &Records() const override { return records_; }

    std::string_view NextData(bool &record) override {
        const std::string_view line = NextLine();
        if (line.empty()) {
            endedInData_ = true;
            return line;
        }
        if (IsEndData(line)) {
            endLine_ = line;
            return {};
        }
        record = !Trimmed(line).empty();
        return line;
    }

    bool InputEnded(bool over) override { return over ? endedInData_ : reader_.AtEnd(); }

    void EndData(long rows, bool skipped) override {
        if (skipped || !setCount_ || *setCount_ == rows) return;
        throw DataError(Where(name_, endedInData_ ? lastLine_ : reader_.Line()),
                        "NUMBER_OF_SETS is " + std::to_string(*setCount_) + " but the file holds " +
                            std::to_string(rows) + " data rows" +
                            (endedInData_ && *setCount_ > rows ? ": the file is truncated" : ""));
    }

    void AfterData(bool skipped) override {
        if (!skipped) out_.Append(endLine_);
    }

private:
    // The next line, the first one's line ending noted.
    std::string_view NextLine() {
        std::string_view line = reader_.NextLine();
        if (line.empty()) return line;
        if (first_) {
            first_ = false;
            NoteLineEnding(line, lineEnding_);
        }
        if (!Trimmed(line).empty()) anyText_ = true;
        lastLine_ = reader_.Line();
        return line;
    }

    DataError NoHeaderRow() const {
        if (!anyText_) return DataError(name_, "the file is empty");
        return DataError(name_, "no header row: no tab-separated line names wavelength fields "
                                "(such as 380nm) in at least " +
                                    std::to_string(kHeaderWavelengths) + " of its cells");
    }

    // A line before the header row: held until the record is known. A
    // keyword line (a keyword of letters, digits and '_', blanks, a value)
    // tells the conditions and where an earlier record is.
    void Preamble(std::string_view line) {
        const std::size_t lineStart = preamble_.size();
        // Held whole, so bounded as a line is.
        if (lineStart + line.size() > reader_.MaxLineBytes()) {
            throw DataError(Where(name_, reader_.Line()),
                            "the text before the header row is longer than the limit of " +
                                LimitText(reader_.MaxLineBytes()));
        }
        preamble_.append(line);
        const std::string_view content = Content(line);
        std::size_t k = 0;
        while (k < content.size() &&
               (std::isalnum(static_cast<unsigned char>(content[k])) || content[k] == '_')) {
            ++k;
        }
        if (k == 0 || !std::isalpha(static_cast<unsigned char>(content[0])) ||
            k == content.size() || (content[k] != ' ' && content[k] != '\t')) {
            return;
        }
        std::size_t v = k;
        while (v < content.size() && (content[v] == ' ' || content[v] == '\t')) ++v;
        if (!sawKeyword_) separator_ = std::string(content.substr(k, v - k));
        sawKeyword_ = true;
        const std::string_view raw = Trimmed(content.substr(v));
        bool quoted = false;
        const std::string_view value = Unquoted(raw, quoted);
        const std::string_view keyword = content.substr(0, k);
        if (keyword == kRecordKeyword) {
            recordedAt_ = {lineStart + v, raw.size()};
            recordedText_ = std::string(value);
            recordedLine_ = reader_.Line();
        } else if (EqualsIgnoringCase(keyword, "NUMBER_OF_SETS")) {
            setCount_ = CountValue(value);
            if (!setCount_) {
                throw DataError(Where(name_, reader_.Line()), "NUMBER_OF_SETS is not a count");
            }
        }
        keywords_.emplace_back(std::string(keyword), std::string(value));
    }

    // After the data: what follows END_DATA, as it stands. A second table
    // would be left unconverted under a record that says otherwise.
    void CopyRest() {
        for (std::string_view line = NextLine(); !line.empty(); line = NextLine()) {
            if (IsHeaderRow(line)) {
                throw DataError(Where(name_, reader_.Line()),
                                "a second header row after END_DATA: a reference file holds one "
                                "table");
            }
            out_.Append(line);
        }
    }

    LineReader &reader_;
    OutputBuffer &out_;
    const std::string &name_;
    ReferenceRecords records_;
    std::string preamble_, headerRow_;
    std::vector<CellView> headerCells_;  // views into headerRow_
    int headerLine_ = 0;
    std::vector<int> dropped_;  // --grid 10
    Keywords keywords_;
    std::optional<std::pair<std::size_t, std::size_t>> recordedAt_;  // raw value in `preamble_`
    std::string recordedText_;
    int recordedLine_ = 0;
    std::optional<long> setCount_;
    std::string separator_ = "\t";  // after a keyword, as the file's first keyword line has it
    std::string lineEnding_ = "\n";
    std::string_view endLine_;  // valid until the next line is read
    int lastLine_ = 0;
    bool endedInData_ = false;
    bool started_ = false;
    bool sawKeyword_ = false;
    bool anyText_ = false;
    bool first_ = true;
};

}  // namespace

bool LooksLikeReference(std::string_view start) {
    if (!StartsWithSheetType(start)) return false;
    bool sheetType = true;
    for (std::size_t at = 0; at < start.size();) {
        std::size_t end = start.find('\n', at);
        if (end == std::string_view::npos) end = start.size();
        const std::string_view line = start.substr(at, end - at);
        at = end + 1;
        if (Trimmed(line).empty()) continue;
        // A TSV header whose first field starts as a sheet type does is no sheet type.
        if (std::exchange(sheetType, false)) {
            if (Trimmed(line).find('\t') != std::string_view::npos) return false;
            continue;
        }
        if (StartsWithIgnoringCase(Trimmed(line), "BEGIN_DATA")) return false;
        if (IsHeaderRow(line)) return true;
    }
    return false;
}

std::unique_ptr<FormatReader> ReadReference(LineReader &reader, OutputBuffer &out) {
    return std::make_unique<ReferenceReader>(reader, out);
}

}  // namespace tarvik_convert
