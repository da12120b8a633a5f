#include "cgats_format.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "conversion.h"
#include "decimal_mark_scan.h"
#include "errors.h"
#include "keyword_lines.h"
#include "row_converter.h"
#include "sample_text.h"
#include "text_case.h"

namespace tarvik_convert {
namespace {

ErrorPlace Where(const std::string &name, int line) { return {name, line}; }

bool IsKeyword(const CellView &token, std::string_view keyword) {
    return !token.quoted && EqualsIgnoringCase(token.text, keyword);
}

void CheckNoInclude(const std::vector<CellView> &tokens, const std::string &name, int line) {
    for (const CellView &token : tokens) {
        // Asked of every data token: the first byte rules out nearly all.
        if (token.text.empty() || (token.text[0] != '.' && token.text[0] != '$')) continue;
        if (IsKeyword(token, ".INCLUDE") || IsKeyword(token, "$INCLUDE")) {
            throw DataError(Where(name, line),
                            "include directives are not supported: the file must hold all of "
                            "its own data");
        }
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where an unquoted token that starts at `i` ends. With `tabs`, spaces
// are a value's own unless a tab, a comment or the line end follows them.
std::size_t TokenEnd(std::string_view line, std::size_t i, bool tabs) {
    std::size_t end = i;
    while (end < line.size()) {
        const char c = line[end];
        if (c == '\t' || c == '\r' || c == '\n') break;
        if (c == ' ') {
            if (!tabs) break;
            std::size_t next = end;
            while (next < line.size() && line[next] == ' ') ++next;
            if (next == line.size() || line[next] == '\t' || line[next] == '\r' ||
                line[next] == '\n' || line[next] == '#') {
                break;
            }
            end = next;
        }
        ++end;
    }
    return end;
}

// The unquoted token at `at` read as a number while it is passed: where the
// token ends, or npos when it is not a plain number that ends where the
// token does (it is then scanned and read as any other token).
// `places`, unless null, gets the token's decimals (ValueReading::places).
std::size_t ReadNumberToken(std::string_view line, std::size_t at, bool tabs, double &value,
                            signed char *places) {
    const char *end;
    if (places != nullptr) {
        int decimals;
        end = ReadSampleAt(line.data() + at, line.data() + line.size(), value, decimals);
        *places = static_cast<signed char>(decimals);
    } else {
        end = ReadSampleAt(line.data() + at, line.data() + line.size(), value);
    }
    if (end == nullptr) return std::string_view::npos;
    const auto i = static_cast<std::size_t>(end - line.data());
    if (tabs) return TokenEnd(line, at, true) == i ? i : std::string_view::npos;
    return i == line.size() || IsBlank(line[i]) ? i : std::string_view::npos;
}

// Reads the spectral token of band `band` at `at` into `reading` and adds
// it to `tokens`; false (the band unread) when it must be scanned as any
// other token.
bool ReadBandToken(std::string_view line, std::size_t at, std::size_t band, bool tabs,
                   const ValueReading &reading, std::vector<CellView> &tokens) {
    const std::size_t end = ReadNumberToken(line, at, tabs, reading.values[band],
                                            reading.places.empty() ? nullptr : &reading.places[band]);
    reading.read[band] = end != std::string_view::npos;
    if (reading.read[band] == 0) return false;
    CellView token;
    token.offset = at;
    token.length = end - at;
    token.text = line.substr(at, end - at);
    tokens.push_back(token);
    return true;
}

// The tokens of one line: blanks separate them (with `tabs`, only blanks
// that hold a tab), '#' starts a comment, and a quoted value must close on
// its line. Stops after `maxTokens` + 1 tokens: a data row with more is
// refused, and a line of nothing but short tokens must not take memory many
// times its length. With `reading`, the spectral values are read as their
// tokens are passed, and `directive` is set when a token that is not a value
// read so may be a directive (CheckNoInclude).
void Tokenize(std::string_view line, const std::string &name, int lineNumber,
              std::vector<CellView> &tokens, std::size_t maxTokens = std::string_view::npos,
              bool tabs = false, const ValueReading *reading = nullptr,
              bool *directive = nullptr) {
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size() && tokens.size() <= maxTokens) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (const int band = reading != nullptr ? reading->BandOf(tokens.size()) : -1;
                   band >= 0 && ReadBandToken(line, i, static_cast<std::size_t>(band), tabs,
                                              *reading, tokens)) {
            i = tokens.back().offset + tokens.back().length;
        } else if (c == '#') {
            return;
        } else if (c == '"' || c == '\'') {
            std::size_t close = i + 1;
            while (close < line.size() && line[close] != c && line[close] != '\n') ++close;
            if (close >= line.size() || line[close] != c) {
                throw DataError(Where(name, lineNumber),
                                "a quoted value is not closed on its line: the file is truncated "
                                "or a quote is missing");
            }
            CellView token;
            token.offset = i;
            token.length = close + 1 - i;
            token.text = line.substr(i + 1, close - i - 1);
            token.quoted = true;
            tokens.push_back(token);
            i = close + 1;
        } else {
            const std::size_t end = TokenEnd(line, i, tabs);
            CellView token;
            token.offset = i;
            token.length = end - i;
            token.text = line.substr(i, end - i);
            tokens.push_back(token);
            if (directive != nullptr && (c == '.' || c == '$')) *directive = true;
            i = end;
        }
    }
}

// A keyword's value: a quoted one's text, or an unquoted one running from
// `value` to the end of `last`, the line's last token (a spreadsheet drops
// the quotes when it saves: WEIGHTING_FUNCTION<TAB>ILLUMINANT, D50), so its
// trailing separators and comment are left out.
std::string_view UnquotedToEnd(std::string_view line, const CellView &value, const CellView &last) {
    if (value.quoted) return value.text;
    return line.substr(value.offset, last.offset + last.length - value.offset);
}

std::string CannotRead(const std::string &what) { return "cannot be read as CGATS: " + what; }

// Fields that identify patches, in the order they are looked for.
constexpr const char *kPatchIdNames[] = {"SAMPLE_ID", "SAMPLE_NAME"};

// Whether the data format separates its field names by tabs alone: every
// boundary between two names on a line holds a tab, and there is one. Then
// a data line that holds a tab is split at tabs, so that an unquoted value
// may hold spaces ("dark skin", "3YR 3.7/3.2"), as tab-separated files
// write them.
class TabRule {
public:
    // Two field names next to each other on `line`.
    void Boundary(std::string_view line, const CellView &before, const CellView &after) {
        const std::size_t start = before.offset + before.length;
        const bool tab = line.substr(start, after.offset - start).find('\t') != std::string_view::npos;
        (tab ? tabs_ : spaces_) = true;
    }
    bool Tabs() const { return tabs_ && !spaces_; }

private:
    bool tabs_ = false, spaces_ = false;
};

// A table's header: everything from the end of the previous table's data
// (or the start of the file) to its BEGIN_DATA line.
struct Header {
    std::string text;
    std::size_t formatLineStart = 0;
    int formatLine = 0;
    bool formatSeen = false;
    bool formatClosed = false;
    std::vector<std::string> fields;
    std::optional<std::pair<std::size_t, std::size_t>> recordedBefore;  // raw token in `text`
    std::string recordedText;
    int recordedLine = 0;
    std::optional<long> fieldCount, setCount;
    TabRule tabRule;
    Keywords keywords;  // keyword and value of each header line, for the colorimetry
    // For --grid 10: the lines that name fields, and the values that state
    // how many fields and bands there are, as raw tokens in `text`.
    struct FormatLine {
        std::size_t start = 0, length = 0;
        std::vector<CellView> tokens;  // offsets within the line
        std::vector<int> fields;       // each token's field, -1 for a keyword
    };
    std::vector<FormatLine> formatLines;
    struct StatedValue {
        std::string keyword;
        std::size_t offset = 0, length = 0;
        bool quoted = false;
    };
    std::vector<StatedValue> stated;
};

// Keywords that state what --grid 10 changes, and what they state.
enum class Stated { kFields, kBands, kFirst, kLast, kStep };
constexpr std::pair<std::string_view, Stated> kStatedKeywords[] = {
    {"NUMBER_OF_FIELDS", Stated::kFields},     {"SPECTRAL_BANDS", Stated::kBands},
    {"SPECTRAL_START_NM", Stated::kFirst},     {"SPECTRAL_END_NM", Stated::kLast},
    {"SPECTRAL_DELTA_NM", Stated::kStep},      {"SPECTRAL_STEP_NM", Stated::kStep},
    {"SPECTRAL_INTERVAL_NM", Stated::kStep},
};

std::optional<Stated> StatedBy(std::string_view keyword) {
    for (const auto &[name, what] : kStatedKeywords) {
        if (EqualsIgnoringCase(keyword, name)) return what;
    }
    return std::nullopt;
}

// A data row: its tokens, one line at a time.
// Whether a data line holds a record (not blank, nor a comment).
bool HoldsTokens(std::string_view line) {
    for (const char c : line) {
        if (c == '#') return false;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return true;
    }
    return false;
}

// Where the lines of a block must end: before the first line that may be
// END_DATA (any spelling of it, anywhere on a line, goes the line way).
std::size_t BeforeEndData(std::string_view bytes) {
    for (std::size_t at = bytes.find('_', 3); at != std::string_view::npos;
         at = bytes.find('_', at + 1)) {
        if (!StartsWithIgnoringCase(bytes.substr(at - 3), "END_DATA")) continue;
        const std::size_t newline = bytes.rfind('\n', at);
        return newline == std::string_view::npos ? 0 : newline + 1;
    }
    return bytes.size();
}

class CgatsRecords final : public RecordSyntax {
public:
    explicit CgatsRecords(const std::string &name) : name_(name) {}

