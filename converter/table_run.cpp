#include "table_run.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "conversion.h"
#include "decimal_mark_scan.h"
#include "table_colour.h"

namespace tarvik_convert {
namespace {

// The first row of each chunk, settled in order: a worker that has counted
// its chunk's records waits for the chunk before to settle. Chunks are taken
// in order and each settles before anything else is done with it, so every
// wait ends.
class RowChain {
public:
    // Chunk `sequence` holds `rows` records: how many come before them.
    long Settle(long sequence, long rows) {
        // Sequence numbers must run from 0 without a gap, or every later chunk waits for good.
        // Chunks of 100, 80 and 50 records get 0, 100 and 180 back.
        std::unique_lock<std::mutex> lock(mutex_);
        settled_.wait(lock, [&] { return settledChunks_ == sequence; });
        const long first = rows_;
        rows_ += rows;
        ++settledChunks_;
        lock.unlock();
        // The waiting workers each want a different chunk, so waking just one could wake the wrong
        // one.
        settled_.notify_all();
        return first;
    }
    long Rows() {
        std::lock_guard<std::mutex> lock(mutex_);
        return rows_;
    }

private:
    std::mutex mutex_;
    std::condition_variable settled_;
    long settledChunks_ = 0;
    long rows_ = 0;
};

// The records of a block of whole lines, as its format's NextData would count them.
long CountRecords(const RecordSyntax &syntax, std::string_view text) {
    long count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t newline = text.find('\n', at);
        // A last line without a line break still counts as a line, ending where the text does.
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        if (syntax.HoldsRecord(text.substr(at, end - at))) ++count;
        at = end;
    }
    return count;
}

// One worker's state for one table. The cells and the scratch text are reused from record to
// record, so what they hold lasts only until the next one.
struct RunWorker {
    std::vector<CellView> cells;
    std::optional<TableConverter> table;  // none for a table that is copied
    std::string scratch;
    std::unique_ptr<TablePass::Worker> pass;
};

class Run {
public:
    Run(FormatReader &format, LineReader &reader, const ConvertSettings &settings, TablePass &pass,
        ConvertOutcome &outcome)
        : format_(format),
          reader_(reader),
          settings_(settings),
          pass_(pass),
          outcome_(outcome),
          picker_(settings.wantPatch ? PatchPicker(settings.patch) : PatchPicker()) {}

    void Tables() {
        bool anyConverted = false;
        TableStart table;
        while (format_.NextTable(table, anyConverted)) {
            if (settings_.interrupt) settings_.interrupt();
            if (!Table(table, anyConverted)) return;
            table = TableStart{};
        }
        if (picker_.Active() && pass_.Final()) outcome_.patch = picker_.Chosen(reader_.Name());
    }

private:
    // False when nothing more of the file is wanted.
    bool Table(const TableStart &table, bool &anyConverted) {
        const std::optional<BandLayout> layout = SetUp(table, anyConverted);
        bool rows = true;
        TableColour *colour = pass_.BeginTable(table, layout ? &*layout : nullptr, rows);
        if (!rows && table.last) return false;
        DecimalMark mark = table.decimals;
        if (layout && rows && mark.commaReadable && mark.seen.empty()) {
            int line = 0;
            const std::string_view window = format_.DataWindow(line);
            std::vector<int> spectral;
            for (const SpectralBand &band : layout->all) spectral.push_back(band.field);
            FindDecimalMark(mark, window, line, format_.Records(), table.fields, spectral);
        }
        if (colour != nullptr) colour->UseDecimalMark(mark.mark);
        std::optional<std::string> record;
        if (layout) {
            record = DescribeConversion(settings_.conversion, *layout, settings_.decimals,
                                        colour != nullptr ? colour->RecordField() : std::string());
        }
        format_.WriteHeader(record);
        if (!rows) {
            bool isRecord = false;
            while (!format_.NextData(isRecord).empty()) {
            }
            format_.EndData(0, true);
            format_.AfterData(true);
            return true;
        }
        const long count =
            Data(table, layout ? &*layout : nullptr, mark, colour != nullptr ? colour->ValueFields() : std::vector<int>());
        format_.AfterData(false);
        outcome_.rows += static_cast<std::uint64_t>(count);
        return true;
    }

