/*
 * Converts delimited text as a stream: it reads the header, lays out the spectral bands, then
 * sends the rows in chunks through a ChunkPipeline. The reading loop cuts chunks only between
 * records, using RecordScan to join lines that a quoted field spans, so that a worker can split
 * its chunk with SplitRecord without needing more input. Each worker has its own converter,
 * scratch space and colour state, while the layout, field names and record note are shared and
 * only read. A survey pass follows the same path but gathers survey parts instead of writing rows.
 * Totals and summaries are taken after the pipeline has finished.
 */
#include "csv_stream.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <optional>
#include <vector>

#include "chunk_pipeline.h"
#include "csv_records.h"
#include "errors.h"
#include "row_converter.h"

namespace tarvik_convert {
namespace {

// Names a column that identifies patches, compared without case.
constexpr const char *kPatchIdNames[] = {"sample_id",  "sampleid", "sample id", "sample_name",
                                         "samplename", "patch_id", "patchid",   "patch",
                                         "id",         "name",     "sample"};

// Turns an offset within a view of several lines into a number to add to the line the view starts
// on, so that an error inside a multi-line record names the right line.
int LinesBefore(std::string_view text, std::size_t at) {
    return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at),
                                       '\n'));
}

}  // namespace

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// A doubled quote flips the state twice and so changes nothing. A tab wins any tie, a comma wins a
// tie with a semicolon, and a line with no delimiter gives a comma. For "id;380;390" the counts
// are 0, 0 and 2, which gives the semicolon.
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

// A carriage return is accepted only as part of a CRLF pair; on its own it counts as text.
bool IsBlankLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return true;  // the last line, blanks only
    if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
    return line[i] == '\n';
}

// The cells are views into `text`, so they last only as long as its bytes stay in place. Offset
// and length cover the whole field, with its quotes and the blanks around them, so that an edit
// replaces all of it, while the cell's text is what lies between the quotes. Doubled quotes stay
// doubled there, and `escaped` marks them for later decoding.
bool SplitRecord(std::string_view text, char delimiter, bool atEnd, const std::string &name,
                 int line, Record &record, std::size_t maxCells) {
    record.cells.clear();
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
                    // An open quote is an error only once no more input can close it; before that
                    // the caller may add a line and try again.
                    if (!atEnd) return false;
                    throw DataError(ErrorPlace{name, line + LinesBefore(text, open)},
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
                throw DataError(ErrorPlace{name, line + LinesBefore(text, i)},
                                "text after the closing quote of a field");
            }
        } else {
            while (i < text.size() && text[i] != delimiter && text[i] != '\n' &&
                   !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                ++i;
            }
            cell.text = text.substr(at, i - at);
            if (!cell.text.empty() && cell.text.back() == '\r') cell.text.remove_suffix(1);
        }
        cell.length = i - at;
        record.cells.push_back(cell);
        at = i;
        // A delimiter at the very end still opens one more, empty field: "a,b," has three. With
        // maxCells at 3, a fourth field is stored and splitting stops there, which is enough for
        // the caller to see that the row is too wide.
        if (at < text.size() && text[at] == delimiter && record.cells.size() <= maxCells) {
            ++at;
            continue;
        }
        record.end = at;
        return true;
    }
}