    // Set between tables, never while a table's data is read.
    void SplitAtTabs(bool tabs) { tabs_ = tabs; }

    std::size_t Split(std::string_view text, int line, std::size_t width,
                      std::vector<CellView> &cells, int &lines) const override {
        return SplitLine(text, line, width, cells, lines, nullptr);
    }

    std::size_t SplitReading(std::string_view text, int line, std::size_t width,
                             std::vector<CellView> &cells, int &lines,
                             const ValueReading &reading) const override {
        return SplitLine(text, line, width, cells, lines, &reading);
    }

    bool HoldsRecord(std::string_view line) const override { return HoldsTokens(line); }

    DataError WrongWidth(long row, std::size_t count, std::size_t width, int line,
                         bool endsInput) const override {
        if (endsInput) return Truncated(name_, line);
        // Tokenizing stopped at the first value too many.
        std::string what = "data row " + std::to_string(row) + " has " +
                           (count < width ? std::to_string(count) : "more than " + std::to_string(width)) +
                           " values but the format has " + std::to_string(width) + " fields";
        what += count < width ? ": a value is missing or the row is cut short"
                              : ": a value too many, or two rows on one line";
        return DataError(Where(name_, line), what);
    }

    void Write(std::string_view record, std::span<const CellView> cells, TableConverter &table,
               std::string &, std::string &out) const override {
        table.WriteRow(record, cells, out);
    }

