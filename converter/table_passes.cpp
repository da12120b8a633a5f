/*
 * Carries out the two readings of a file's tables. The check surveys each record into its chunk's
 * part, merges the parts in chunk order and then finishes the table's survey; the conversion edits
 * each record, passes it to the colorimetry and appends the result to the chunk's output. Both
 * take their TableColour from the shared FileTables, where order alone matches a table to its
 * object. BeginTable must come first, since it sets the colour_ that the other methods use until
 * the next table.
 */
#include "table_passes.h"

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
    colour_ = nullptr;
    rows = false;
    // Leaving before Next keeps the passes in step: ConvertPass takes no object for such a table
    // either. With rows still false, the run calls none of the methods below, which use colour_
    // without testing it.
    if (layout == nullptr) return nullptr;
    colour_ = &tables_.Next([&] { return MakeColour(table, *layout, settings_); });
    rows = colour_->Surveys();
    return colour_;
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
    // Convert comes first, as Survey is handed what the converter then holds for this record.
    record.table.Convert(record.cells, record.line, true);
    colour_->Survey(static_cast<TableColour::SurveyPart &>(*chunk.part), record.cells,
                    record.table.Before(), record.line, record.table.Rows(),
                    record.table.PatchIdField());
}

void CheckPass::Deliver(Chunk &chunk) {
    if (chunk.part) colour_->MergeSurvey(*chunk.part);
}

void CheckPass::EndTable(const std::vector<Worker *> &) { colour_->FinishSurvey(); }

TableColour *ConvertPass::BeginTable(const TableStart &table, const BandLayout *layout, bool &rows) {
    rows = true;
    // Without this, a table that is only copied would still use the colorimetry of the table
    // before.
    colour_ = nullptr;
    where_ = table.where;
    if (layout == nullptr || tables_ == nullptr) return nullptr;
    colour_ = &tables_->Next([&] {
        auto made = MakeColour(table, *layout, settings_);
        // The throw leaves Next before it stores anything, so FileTables keeps just the tables
        // made so far.
        if (!checked_ && made->Surveys()) throw CheckNeeded{};
        return made;
    });
    for (const std::string &warning : colour_->Warnings()) {
        outcome_.warnings.push_back(table.where + ": " + warning);
    }
    return colour_;
}

std::unique_ptr<TablePass::Worker> ConvertPass::MakeWorker() {
    auto worker = std::make_unique<ConvertWorker>();
    if (colour_ != nullptr) worker->colour = colour_->MakeWorker();
    return worker;
}

void ConvertPass::BeginChunk(Chunk &chunk, Worker &) { chunk.output.reserve(chunk.input.size() * 3); }

void ConvertPass::Record(Chunk &chunk, Worker &worker, const RecordView &record) {
    record.table.Convert(record.cells, record.line);
    if (colour_ != nullptr) {
        const auto difference = colour_->Row(*static_cast<ConvertWorker &>(worker).colour,
                                             record.cells, record.line, record.table);
        if (difference && report_ != nullptr) ReportWriter::AddRow(*difference, chunk.report);
    }
    record.syntax.Write(record.text, record.cells, record.table, record.scratch, chunk.output);
}

void ConvertPass::Deliver(Chunk &chunk) {
    // Claiming in chunk order fixes where the bytes go, and WriteOut can then fill the place from
    // any thread. A negative answer means there is no place, so the bytes are appended here, while
    // chunks still come in order.
    chunk.outputAt = out_.Claim(chunk.output.size());
    if (chunk.outputAt < 0) out_.Append(chunk.output);
    if (report_ != nullptr) report_->Write(chunk.report);
}

void ConvertPass::WriteOut(Chunk &chunk) {
    if (chunk.outputAt >= 0) out_.WriteAt(static_cast<std::uint64_t>(chunk.outputAt), chunk.output);
}

void ConvertPass::EndTable(const std::vector<Worker *> &workers) {
    if (colour_ == nullptr) return;
    // Each worker's share must be gathered before the summary is asked for.
    for (Worker *worker : workers) colour_->Gather(*static_cast<ConvertWorker *>(worker)->colour);
    if (auto summary = colour_->SummaryText()) outcome_.summaries.push_back(*summary);
}

}  // namespace tarvik_convert
