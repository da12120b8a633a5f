/*
 * Streams a CGATS measurement file from reader to output, converting the data rows of tables whose
 * fields name spectral bands and copying the rest. The main loop is a two-state machine: header
 * lines are held until BEGIN_DATA, because the conversion record has to be written into them, and
 * data lines are then gathered into chunks for a worker pipeline until END_DATA. Each table gets a
 * fresh header, layout, workers and pipeline, while the patch picker, the first table's keywords
 * and the record declaration last for the whole file. The same code serves a survey pass, which
 * checks rows instead of writing them, and the converting pass. Bad or cut-off input ends the run
 * with a DataError.
 */
#include "cgats_stream.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cgats_tokens.h"
#include "chunk_pipeline.h"
#include "errors.h"
#include "row_converter.h"
#include "text_case.h"

namespace tarvik_convert {
namespace {

ErrorPlace Where(const std::string &name, int line) { return {name, line}; }

// Keywords match in any letter case, but only unquoted: "BEGIN_DATA" in quotes is an ordinary
// value.
bool IsKeyword(const CellView &token, std::string_view keyword) {
    return !token.quoted && EqualsIgnoringCase(token.text, keyword);
}

// Called for header lines, data rows and the END_DATA line alike, so an include is refused
// wherever it stands. A quoted ".INCLUDE" is plain text and passes.
void CheckNoInclude(const std::vector<CellView> &tokens, const std::string &name, int line) {
    for (const CellView &token : tokens) {
        if (IsKeyword(token, ".INCLUDE") || IsKeyword(token, "$INCLUDE")) {
            throw DataError(Where(name, line),
                            "include directives are not supported: the file must hold all of "
                            "its own data");
        }
    }
}

}  // namespace

// Splits a line at blanks, tabs and line ends. A # starts a comment only where a token could
// begin, so A#1 is one token while A #1 yields just A. The same goes for quotes: one inside an
// unquoted token is an ordinary character.
void TokenizeCgatsLine(std::string_view line, const std::string &name, int lineNumber,
                       std::vector<CellView> &tokens, std::size_t maxTokens) {
    tokens.clear();
    std::size_t i = 0;
    // The test is <=, so up to maxTokens + 1 tokens come back. That one extra token is how callers
    // learn that a line is too long without splitting all of it.
    while (i < line.size() && tokens.size() <= maxTokens) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '#') {
            return;
        } else if (c == '"' || c == '\'') {
            // Only the same quote character closes the value, so "it's" is one token. A doubled
            // quote is not an escape: it ends one token and starts another.
            std::size_t close = i + 1;
            while (close < line.size() && line[close] != c && line[close] != '\n') ++close;
            if (close >= line.size() || line[close] != c) {
                throw DataError(Where(name, lineNumber),
                                "a quoted value is not closed on its line: the file is truncated "
                                "or a quote is missing");
            }
            CellView token;
            // Offset and length cover the raw token with its quotes, while text leaves them out.
            // For the line A "b c" the second token has offset 2, length 5 and the text b c.
            // Replacing a value in place relies on the raw span.
            token.offset = i;
            token.length = close + 1 - i;
            token.text = line.substr(i + 1, close - i - 1);
            token.quoted = true;
            tokens.push_back(token);
            i = close + 1;
        } else {
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
                   line[end] != '\n') {
                ++end;
            }
            CellView token;
            token.offset = i;
            token.length = end - i;
            token.text = line.substr(i, end - i);
            tokens.push_back(token);
            i = end;
        }
    }
}