    static DataError Truncated(const std::string &name, int line) {
        return DataError(Where(name, line), "the data section has no END_DATA: the file is truncated");
    }

private:
    std::size_t SplitLine(std::string_view text, int line, std::size_t width,
                          std::vector<CellView> &cells, int &lines,
                          const ValueReading *reading) const {
        const std::size_t newline = text.find('\n');
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        const std::string_view row = text.substr(0, end);
        // Only an unquoted token that starts with '.' or '$' can be one.
        bool directive = false;
        Tokenize(row, name_, line, cells, width, tabs_ && row.find('\t') != std::string_view::npos,
                 reading, &directive);
        if (directive) CheckNoInclude(cells, name_, line);
        lines = 1;
        return end;
    }

    const std::string &name_;
    bool tabs_ = false;
};

class CgatsReader final : public FormatReader {
public:
    CgatsReader(LineReader &reader, OutputBuffer &out)
        : reader_(reader), out_(out), name_(reader.Name()), records_(name_) {}

    bool NextTable(TableStart &table, bool anyConverted) override {
        for (;;) {
            std::string_view line = NextLine();
            if (line.empty()) break;
            Tokenize(line, name_, reader_.Line(), tokens_, kMaxFields);
            CheckNoInclude(tokens_, name_, reader_.Line());
            if (!tokens_.empty()) anyText_ = true;
            if (HeaderLine(line)) {
                StartTable(table);
                return true;
            }
        }
        Finish(anyConverted);
        return false;
    }

    void WriteHeader(const std::optional<std::string> &record) override {
        if (record) {
            std::string &text = header_.text;
            if (header_.recordedBefore) {
                const auto [offset, length] = *header_.recordedBefore;
                text.replace(offset, length, CgatsString(ChainRecord(header_.recordedText, *record)));
            } else {
                std::string lines;
                if (!declared_) {
                    lines += "KEYWORD \"" + std::string(kRecordKeyword) + "\"" + lineEnding_;
                }
                declared_ = true;
                lines += std::string(kRecordKeyword) + " " + CgatsString(*record) + lineEnding_;
                text.insert(header_.formatLineStart, lines);
            }
        }
        out_.Append(header_.text);
        setCount_ = header_.setCount;
        header_ = Header{};
    }