namespace {

// Whether a view holds a whole record, by the quoting rules SplitRecord
// follows; never throws, so that a broken record is reported in its turn.
// The view grows a line at a time while it does not: the scan goes on
// where it stopped, so a record of many lines is read in linear time.
class RecordScan {
public:
    // One scan serves one record. The position and quote state carry over between calls, so each
    // longer view has to begin with the same bytes as the last.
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
            // A quote opens a quoted field only at its start; in 5"x it is plain text and doesn't
            // join the next line to this one.
            if (fieldStart_ && c == '"') {
                quoted_ = true;
                ++at_;
                continue;
            }
            if (c == '\n') return true;
            // Blanks before a field keep it at its start, so a quote after them still opens it, as
            // in SplitRecord. Any other character ends that state unless it is the delimiter,
            // which begins the next field.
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

// Where the record that `record` describes ends in `text`, line ending included.
std::size_t PastLineEnding(std::string_view text, std::size_t end) {
    // Steps over CRLF, a single line feed, or nothing when the input ends without a line ending.
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    return end;
}

}  // namespace

// The view is fetched again after each ExtendLine, because it has to cover the added line. The
// loop ends with a complete record or at the end of the input, so SplitRecord is told that nothing
// more will come and reports a quote still open as an error.
std::string_view ReadRecord(LineReader &reader, char delimiter, Record &record, std::size_t skip) {
    RecordScan scan(delimiter);
    while (!scan.Complete(reader.Current().substr(skip)) && !reader.AtEnd()) reader.ExtendLine();
    const std::string_view line = reader.Current().substr(skip);
    SplitRecord(line, delimiter, true, reader.Name(), reader.Line(), record, kMaxFields);
    return line;
}

// Quotes are added only where the text would otherwise be split or lose its outer blanks. With a
// comma as delimiter, a;b stays as it is, a,b becomes "a,b", and a"b becomes "a""b".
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

void ConvertCsvStream(LineReader &reader, OutputBuffer &out, const ConvertSettings &settings,
                      char delimiter, ConvertOutcome &outcome, StreamPass &pass) {
    const std::string &name = reader.Name();
    std::string_view line = reader.NextLine();
    if (line.substr(0, 3) == "\xEF\xBB\xBF") {
        out.Append(line.substr(0, 3));
        line.remove_prefix(3);
    }
    // Blank lines above the header are passed through unchanged. An empty view, unlike a blank
    // line, means the input has ended.
    while (!line.empty() && IsBlankLine(line)) {
        out.Append(line);
        line = reader.NextLine();
    }
    if (line.empty()) throw DataError(name, "the file is empty");

    if (delimiter == 0) delimiter = PickDelimiter(line.substr(0, line.find('\n')));
    Record header;
    // ReadRecord starts again from the reader's current text, which still holds the byte order
    // mark. The difference in size is 3 if the mark was cut from this line, and 0 if there was
    // none or it stood on an earlier blank line.
    line = ReadRecord(reader, delimiter, header, reader.Current().size() - line.size());
    if (header.cells.size() > kMaxFields) {
        throw DataError(ErrorPlace{name, reader.Line()},
                        "the header has more than " + std::to_string(kMaxFields) + " fields");
    }
    std::vector<std::string> fieldNames;
    for (const CellView &cell : header.cells) fieldNames.push_back(Trim(CellText(cell)));
    const std::size_t width = fieldNames.size();

    const auto layout = FindBands(fieldNames, settings.range, name);
    if (!layout) {
        throw DataError(name, "no spectral fields: no field name carries a wavelength (such as "
                              "380, 380nm or nm380)");
    }
    CheckConversionOffered(settings.conversion, layout->range, name);
    if (layout->Partial()) outcome.warnings.push_back(name + ": " + PartialWarning(*layout));
    TableColour *colour = pass.BeginTable(fieldNames, *layout, Keywords{}, settings, name);
    // With nothing to survey, the first pass ends here without reading the rows.
    if (pass.survey && !colour->Surveys()) return;
    if (colour != nullptr && !pass.survey) {
        for (const std::string &warning : colour->Warnings()) {
            outcome.warnings.push_back(name + ": " + warning);
        }
    }

    const int patchIdField = FindPatchIdField(fieldNames, kPatchIdNames);
    int recordField = -1;
    // If several columns carry the record keyword, the last one receives the note.
    for (std::size_t f = 0; f < width; ++f) {
        if (fieldNames[f] == kRecordKeyword) recordField = static_cast<int>(f);
    }

    const std::string recordNote = DescribeConversion(settings.conversion, *layout) +
                                   (colour != nullptr ? colour->RecordSuffix() : std::string());
    const std::string separator(1, delimiter);
    // The note is the same for every row, so the quoted cell is built once and the workers only
    // read it.
    const std::string newColumn = separator + CsvField(recordNote, delimiter);
    // The header is split at the end of its last field so that a new column name goes before the
    // line ending rather than after it.
    out.Append(line.substr(0, header.end));
    if (recordField < 0) out.Append(separator + kRecordKeyword);
    out.Append(line.substr(header.end));

    PatchPicker picker = settings.wantPatch ? PatchPicker(settings.patch) : PatchPicker();
    // The picker sees the rows in order, on one thread; the first pass's
    // check gets them in order from the pipeline.
    const int threads = settings.wantPatch && !pass.survey ? 1 : settings.threads;
    // Each worker's state is made as the pipeline starts it, on this thread.
    const auto workers = static_cast<std::size_t>(std::max(threads, 1));
    std::vector<std::unique_ptr<TableConverter>> converters(workers);
    // Kept for each worker across rows and chunks, so that the cell vector and the string can
    // reuse their memory.
    struct Scratch {
        Record row;
        std::string recordText;
    };
    std::vector<Scratch> scratch(workers);
    std::vector<std::unique_ptr<TableColour::Worker>> colours(workers);
    const auto prepare = [&](int worker) {
        const auto i = static_cast<std::size_t>(worker);
        converters[i] = std::make_unique<TableConverter>(fieldNames, *layout, settings.conversion,
                                                         patchIdField, name, picker);
        if (colour != nullptr) colours[i] = colour->MakeWorker();
    };

    // Runs for one chunk at a time on the state of the given worker. Everything else it captures
    // is shared between workers and must not be changed here.
    const auto process = [&](Chunk &chunk, int worker) {
        TableConverter &converter = *converters[static_cast<std::size_t>(worker)];
        Record &row = scratch[static_cast<std::size_t>(worker)].row;
        std::string &recordText = scratch[static_cast<std::size_t>(worker)].recordText;
        // The chunk may follow any other on this worker, so row numbering is set from the chunk
        // itself, not continued from the last one.
        converter.StartAt(chunk.firstRow);
        TableColour::SurveyPart *part = nullptr;
        if (pass.survey) {
            chunk.part = colour->BeginSurveyPart(*colours[static_cast<std::size_t>(worker)],
                                                 chunk.firstRow);
            part = static_cast<TableColour::SurveyPart *>(chunk.part.get());
        }
        const std::string_view text = chunk.input;
        chunk.output.reserve(text.size() * 3);
        int lineNumber = chunk.firstLine;
        for (std::size_t at = 0; at < text.size();) {
            const std::string_view rest = text.substr(at);
            const std::size_t newline = rest.find('\n');
            const std::size_t lineLength = newline == std::string_view::npos ? rest.size() : newline + 1;
            if (IsBlankLine(rest.substr(0, lineLength))) {
                chunk.output.append(rest.substr(0, lineLength));
                at += lineLength;
                ++lineNumber;
                continue;
            }
            // The view runs to the end of the chunk, not of the line, because a quoted field may
            // hold line breaks.
            if (!SplitRecord(rest, delimiter, true, name, lineNumber, row, width)) {
                throw std::logic_error("a chunk ends inside a record");
            }
            const std::size_t length = PastLineEnding(rest, row.end);
            const std::string_view record = rest.substr(0, length);
            if (row.cells.size() != width) {
                // Splitting stopped at the first field too many.
                std::string what = "data row " + std::to_string(converter.Rows() + 1) + " has " +
                                   (row.cells.size() < width ? std::to_string(row.cells.size())
                                                             : "more than " + std::to_string(width)) +
                                   " fields but the header has " + std::to_string(width);
                what += row.cells.size() < width
                            ? ": a value is missing or the row is cut short (is the file truncated?)"
                            : ": a value too many (or a delimiter inside an unquoted value)";
                throw DataError(ErrorPlace{name, lineNumber}, what);
            }
            if (part != nullptr) {
                // A survey needs the row's values but no output, so this branch moves on before
                // any edit or text is made.
                converter.Convert(row.cells, lineNumber, true);
                colour->Survey(*part, row.cells, converter.Before(), lineNumber, converter.Rows(),
                               patchIdField);
                lineNumber += LinesBefore(record, record.size());
                at += length;
                continue;
            }
            converter.Convert(row.cells, lineNumber);
            if (colour != nullptr) {
                TableColour::Worker &colourWorker = *colours[static_cast<std::size_t>(worker)];
                colourWorker.report = &chunk.report;
                colour->Row(colourWorker, row.cells, lineNumber, converter);
            }
            if (recordField >= 0) {
                const std::string earlier =
                    CellText(row.cells[static_cast<std::size_t>(recordField)]);
                // An earlier note is kept and the new one added after it: "first" becomes "first;
                // " and the new note. The joined text is quoted again as a whole, since either
                // part may need it.
                recordText = CsvField(earlier.empty() ? recordNote : earlier + "; " + recordNote, delimiter);
                converter.AddEdit(recordField, recordText);
            }
            // Only the part before the line ending is rewritten. The new column follows it, and
            // the row's own line ending comes last, so mixed endings survive.
            converter.WriteRow(record.substr(0, row.end), row.cells, chunk.output);
            if (recordField < 0) chunk.output.append(newColumn);
            chunk.output.append(record.substr(row.end));
            lineNumber += LinesBefore(record, record.size());
            at += length;
        }
    };

    ChunkPipeline::Consume survey;
    if (pass.survey) {
        survey = [&](Chunk &chunk) {
            if (chunk.part) colour->MergeSurvey(*chunk.part);
        };
    }
    ChunkPipeline pipeline(threads, process, out, settings.chunkBytes, pass.report, survey, prepare);
    long rows = 0;
    for (;;) {
        line = reader.NextLine();
        if (line.empty()) break;
        Chunk &chunk = pipeline.Filling();
        if (chunk.input.empty()) {
            chunk.firstLine = reader.Line();
            // Taken before this line is counted: after 100 rows, the chunk starts with firstRow
            // 100. A blank first line sets both values too, which keeps the line numbers right.
            chunk.firstRow = rows;
        }
        if (!IsBlankLine(line)) {
            ++rows;
            // Most records are one line; a quote may make one longer.
            if (line.find('"') != std::string_view::npos) {
                // Without this, a line break inside quotes could end the chunk in mid-record, and
                // the worker would report a quote that is never closed.
                RecordScan scan(delimiter);
                while (!scan.Complete(line) && !reader.AtEnd()) line = reader.ExtendLine();
                line = reader.Current();
            }
        }
        chunk.input.append(line);
        // Checked only after a whole record has been added, so a chunk may grow past the set size
        // but never divides a record.
        if (pipeline.Full()) pipeline.Submit();
    }
    // Has to come before the survey is finished or the colour workers are gathered, since rows may
    // still be in progress until then.
    pipeline.Finish();
    outcome.rows += static_cast<std::uint64_t>(rows);
    if (pass.survey) {
        colour->FinishSurvey();
        return;
    }
    if (colour != nullptr) {
        for (const auto &colourWorker : colours) {
            // A slot stays empty if its worker was never prepared, so it is tested first.
            if (colourWorker) colour->Gather(*colourWorker);
        }
        if (auto summary = colour->SummaryText()) outcome.summaries.push_back(*summary);
    }
    if (picker.Active()) outcome.patch = picker.Chosen(name);  // (the first pass returned above)
}

}  // namespace tarvik_convert