    // A table's bands (none: it is copied), checked against the conversion
    // and its record, with the warnings they give and the fields --grid 10 drops.
    std::optional<BandLayout> SetUp(const TableStart &table, bool &anyConverted) {
        std::optional<BandLayout> layout =
            FindBands(table.fields, settings_.range, settings_.grid, table.where);
        if (!layout && !table.withoutBands.empty()) throw DataError(table.where, table.withoutBands);
        if (!layout) return layout;
        anyConverted = true;
        // A CSV file's rows each record their conversion: Process checks them.
        if (!table.recordPerRow) {
            try {
                CheckRecordedStandard(settings_.conversion, settings_.fromSetting, table.record,
                                      table.recordWhere, table.part);
            } catch (DataError &error) {
                error.field = kRecordKeyword;
                throw;
            }
        }
        CheckConversionOffered(settings_.conversion, layout->range, table.where);
        if (layout->Partial()) {
            AddWarning(outcome_, table.where + ": " + PartialWarning(*layout));
        }
        if (!layout->droppedFields.empty()) {
            format_.DropFields(table, *layout);
            AddWarning(outcome_, table.where + ": " + DroppedWarning(*layout));
        }
        return layout;
    }

    // What every chunk of one table's data needs.
    struct TableData {
        const TableStart &table;
        std::size_t width;
        int patchIdField;
        int threads;
        RowChain &chain;
    };

    long Data(const TableStart &table, const BandLayout *layout, const DecimalMark &mark,
              const std::vector<int> &colorimetric) {
        const int threads = std::max(pass_.Threads(), 1);
        RowChain chain;  // outlives the pipeline, whose workers use it
        const TableData data{table, table.fields.size(), FindPatchIdField(table.fields, table.patchIdNames),
                             threads, chain};
        // Each worker's state is made as the pipeline starts it, on this thread.
        std::vector<std::unique_ptr<RunWorker>> workers(static_cast<std::size_t>(threads));
        const auto prepare = [&](int index) {
            auto worker = std::make_unique<RunWorker>();
            if (layout != nullptr) {
                worker->table.emplace(table.fields, *layout, settings_.conversion, data.patchIdField,
                                      reader_.Name(), picker_, settings_.decimals);
                worker->table->UseDecimalMark(mark, colorimetric);
            }
            worker->pass = pass_.MakeWorker();
            workers[static_cast<std::size_t>(index)] = std::move(worker);
        };
        const auto process = [&](Chunk &chunk, int index) {
            Process(chunk, *workers[static_cast<std::size_t>(index)], data);
        };
        ChunkPipeline pipeline(
            threads, process, [this](Chunk &chunk) { pass_.Deliver(chunk); }, settings_.chunkBytes,
            prepare, [this](Chunk &chunk) { pass_.WriteOut(chunk); });
        Cut(pipeline);
        pipeline.Finish();
        WarnOfRefusedThreads(pipeline);
        const long rows = chain.Rows();
        format_.EndData(rows, false);
        std::vector<TablePass::Worker *> ran;
        for (const auto &worker : workers) {
            if (worker) ran.push_back(worker->pass.get());
        }
        pass_.EndTable(ran);
        return rows;
    }

    // Cuts the table's data into chunks for the pipeline, in order: blocks
    // where the format hands them out, else records one by one.
    void Cut(ChunkPipeline &pipeline) {
        long sequence = 0;
        bool submitting = false;  // a fault thrown now is a chunk's, already in order
        const auto submit = [&] {
            Chunk &chunk = pipeline.Filling();
            chunk.sequence = sequence;
            chunk.endsInput = format_.InputEnded(false);
            submitting = true;
            ++sequence;
            // An interrupt stops at once, as a chunk's fault does: nothing before it is finished.
            if (settings_.interrupt) settings_.interrupt();
            pipeline.Submit();
            submitting = false;
        };
        try {
            for (;;) {
                Chunk &chunk = pipeline.Filling();
                if (chunk.input.empty()) {
                    // A chunk is a block, cut at a line end, or lines read one by one.
                    const std::string_view block = format_.NextRecords(settings_.chunkBytes);
                    if (!block.empty()) {
                        chunk.firstLine = reader_.Line();
                        chunk.rows = -1;
                        chunk.input.assign(block);
                        submit();
                        continue;
                    }
                }
                bool isRecord = false;
                const std::string_view data = format_.NextData(isRecord);
                if (data.empty()) break;
                if (chunk.input.empty()) chunk.firstLine = reader_.Line();
                if (isRecord) ++chunk.rows;
                chunk.input.append(data);
                if (pipeline.Full()) submit();
            }
        } catch (...) {
            if (!submitting) FinishBeforeReadingFault(pipeline, sequence);
            throw;
        }
        if (format_.InputEnded(true)) pipeline.Filling().endsInput = true;
        pipeline.Filling().sequence = sequence;
    }