    void DropFields(const TableStart &, const BandLayout &layout) override {
        const std::vector<int> &dropped = layout.droppedFields;
        const auto goes = [&](int field) {
            return field >= 0 && std::binary_search(dropped.begin(), dropped.end(), field);
        };
        struct Edit {
            std::size_t offset, length;
            std::string text;
        };
        std::vector<Edit> edits;
        for (const Header::FormatLine &names : header_.formatLines) {
            std::vector<int> going;
            for (std::size_t t = 0; t < names.fields.size(); ++t) {
                if (goes(names.fields[t])) going.push_back(static_cast<int>(t));
            }
            if (going.empty()) continue;
            // A line of nothing but dropped names goes whole.
            const std::string_view text =
                std::string_view(header_.text).substr(names.start, names.length);
            edits.push_back({names.start, names.length,
                             going.size() == names.tokens.size()
                                 ? std::string()
                                 : WithoutCells(text, names.tokens, going)});
        }
        for (const Header::StatedValue &value : header_.stated) {
            long now = 0;
            switch (*StatedBy(value.keyword)) {
                case Stated::kFields:
                    now = static_cast<long>(header_.fields.size() - dropped.size());
                    break;
                case Stated::kBands: now = static_cast<long>(layout.all.size()); break;
                case Stated::kFirst: now = layout.all.front().wavelength; break;
                case Stated::kLast: now = layout.all.back().wavelength; break;
                case Stated::kStep: now = 10; break;
            }
            // Written as it was ("380.000000" stays so), the number apart.
            const std::string_view was = std::string_view(header_.text).substr(
                value.offset + (value.quoted ? 1 : 0), value.length - (value.quoted ? 2 : 0));
            const std::size_t point = was.find('.');
            std::string number = std::to_string(now);
            if (point != std::string_view::npos) number += was.substr(point);
            if (ParseSampleValue(was) == static_cast<double>(now)) continue;
            if (value.quoted) number = "\"" + number + "\"";
            edits.push_back({value.offset, value.length, number});
        }
        // From the end, so that the offsets of those before stay right.
        std::sort(edits.begin(), edits.end(),
                  [](const Edit &a, const Edit &b) { return a.offset > b.offset; });
        for (const Edit &edit : edits) {
            header_.text.replace(edit.offset, edit.length, edit.text);
            const auto shift = [&](std::size_t &offset) {
                if (offset > edit.offset) offset = offset + edit.text.size() - edit.length;
            };
            shift(header_.formatLineStart);
            if (header_.recordedBefore) shift(header_.recordedBefore->first);
        }
    }

    const RecordSyntax &Records() const override { return records_; }

    std::string_view DataWindow(int &line) override {
        line = reader_.LastLine() + 1;
        try {
            return reader_.Peek(kDecimalMarkWindow);
        } catch (const DataError &) {
            return {};  // a binary byte ahead: refused when its line is read
        }
    }

    std::string_view NextData(bool &record) override {
        const std::string_view line = NextLine();
        if (line.empty()) {
            truncated_ = true;
            return line;
        }
        if (IsEndData(line)) {
            endLine_ = line;
            return {};
        }
        record = HoldsTokens(line);
        return line;
    }

    std::string_view NextRecords(std::size_t wanted) override {
        const std::string_view block = reader_.NextBlock(wanted, BeforeEndData);
        if (!block.empty()) lastLine_ = reader_.LastLine();
        return block;
    }

    bool InputEnded(bool over) override { return over ? truncated_ : reader_.AtEnd(); }

    void EndData(long rows, bool skipped) override {
        if (truncated_) throw CgatsRecords::Truncated(name_, lastLine_);
        Tokenize(endLine_, name_, reader_.Line(), tokens_);
        CheckNoInclude(tokens_, name_, reader_.Line());
        if (skipped) return;
        if (setCount_ && *setCount_ != rows) {
            throw DataError(Where(name_, reader_.Line()),
                            CannotRead("NUMBER_OF_SETS is " + std::to_string(*setCount_) +
                                       " but the data section holds " + std::to_string(rows) +
                                       " sets"));
        }
    }

