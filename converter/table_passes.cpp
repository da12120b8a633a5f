/*
 * Fits the colour work of one table at a time into the table run, as a check and as a conversion.
 * The check keeps one settled byte for each table with bands; the conversion makes each table's
 * colour again from its header and takes the bytes in the same order. Rows are handled with each
 * worker's own colour state, and Deliver then merges survey parts or passes on output and report
 * text.
 */
#include "table_passes.h"

#include <stdexcept>

namespace tarvik_convert {
namespace {

// Its own copy of the table's check: the reading thread merges into the
// table's meanwhile.
struct CheckWorker final : TablePass::Worker {
    std::unique_ptr<TableColour::Worker> colour;
};

struct ConvertWorker final : TablePass::Worker {
    std::unique_ptr<TableColour::Worker> colour;
};

std::unique_ptr<TableColour> MakeColour(const TableStart &table, const BandLayout &layout,
                                        const ConvertSettings &settings) {
    return std::make_unique<TableColour>(table.fields, layout, table.keywords, settings, table.where);
}

}  // namespace

TableColour *CheckPass::BeginTable(const TableStart &table, const BandLayout *layout, bool &rows) {
    colour_.reset();
    rows = false;
    if (layout == nullptr) return nullptr;
    colour_ = MakeColour(table, *layout, settings_);
    // Pushed at once because the run does not call EndTable for a table whose rows it skips, and
    // the conversion still expects a byte for it.
    tables_.settled.push_back(colour_->Settled());  // what it is without a survey
    rows = colour_->Surveys();
    return colour_.get();
}

std::unique_ptr<TablePass::Worker> CheckPass::MakeWorker() {
    auto worker = std::make_unique<CheckWorker>();
    worker->colour = colour_->MakeCheckWorker();
    return worker;
}

void CheckPass::BeginChunk(Chunk &chunk, Worker &worker) {
    chunk.part = colour_->BeginSurveyPart(*static_cast<CheckWorker &>(worker).colour, chunk.firstRow);
}

void CheckPass::Record(Chunk &chunk, Worker &, const RecordView &record) {
    // Converted first, since the survey reads the row's spectral values from the table.
    record.table.Convert(record.cells, record.line, true);
    colour_->Survey(static_cast<TableColour::SurveyPart &>(*chunk.part), record.cells,
                    record.table.Before(), record.line, record.table.Rows(),
                    record.table.PatchIdField());
}

void CheckPass::Deliver(Chunk &chunk) {
    if (chunk.part) colour_->MergeSurvey(*chunk.part);
}

void CheckPass::EndTable(const std::vector<Worker *> &) {
    colour_->FinishSurvey();
    // Replaces the byte BeginTable pushed, which keeps it at one for each table.
    tables_.settled.back() = colour_->Settled();
    colour_.reset();
}

TableColour *ConvertPass::BeginTable(const TableStart &table, const BandLayout *layout, bool &rows) {
    // Rows are wanted even of a table that is only copied, as their text must reach the output.
    rows = true;
    colour_.reset();
    where_ = table.where;
    if (layout == nullptr || tables_ == nullptr) return nullptr;
    colour_ = MakeColour(table, *layout, settings_);
    if (checked_) {
        // Both passes must meet the same tables in the same order; running out of bytes means they
        // did not.
        if (tables_->next == tables_->settled.size()) {
            throw std::logic_error("a table the check did not meet");
        }
        // Must come before MakeWorker, which copies the engine and scale set here.
        colour_->Resume(tables_->settled[tables_->next++]);
    } else if (colour_->Surveys()) {
        throw CheckNeeded{};
    }
    // The check pass does not report these, so a file read twice gets them once.
    for (const std::string &warning : colour_->Warnings()) {
        AddWarning(outcome_, table.where + ": " + warning);
    }
    return colour_.get();
}

std::unique_ptr<TablePass::Worker> ConvertPass::MakeWorker() {
    auto worker = std::make_unique<ConvertWorker>();
    if (colour_ != nullptr) worker->colour = colour_->MakeWorker();
    return worker;
}

// Room for three times the input, so 1000 bytes reserve 3000; longer output still fits, at the
// cost of reallocating.
void ConvertPass::BeginChunk(Chunk &chunk, Worker &) { chunk.output.reserve(chunk.input.size() * 3); }

void ConvertPass::Record(Chunk &chunk, Worker &worker, const RecordView &record) {
    record.table.Convert(record.cells, record.line);
    if (colour_ != nullptr) {
        const auto difference = colour_->Row(*static_cast<ConvertWorker &>(worker).colour,
                                             record.cells, record.line, record.table);
        if (difference && report_ != nullptr) ReportWriter::AddRow(*difference, chunk.report);
    }
    // Written last, since Row adds its edits to the table first.
    record.syntax.Write(record.text, record.cells, record.table, record.scratch, chunk.output);
}

void ConvertPass::Deliver(Chunk &chunk) {
    chunk.outputAt = out_.Claim(chunk.output.size());
    // A negative claim means no place was given, so the text is appended now; otherwise WriteOut
    // puts it at the claimed place.
    if (chunk.outputAt < 0) out_.Append(chunk.output);
    if (report_ != nullptr) report_->Write(chunk.report);
}

void ConvertPass::WriteOut(Chunk &chunk) {
    if (chunk.outputAt >= 0) out_.WriteAt(static_cast<std::uint64_t>(chunk.outputAt), chunk.output);
}

void ConvertPass::EndTable(const std::vector<Worker *> &workers) {
    if (colour_ == nullptr) return;
    // Every worker's differences must be in before the summary is worded.
    for (Worker *worker : workers) colour_->Gather(*static_cast<ConvertWorker *>(worker)->colour);
    if (auto summary = colour_->SummaryText()) AddSummary(outcome_, std::move(*summary));
    colour_.reset();
}

}  // namespace tarvik_convert