    // On a worker's thread: the records of one chunk, split and handed to the pass.
    void Process(Chunk &chunk, RunWorker &worker, const TableData &data) {
        const RecordSyntax &syntax = format_.Records();
        // On one thread the chunks come in order, so a block's records
        // are counted as it is converted, not first.
        const bool countAfter = chunk.rows < 0 && data.threads == 1;
        if (countAfter) {
            chunk.firstRow = data.chain.Rows();
        } else {
            chunk.firstRow = data.chain.Settle(chunk.sequence, chunk.rows >= 0
                                                                   ? chunk.rows
                                                                   : CountRecords(syntax, chunk.input));
        }
        if (worker.table) worker.table->StartAt(chunk.firstRow);
        pass_.BeginChunk(chunk, *worker.pass);
        const std::string_view text = chunk.input;
        const std::size_t width = data.width;
        long rows = chunk.firstRow;
        int line = chunk.firstLine;
        for (std::size_t at = 0; at < text.size();) {
            int lines = 0;
            const std::size_t length =
                worker.table ? syntax.SplitReading(text.substr(at), line, width, worker.cells,
                                                   lines, worker.table->Reading())
                             : syntax.Split(text.substr(at), line, width, worker.cells, lines);
            const std::string_view record = text.substr(at, length);
            at += length;
            if (!worker.cells.empty()) {
                ++rows;
                if (worker.cells.size() != width) {
                    throw syntax.WrongWidth(rows, worker.cells.size(), width, line,
                                            chunk.endsInput && at == text.size());
                }
            }
            if (!worker.cells.empty() && worker.table && data.table.recordField >= 0) {
                CheckRowRecord(worker.cells, data.table.recordField, data.patchIdField, rows, line);
            }
            if (worker.cells.empty() || !worker.table) {
                pass_.Copy(chunk, record);
            } else {
                pass_.Record(chunk, *worker.pass,
                             RecordView{record, worker.cells, line, *worker.table, syntax,
                                        worker.scratch});
            }
            line += lines;
        }
        if (countAfter) data.chain.Settle(chunk.sequence, rows - chunk.firstRow);
    }

    // Once a run: the threads that did start (or the reading thread) did
    // the work, and the output is what they would all have made.
    void WarnOfRefusedThreads(const ChunkPipeline &pipeline) {
        if (pipeline.Refusal().empty() || threadsRefused_) return;
        threadsRefused_ = true;
        const int started = pipeline.WorkersStarted();
        outcome_.warnings.push_back(  // once, so always kept
            reader_.Name() + ": " +
            (started == 0 ? std::string("no thread")
                          : "only " + std::to_string(started) + " of " +
                                std::to_string(pipeline.WorkersAsked()) + " threads") +
            " could be started for the rows (" + pipeline.Refusal() + "): they were converted on " +
            (started == 0 ? "the reading thread" : "those"));
    }

    // The reading thread has met a fault (a binary byte, a broken table):
    // every line before it was handed out, so a fault the workers find in
    // them comes first in the file and is the one thrown; else the caller
    // rethrows the reading fault.
    static void FinishBeforeReadingFault(ChunkPipeline &pipeline, long sequence) {
        Chunk &rest = pipeline.Filling();
        if (!rest.input.empty()) {
            rest.sequence = sequence;
            rest.endsInput = false;  // the fault follows
            pipeline.Submit();
        }
        pipeline.Finish();
    }

    // A row's record cell against --from (cheaply, before any words are made).
    void CheckRowRecord(std::span<const CellView> cells, int field, int patchIdField, long row,
                        int line) const {
        const std::string_view text = cells[static_cast<std::size_t>(field)].text;
        const auto record = text.empty() ? std::nullopt : std::optional(text);
        if (RecordAgrees(settings_.conversion, settings_.fromSetting, record)) return;
        try {
            CheckRecordedStandard(settings_.conversion, settings_.fromSetting, record,
                                  ErrorPlace{reader_.Name(), line}, DataRowText(cells, patchIdField, row));
        } catch (DataError &error) {
            error.line = line;
            error.patch = PatchId(cells, patchIdField);
            error.field = kRecordKeyword;
            throw;
        }
    }

    FormatReader &format_;
    LineReader &reader_;
    const ConvertSettings &settings_;
    TablePass &pass_;
    ConvertOutcome &outcome_;
    PatchPicker picker_;
    bool threadsRefused_ = false;  // and said so
};

}  // namespace

void RunTables(FormatReader &format, LineReader &reader, const ConvertSettings &settings,
               TablePass &pass, ConvertOutcome &outcome) {
    Run(format, reader, settings, pass, outcome).Tables();
}

}  // namespace tarvik_convert