    void AfterData(bool skipped) override {
        if (skipped) return;
        out_.Append(endLine_);
        // Keywords after END_DATA on its line are rare: they are copied as
        // they stand, but a new table cannot start there.
        for (const CellView &token : tokens_) {
            if (IsKeyword(token, "BEGIN_DATA_FORMAT") || IsKeyword(token, "BEGIN_DATA")) {
                throw DataError(Where(name_, reader_.Line()),
                                CannotRead("a new table starts on the END_DATA line"));
            }
        }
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
        lastLine_ = reader_.Line();
        return line;
    }

    long ReadCount(const char *keyword, const CellView &value) const {
        const auto count = CountValue(value.text);
        if (!count) {
            throw DataError(Where(name_, reader_.Line()),
                            CannotRead(std::string(keyword) + " is not a count"));
        }
        return *count;
    }

    // True at the table's BEGIN_DATA.
    bool HeaderLine(std::string_view line) {
        const std::size_t lineStart = header_.text.size();
        // The header is held until its data starts, so it is bounded as a line is.
        if (lineStart + line.size() > reader_.MaxLineBytes()) {
            throw DataError(Where(name_, reader_.Line()),
                            CannotRead("the header before BEGIN_DATA is longer than the limit of " +
                                       LimitText(reader_.MaxLineBytes())));
        }
        if (tokens_.size() > kMaxFields) {
            throw DataError(Where(name_, reader_.Line()),
                            CannotRead("a header line holds more than " +
                                       std::to_string(kMaxFields) + " values"));
        }
        header_.text.append(line);
        Header::FormatLine names{lineStart, line.size(), {}, {}};
        const auto noteNames = [&] {
            if (names.fields.empty()) return;
            names.tokens = tokens_;
            for (CellView &token : names.tokens) token.text = {};  // the line is not kept
            names.fields.resize(tokens_.size(), -1);
            header_.formatLines.push_back(std::move(names));
        };
        bool previousIsName = false;
        for (std::size_t t = 0; t < tokens_.size(); ++t) {
            const CellView &token = tokens_[t];
            const bool hasNext = t + 1 < tokens_.size();
            if (header_.formatSeen && !header_.formatClosed) {
                if (IsKeyword(token, "END_DATA_FORMAT")) {
                    header_.formatClosed = true;
                } else if (header_.fields.size() == kMaxFields) {
                    throw DataError(Where(name_, reader_.Line()),
                                    CannotRead("the data format names more than " +
                                               std::to_string(kMaxFields) + " fields"));
                } else {
                    names.fields.resize(t + 1, -1);
                    names.fields[t] = static_cast<int>(header_.fields.size());
                    header_.fields.emplace_back(token.text);
                    if (previousIsName) header_.tabRule.Boundary(line, tokens_[t - 1], token);
                    previousIsName = true;
                }
                continue;
            }
            if (hasNext && StatedBy(token.text) && !token.quoted) {
                const CellView &value = tokens_[t + 1];
                header_.stated.push_back({std::string(token.text), lineStart + value.offset,
                                          value.length, value.quoted});
            }
            if (IsKeyword(token, "KEYWORD") && hasNext && tokens_[t + 1].text == kRecordKeyword) {
                declared_ = true;
                ++t;
            } else if (IsKeyword(token, kRecordKeyword) && hasNext) {
                const CellView &value = tokens_[t + 1];
                const std::string_view text = UnquotedToEnd(line, value, tokens_.back());
                const std::size_t length = value.quoted ? value.length : text.size();
                header_.recordedBefore = {lineStart + value.offset, length};
                header_.recordedText = std::string(text);
                header_.recordedLine = reader_.Line();
                ++t;
            } else if (IsKeyword(token, "NUMBER_OF_FIELDS") && hasNext) {
                header_.fieldCount = ReadCount("NUMBER_OF_FIELDS", tokens_[++t]);
            } else if (IsKeyword(token, "NUMBER_OF_SETS") && hasNext) {
                header_.setCount = ReadCount("NUMBER_OF_SETS", tokens_[++t]);
            } else if (IsKeyword(token, "BEGIN_DATA_FORMAT")) {
                if (header_.formatSeen) {
                    throw DataError(Where(name_, reader_.Line()),
                                    CannotRead("a second BEGIN_DATA_FORMAT before the data of "
                                               "the first"));
                }
                header_.formatSeen = true;
                header_.formatLineStart = lineStart;
                header_.formatLine = reader_.Line();
            } else if (IsKeyword(token, "BEGIN_DATA")) {
                if (!header_.formatSeen) {
                    throw DataError(Where(name_, reader_.Line()),
                                    "BEGIN_DATA without a BEGIN_DATA_FORMAT section before it");
                }
                if (hasNext) {
                    throw DataError(Where(name_, reader_.Line()),
                                    CannotRead("values on the BEGIN_DATA line; the data rows "
                                               "start on the next line"));
                }
                noteNames();
                return true;
            } else if (t == 0 && hasNext && !token.quoted) {
                // An unquoted value (a spreadsheet drops the quotes when it
                // saves: WEIGHTING_FUNCTION<TAB>ILLUMINANT, D50) runs to the
                // line's end, its trailing separators and comment left out.
                header_.keywords.emplace_back(
                    std::string(token.text), std::string(UnquotedToEnd(line, tokens_[t + 1], tokens_.back())));
                ++t;
            }
        }
        noteNames();
        return false;
    }