namespace {

// The whole text must be a non-negative integer: 24 is accepted, while 24.0, -1, an empty value
// and a number too large for long all give nullopt.
std::optional<long> CountValue(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// `text` as a CGATS string value, which cannot hold its own quote or a line break.
std::string CgatsString(const std::string &text) {
    // Double quotes and line breaks become single quotes, so 5" tile is written as "5' tile" and
    // the value stays one token on one line.
    std::string clean;
    for (char c : text) clean += (c == '"' || c == '\n' || c == '\r') ? '\'' : c;
    return "\"" + clean + "\"";
}

std::string CannotRead(const std::string &what) { return "cannot be read as CGATS: " + what; }

// Fields that identify patches, in the order they are looked for.
constexpr const char *kPatchIdNames[] = {"SAMPLE_ID", "SAMPLE_NAME"};

// A table's header: everything from the end of the previous table's data
// (or the start of the file) to its BEGIN_DATA line.
struct Header {
    std::string text;
    // Offset in text of the line holding BEGIN_DATA_FORMAT, which is where new record lines are
    // inserted so that they come before the format section.
    std::size_t formatLineStart = 0;
    int formatLine = 0;
    bool formatSeen = false;
    bool formatClosed = false;
    std::vector<std::string> fields;
    std::optional<std::pair<std::size_t, std::size_t>> recordedBefore;  // raw token in `text`
    std::string recordedText;
    std::optional<long> fieldCount, setCount;
    // Kept in file order, as own strings, since the line they were read from is gone by the time
    // BEGIN_DATA is reached.
    Keywords keywords;  // keyword and value of each header line, for the colorimetry
};

// Holds the state of one pass over one file. The reading thread runs everything here except
// ProcessChunk, which is handed to the pipeline and works on a Worker of its own.
class CgatsConverter {
public:
    CgatsConverter(LineReader &reader, OutputBuffer &out, const ConvertSettings &settings,
                   ConvertOutcome &outcome, StreamPass &pass)
        : reader_(reader),
          out_(out),
          settings_(settings),
          outcome_(outcome),
          pass_(pass),
          name_(reader.Name()),
          picker_(settings.wantPatch ? PatchPicker(settings.patch) : PatchPicker()) {}

    void Run() {
        for (;;) {
            // Lines arrive with their newline, so a blank line is not empty and an empty view
            // means the end of the input.
            std::string_view line = reader_.NextLine();
            if (line.empty()) break;
            if (first_) {
                first_ = false;
                // The byte order mark goes straight to the output and is cut from the line. Left
                // in place it would be glued to the first keyword, and it would shift the record
                // lines behind it if they were inserted at offset 0.
                if (line.substr(0, 3) == "\xEF\xBB\xBF") {
                    out_.Append(line.substr(0, 3));
                    line.remove_prefix(3);
                }
                // The first line decides the ending of the record lines added later, so a CRLF
                // file keeps one style. The test for newline > 0 guards the look at the character
                // before it.
                const auto newline = line.find('\n');
                if (newline != std::string_view::npos && newline > 0 && line[newline - 1] == '\r') {
                    lineEnding_ = "\r\n";
                }
            }
            lastLine_ = reader_.Line();
            if (inData_) {
                DataLine(line);
                continue;
            }
            TokenizeCgatsLine(line, name_, reader_.Line(), tokens_, kMaxFields);
            CheckNoInclude(tokens_, name_, reader_.Line());
            if (!tokens_.empty()) anyText_ = true;
            HeaderLine(line);
        }
        Finish();
    }

private:
    long ReadCount(const char *keyword, const CellView &value) const {
        const auto count = CountValue(value.text);
        if (!count) {
            throw DataError(Where(name_, reader_.Line()),
                            CannotRead(std::string(keyword) + " is not a count"));
        }
        return *count;
    }

    void HeaderLine(std::string_view line) {
        // Token offsets count from the start of their line. Adding lineStart turns them into
        // offsets in the collected header text, so it must be taken before the line is appended.
        const std::size_t lineStart = header_.text.size();
        // The header is held until its data starts, so it is bounded as a line is.
        if (lineStart + line.size() > settings_.maxLineBytes) {
            throw DataError(Where(name_, reader_.Line()),
                            CannotRead("the header before BEGIN_DATA is longer than the limit of " +
                                       LimitText(settings_.maxLineBytes)));
        }
        if (tokens_.size() > kMaxFields) {
            throw DataError(Where(name_, reader_.Line()),
                            CannotRead("a header line holds more than " +
                                       std::to_string(kMaxFields) + " values"));
        }
        header_.text.append(line);
        for (std::size_t t = 0; t < tokens_.size(); ++t) {
            const CellView &token = tokens_[t];
            const bool hasNext = t + 1 < tokens_.size();
            // Between BEGIN_DATA_FORMAT and END_DATA_FORMAT every token is a field name, even one
            // that looks like a keyword, and the list may run over several lines or share a line
            // with either marker. END_DATA_FORMAT is tested before the limit, so exactly
            // kMaxFields fields are allowed.
            if (header_.formatSeen && !header_.formatClosed) {
                if (IsKeyword(token, "END_DATA_FORMAT")) {
                    header_.formatClosed = true;
                } else if (header_.fields.size() == kMaxFields) {
                    throw DataError(Where(name_, reader_.Line()),
                                    CannotRead("the data format names more than " +
                                               std::to_string(kMaxFields) + " fields"));
                } else {
                    header_.fields.emplace_back(token.text);
                }
                continue;
            }
            if (IsKeyword(token, "KEYWORD") && hasNext && tokens_[t + 1].text == kRecordKeyword) {
                declared_ = true;
                ++t;
            } else if (IsKeyword(token, kRecordKeyword) && hasNext) {
                // Remembers the span of an earlier conversion record so that BeginData can extend
                // it. If the header has several, the last one wins.
                const CellView &value = tokens_[t + 1];
                header_.recordedBefore = {lineStart + value.offset, value.length};
                header_.recordedText = std::string(value.text);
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
                // BeginData replaces header_ with an empty one, so the loop must not go on:
                // further tokens would be booked to the next table.
                BeginData();
                return;
            } else if (t == 0 && hasNext && !token.quoted) {
                // Any other keyword counts only as the first token of its line. Its value is
                // skipped, so a value that happens to read BEGIN_DATA is not taken for the marker.
                header_.keywords.emplace_back(std::string(token.text),
                                              std::string(tokens_[t + 1].text));
                ++t;
            }
        }
    }

    // Settles everything that depends on the complete header, writes the header out and switches
    // to the data state. The order matters: the record changes the header text before it is
    // output, and fields_ and setCount_ are copied before header_ is cleared.
    void BeginData() {
        ++tableNumber_;
        const std::string where =
            tableNumber_ > 1 ? name_ + " (table " + std::to_string(tableNumber_) + ")" : name_;
        // Checked here rather than when the keyword is read, because NUMBER_OF_FIELDS may stand
        // before or after the format section.
        if (header_.fieldCount && static_cast<std::size_t>(*header_.fieldCount) != header_.fields.size()) {
            throw DataError(Where(name_, header_.formatLine),
                            CannotRead("NUMBER_OF_FIELDS is " + std::to_string(*header_.fieldCount) +
                                       " but the data format has " +
                                       std::to_string(header_.fields.size()) + " fields"));
        }
        layout_ = FindBands(header_.fields, settings_.range, where);
        // The first header speaks for the whole file; a later one adds to it.
        Keywords keywords = fileKeywords_;
        // Table 1 sees only its own keywords, since fileKeywords_ is still empty then. Table 3
        // sees those of table 1 followed by its own, and nothing from table 2.
        keywords.insert(keywords.end(), header_.keywords.begin(), header_.keywords.end());
        if (tableNumber_ == 1) fileKeywords_ = header_.keywords;
        colour_ = nullptr;
        surveying_ = false;
        // A table without spectral bands has no layout: its header goes out unchanged and its rows
        // are copied, though their width is still checked.
        if (layout_) {
            anyConverted_ = true;
            CheckConversionOffered(settings_.conversion, layout_->range, where);
            if (layout_->Partial()) outcome_.warnings.push_back(where + ": " + PartialWarning(*layout_));
            colour_ = pass_.BeginTable(header_.fields, *layout_, keywords, settings_, where);
            surveying_ = pass_.survey && colour_->Surveys();
            if (colour_ != nullptr && !pass_.survey) {
                for (const std::string &warning : colour_->Warnings()) {
                    outcome_.warnings.push_back(where + ": " + warning);
                }
            }
            const std::string record =
                DescribeConversion(settings_.conversion, *layout_) +
                (colour_ != nullptr ? colour_->RecordSuffix() : std::string());
            std::string &text = header_.text;
            if (header_.recordedBefore) {
                // The raw span includes any quotes, so the replacement brings its own. A recorded
                // value "A" with the new record B becomes "A; B", which keeps the history of
                // earlier conversions.
                const auto [offset, length] = *header_.recordedBefore;
                text.replace(offset, length, CgatsString(header_.recordedText + "; " + record));
            } else {
                std::string lines;
                if (!declared_) {
                    lines += "KEYWORD \"" + std::string(kRecordKeyword) + "\"" + lineEnding_;
                }
                // Never cleared between tables, so the KEYWORD declaration is added at most once
                // per file, while each converted table gets its own record line.
                declared_ = true;
                lines += std::string(kRecordKeyword) + " " + CgatsString(record) + lineEnding_;
                text.insert(header_.formatLineStart, lines);
            }
        }
        fields_ = header_.fields;
        // The picker sees the rows in order, on one thread; the first pass's
        // check gets them in order from the pipeline.
        const int threads =
            settings_.wantPatch && !pass_.survey ? 1 : std::max(settings_.threads, 1);
        // Each worker's state is made as the pipeline starts it, on this thread.
        workers_.clear();
        // All slots exist before the pipeline starts and the vector is not resized while it runs,
        // so each worker can use its own slot without a lock.
        workers_.resize(static_cast<std::size_t>(threads));
        const auto prepare = [this](int index) {
            auto worker = std::make_unique<Worker>();
            if (layout_) {
                worker->table.emplace(fields_, *layout_, settings_.conversion,
                                      FindPatchIdField(fields_, kPatchIdNames), name_, picker_);
            }
            if (colour_ != nullptr) worker->colour = colour_->MakeWorker();
            workers_[static_cast<std::size_t>(index)] = std::move(worker);
        };
        // Stays empty unless this table is surveyed. Otherwise it merges each chunk's findings
        // into the table's colour state.
        ChunkPipeline::Consume survey;
        if (surveying_) {
            survey = [this](Chunk &chunk) {
                if (chunk.part) colour_->MergeSurvey(*chunk.part);
            };
        }
        pipeline_.emplace(threads, [this](Chunk &chunk, int index) { ProcessChunk(chunk, index); },
                          out_, settings_.chunkBytes, pass_.report, survey, prepare);
        out_.Append(header_.text);
        setCount_ = header_.setCount;
        header_ = Header{};
        rows_ = 0;
        inData_ = true;
    }

    // Whether a data line is END_DATA, by the tokenizer's rules; cheap,
    // since the reading thread asks it of every line.
    static bool IsEndData(std::string_view line) {
        // The newline is not skipped, so a blank line fails the keyword test below.
        std::size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (!StartsWithIgnoringCase(line.substr(i), "END_DATA")) return false;
        i += 8;
        // The character after the keyword must end the token. END_DATA_FORMAT also starts with
        // END_DATA but goes on with an underscore, so it is not taken for the end of the data.
        return i == line.size() || line[i] == ' ' || line[i] == '\t' || line[i] == '\r' ||
               line[i] == '\n';
    }

    // Tells whether TokenizeCgatsLine would find a token, without splitting the line. The two must
    // agree, because this count gives later chunks their first row number while ProcessChunk
    // counts rows from the tokens.
    static bool HoldsTokens(std::string_view line) {
        for (const char c : line) {
            if (c == '#') return false;
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return true;
        }
        return false;
    }

    void DataLine(std::string_view line) {
        if (IsEndData(line)) {
            EndData(line);
            return;
        }
        // A first pass with nothing to check only looks for the end of the data.
        if (pass_.survey && !surveying_) return;
        // The first line put into an empty chunk fixes its position in the file. Workers need it
        // because they may handle chunks without knowing how many rows the earlier ones held.
        Chunk &chunk = pipeline_->Filling();
        if (chunk.input.empty()) {
            chunk.firstLine = reader_.Line();
            chunk.firstRow = rows_;
        }
        // Counted after firstRow is set, so firstRow is the number of rows before the chunk. With
        // 40 rows already read, the chunk starts at 40 and its first row is reported as 41. Blank
        // and comment lines are not counted.
        if (HoldsTokens(line)) ++rows_;
        chunk.input.append(line);
        if (pipeline_->Full()) {
            // A row cut short by the end of the input is a truncated file.
            chunk.endsInput = reader_.AtEnd();
            pipeline_->Submit();
        }
    }

    void EndData(std::string_view line) {
        // Finished and destroyed before the workers' state is gathered and cleared, because
        // ProcessChunk reaches that state through workers_.
        pipeline_->Finish();
        pipeline_.reset();
        if (colour_ != nullptr && !pass_.survey) {
            for (const auto &worker : workers_) {
                if (worker) colour_->Gather(*worker->colour);
            }
            if (auto summary = colour_->SummaryText()) outcome_.summaries.push_back(*summary);
        }
        workers_.clear();
        TokenizeCgatsLine(line, name_, reader_.Line(), tokens_);
        CheckNoInclude(tokens_, name_, reader_.Line());
        // Rows were skipped uncounted in this case, so rows_ is still 0. Going on would compare it
        // with, say, NUMBER_OF_SETS 24 and reject a good file.
        if (pass_.survey && !surveying_) {
            inData_ = false;
            return;
        }
        // NUMBER_OF_SETS is optional; when given, it must equal the number of lines that held
        // values.
        if (setCount_ && *setCount_ != rows_) {
            throw DataError(Where(name_, reader_.Line()),
                            CannotRead("NUMBER_OF_SETS is " + std::to_string(*setCount_) +
                                       " but the data section holds " + std::to_string(rows_) +
                                       " sets"));
        }
        if (surveying_) colour_->FinishSurvey();
        out_.Append(line);
        inData_ = false;
        outcome_.rows += static_cast<std::uint64_t>(rows_);
        // Keywords after END_DATA on its line are rare: they are copied as
        // they stand, but a new table cannot start there.
        for (const CellView &token : tokens_) {
            if (IsKeyword(token, "BEGIN_DATA_FORMAT") || IsKeyword(token, "BEGIN_DATA")) {
                throw DataError(Where(name_, reader_.Line()),
                                CannotRead("a new table starts on the END_DATA line"));
            }
        }
    }

    // What one worker keeps from chunk to chunk. The table is absent when there are no spectral
    // bands, and colour is null when the table has no colour state.
    struct Worker {
        std::vector<CellView> tokens;
        std::optional<TableConverter> table;
        std::unique_ptr<TableColour::Worker> colour;
    };

    // Runs on a pipeline worker. It may read the shared table state, which stays fixed while the
    // pipeline runs, but writes only to its chunk and its own Worker, apart from what the table
    // and colour calls do themselves.
    void ProcessChunk(Chunk &chunk, int index) {
        Worker &worker = *workers_[static_cast<std::size_t>(index)];
        if (worker.table) worker.table->StartAt(chunk.firstRow);
        TableColour::SurveyPart *part = nullptr;
        if (pass_.survey) {
            chunk.part = colour_->BeginSurveyPart(*worker.colour, chunk.firstRow);
            part = static_cast<TableColour::SurveyPart *>(chunk.part.get());
        }
        long rows = chunk.firstRow;
        const std::size_t width = fields_.size();
        const std::string_view text = chunk.input;
        chunk.output.reserve(text.size() * 3);
        int lineNumber = chunk.firstLine;
        for (std::size_t at = 0; at < text.size(); ++lineNumber) {
            const std::size_t newline = text.find('\n', at);
            // The newline stays part of the line, so copied lines keep their ending. The last line
            // of the input may have none.
            const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
            const std::string_view line = text.substr(at, end - at);
            at = end;
            // The limit is the field count, so a row that is too long stops at one token more than
            // the format allows. With 36 fields, a row of 50 values yields 37 tokens, enough to
            // report it.
            TokenizeCgatsLine(line, name_, lineNumber, worker.tokens, width);
            CheckNoInclude(worker.tokens, name_, lineNumber);
            // Blank and comment lines are passed through and do not advance the row number.
            if (worker.tokens.empty()) {
                chunk.output.append(line);
                continue;
            }
            ++rows;
            if (worker.tokens.size() != width) {
                // A wrong width on the very last line of the input points to a cut-off file, not
                // to a bad row, so it gets the truncation message.
                if (chunk.endsInput && at == text.size()) Truncated(lineNumber);
                // Tokenizing stopped at the first value too many.
                std::string what = "data row " + std::to_string(rows) + " has " +
                                   (worker.tokens.size() < width
                                        ? std::to_string(worker.tokens.size())
                                        : "more than " + std::to_string(width)) +
                                   " values but the format has " + std::to_string(width) +
                                   " fields";
                what += worker.tokens.size() < width
                            ? ": a value is missing or the row is cut short"
                            : ": a value too many, or two rows on one line";
                throw DataError(Where(name_, lineNumber), what);
            }
            if (!worker.table) {
                chunk.output.append(line);
                continue;
            }
            // A surveyed row is converted and handed to the colour check, but no converted row is
            // written.
            if (part != nullptr) {
                worker.table->Convert(worker.tokens, lineNumber, true);
                colour_->Survey(*part, worker.tokens, worker.table->Before(), lineNumber,
                                worker.table->Rows(), worker.table->PatchIdField());
                continue;
            }
            worker.table->Convert(worker.tokens, lineNumber);
            if (worker.colour) {
                // The worker outlives the chunk, so the pointer must be set to the current chunk
                // before Row uses it. Reports then travel with the chunk they belong to.
                worker.colour->report = &chunk.report;
                colour_->Row(*worker.colour, worker.tokens, lineNumber, *worker.table);
            }
            worker.table->WriteRow(line, worker.tokens, chunk.output);
        }
    }

    [[noreturn]] void Truncated(int line) const {
        throw DataError(Where(name_, line),
                        "the data section has no END_DATA: the file is truncated");
    }

    // Runs at the end of the input. The checks go from the most specific cause to the most
    // general, so the message names what is really missing; a file with no text, for example, is
    // called empty rather than lacking a format section.
    void Finish() {
        if (inData_) {
            // The last, partly filled chunk is still processed, so a faulty row in it can be
            // reported. If that finds nothing, the missing END_DATA is the error.
            pipeline_->Filling().endsInput = true;
            pipeline_->Finish();
            Truncated(lastLine_);
        }
        if (!anyText_) throw DataError(name_, "the file is empty");
        if (header_.formatSeen && !header_.formatClosed) {
            throw DataError(Where(name_, header_.formatLine),
                            "BEGIN_DATA_FORMAT has no END_DATA_FORMAT: the file is truncated");
        }
        // header_ was cleared when the last data section began, so a format seen here belongs to a
        // table whose data never started.
        if (header_.formatSeen) {
            throw DataError(name_, "a data format has no BEGIN_DATA section after it: the file is "
                                   "truncated");
        }
        if (tableNumber_ == 0) {
            throw DataError(name_,
                            "there is no BEGIN_DATA_FORMAT section: the file is truncated or holds "
                            "no measurements");
        }
        if (!anyConverted_) {
            throw DataError(name_, "no spectral fields: no field name carries a wavelength (such "
                                   "as SPECTRAL_NM380 or nm380)");
        }
        // Text after the last END_DATA was collected as if it were a new header, and with no table
        // following it is written unchanged.
        out_.Append(header_.text);
        if (picker_.Active() && !pass_.survey) outcome_.patch = picker_.Chosen(name_);
    }

    // These references are not owned and must outlive the converter.
    LineReader &reader_;
    OutputBuffer &out_;
    const ConvertSettings &settings_;
    ConvertOutcome &outcome_;
    StreamPass &pass_;
    const std::string &name_;
    PatchPicker picker_;
    std::vector<CellView> tokens_;
    Header header_;
    std::vector<std::string> fields_;
    std::optional<BandLayout> layout_;
    Keywords fileKeywords_;
    // Not owned: the pointer comes from the pass for each table, and is null while the current
    // table has no spectral bands.
    TableColour *colour_ = nullptr;
    bool surveying_ = false;  // the first pass checks this table's rows
    std::vector<std::unique_ptr<Worker>> workers_;
    std::optional<ChunkPipeline> pipeline_;
    std::optional<long> setCount_;
    std::string lineEnding_ = "\n";
    long rows_ = 0;
    int lastLine_ = 0;
    int tableNumber_ = 0;
    bool inData_ = false;
    bool declared_ = false;
    bool anyConverted_ = false;
    bool anyText_ = false;
    bool first_ = true;
};

}  // namespace

// Each call makes one pass with a new converter, so results that must last go through outcome and
// pass. Output is written as the file is read: when a DataError is thrown, out may already hold
// earlier headers and rows.
void ConvertCgatsStream(LineReader &reader, OutputBuffer &out, const ConvertSettings &settings,
                        ConvertOutcome &outcome, StreamPass &pass) {
    CgatsConverter(reader, out, settings, outcome, pass).Run();
}

}  // namespace tarvik_convert