    void StartTable(TableStart &table) {
        ++tableNumber_;
        table.where =
            tableNumber_ > 1 ? name_ + " (table " + std::to_string(tableNumber_) + ")" : name_;
        if (header_.fieldCount && static_cast<std::size_t>(*header_.fieldCount) != header_.fields.size()) {
            throw DataError(Where(name_, header_.formatLine),
                            CannotRead("NUMBER_OF_FIELDS is " + std::to_string(*header_.fieldCount) +
                                       " but the data format has " +
                                       std::to_string(header_.fields.size()) + " fields"));
        }
        table.fields = header_.fields;
        // The first header speaks for the whole file; a later one adds to it.
        table.keywords = fileKeywords_;
        table.keywords.insert(table.keywords.end(), header_.keywords.begin(), header_.keywords.end());
        if (tableNumber_ == 1) fileKeywords_ = header_.keywords;
        table.patchIdNames = kPatchIdNames;
        records_.SplitAtTabs(header_.tabRule.Tabs());
        table.part = "table " + std::to_string(tableNumber_);
        if (header_.recordedBefore) table.record = header_.recordedText;
        table.recordWhere = Where(name_, header_.recordedBefore ? header_.recordedLine : header_.formatLine);
        truncated_ = false;
        // Blanks separate a data line's values: a comma is a decimal mark.
        table.decimals.commaReadable = true;
    }

    void Finish(bool anyConverted) {
        if (!anyText_) throw DataError(name_, "the file is empty");
        if (header_.formatSeen && !header_.formatClosed) {
            throw DataError(Where(name_, header_.formatLine),
                            "BEGIN_DATA_FORMAT has no END_DATA_FORMAT: the file is truncated");
        }
        if (header_.formatSeen) {
            throw DataError(name_, "a data format has no BEGIN_DATA section after it: the file is "
                                   "truncated");
        }
        if (tableNumber_ == 0) {
            throw DataError(name_,
                            "there is no BEGIN_DATA_FORMAT section: the file is truncated or holds "
                            "no measurements");
        }
        if (!anyConverted) {
            throw DataError(name_, "no spectral fields: no field name carries a wavelength (such "
                                   "as SPECTRAL_NM380 or nm380)");
        }
        out_.Append(header_.text);
    }

    LineReader &reader_;
    OutputBuffer &out_;
    const std::string &name_;
    CgatsRecords records_;
    std::vector<CellView> tokens_;
    Header header_;
    Keywords fileKeywords_;
    std::optional<long> setCount_;
    std::string lineEnding_ = "\n";
    std::string_view endLine_;  // valid until the next line is read
    int lastLine_ = 0;
    int tableNumber_ = 0;
    bool truncated_ = false;  // the input ended inside the data
    bool declared_ = false;
    bool anyText_ = false;
    bool first_ = true;
};

}  // namespace

bool StartsWithSheetType(std::string_view start) {
    const auto firstText = start.find_first_not_of(" \t\r\n");
    if (firstText == std::string_view::npos) return false;
    for (std::string_view sheet : {"CGATS.", "IT8."}) {
        if (start.substr(firstText, sheet.size()) == sheet) return true;
    }
    return false;
}

bool LooksLikeCgats(std::string_view start) {
    if (StartsWithSheetType(start)) return true;
    std::size_t at = 0;
    while (at < start.size()) {
        std::size_t end = start.find('\n', at);
        if (end == std::string_view::npos) end = start.size();
        const std::string_view line = start.substr(at, end - at);
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos &&
            StartsWithIgnoringCase(line.substr(first), "BEGIN_DATA_FORMAT")) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

std::unique_ptr<FormatReader> ReadCgats(LineReader &reader, OutputBuffer &out) {
    return std::make_unique<CgatsReader>(reader, out);
}

}  // namespace tarvik_convert
