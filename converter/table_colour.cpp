/*
 * Carries one table's colorimetry through a checking pass and a rewriting pass. In the first,
 * survey parts check chunks of rows and are merged into the table's engine and scale guess; once
 * FinishSurvey has ended the check, Settled packs the scales into a byte. A second object made
 * from the same header takes that byte in Resume before its workers are made, rewrites cells in
 * Row and gathers the workers' differences at the end. Survey and Row are const and keep their
 * working state in the part or worker they are given.
 */
#include "table_colour.h"

#include <cmath>
#include <stdexcept>

#include "colour_values.h"
#include "errors.h"

namespace tarvik_convert {
namespace {

// Runs `check` on one data row; a refusal from the colorimetry, which knows
// the field alone, gets the row's line and patch here.
template <typename Check>
void AtRow(int line, const std::optional<std::string> &patch, const Check &check) {
    try {
        check();
    } catch (DataError &error) {
        // Only gaps are filled: a line of 0 or an absent patch means the error did not say, and
        // what it set itself stands. The bare throw passes on the same object with these changes.
        if (error.line == 0) error.line = line;
        if (!error.patch) error.patch = patch;
        throw;
    }
}

// What the conditions are needed for, as a message names it; empty when
// nothing is computed (fields carried through unchanged need nothing).
std::string ConditionsNeededFor(bool recomputes, const ConvertSettings &settings) {
    std::string text;
    // Joins the needs as they come, for example "the colorimetric fields and the report".
    auto add = [&](const char *what) { text += (text.empty() ? "" : " and ") + std::string(what); };
    if (recomputes) add("the colorimetric fields");
    if (settings.report != nullptr || settings.records != nullptr) add("the report");
    if (settings.wantPatch) add("the plotted patch's Delta E");
    return text;
}

}  // namespace

TableColour::TableColour(const std::vector<std::string> &fieldNames, const BandLayout &layout,
                         const Keywords &keywords, const ConvertSettings &settings,
                         const std::string &where)
    : where_(where), layout_(layout) {
    const StatedConditions stated = ConditionsFromKeywords(keywords);
    engine_ = FileColorimetry::Prepare(fieldNames, layout, stated, settings.colorimetry, where);
    if (engine_) engine_->ShareGroupDecimals(settings.decimals.mode == DecimalsChoice::Mode::kOwn);
    // Copied after the decimals are shared but before any merge, so check workers start with that
    // setting and without another chunk's results.
    unmerged_ = engine_;
    records_ = settings.records;
    differences_ = MeasuresDifferences(settings);
    // An engine that keeps the file's values computes nothing, so it does not count as a need; the
    // report or the plotted patch still may.
    headerWarnings_ = SettleUnread(stated, settings.colorimetry,
                                   ConditionsNeededFor(engine_ && !engine_->Keeps(), settings), where);
    illuminant_ = ChosenIlluminant(stated, settings.colorimetry);
    observer_ = ChosenObserver(stated, settings.colorimetry);
    scale_ = ChosenSpectralScale(stated, settings.colorimetry);
}

std::unique_ptr<TableColour::SurveyPart> TableColour::BeginSurveyPart(const Worker &worker,
                                                                     long rowsBefore) const {
    auto part = std::make_unique<SurveyPart>();
    if (worker.engine) part->engine = worker.engine->Part(rowsBefore);
    return part;
}

void TableColour::Survey(SurveyPart &part, std::span<const CellView> cells,
                         std::span<const double> before, int line, long row,
                         int patchIdField) const {
    // Taken before the engine is tested, so a table without colorimetric fields settles a scale
    // too.
    part.guess.Observe(before);
    if (!part.engine) return;
    // The vector lives in the part so that its storage is reused; its views are replaced for each
    // row.
    part.texts.resize(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) part.texts[i] = cells[i].text;
    AtRow(line, PatchId(cells, patchIdField), [&] {
        part.engine->Check(part.texts, before, where_ + ":" + std::to_string(line),
                           DataRowText(cells, patchIdField, row), ErrorPlace{where_, line, PatchId(cells, patchIdField)});
    });
}

void TableColour::MergeSurvey(const ChunkPart &chunkPart) {
    // The cast holds only for parts made by BeginSurveyPart.
    const auto &part = static_cast<const SurveyPart &>(chunkPart);
    if (engine_ && part.engine) engine_->Merge(*part.engine);
    guess_.Merge(part.guess);
}

void TableColour::FinishSurvey() {
    if (engine_) engine_->Finish();
}

namespace {

// A scale the first pass settled, as one bit of TableColour::Settled().
std::uint8_t ScaleBit(double scale, int bit) {
    // One bit can stand for a scale only because there are two possible values; anything else is a
    // programming error, not a fault in the file. A scale of 100 at bit 2 gives 4, a scale of 1
    // gives 0.
    if (scale != 1 && scale != 100) throw std::logic_error("a spectral scale other than 1 or 100");
    return static_cast<std::uint8_t>(scale == 100 ? 1 << bit : 0);
}

double BitScale(std::uint8_t settled, int bit) { return (settled >> bit & 1) != 0 ? 100 : 1; }

}  // namespace

// Bit 0 is the engine's spectral scale, bit 1 its XYZ scale and bit 2 the guess; Resume must read
// them from the same places. Scales of 100, 1 and 100 in that order pack to 1 + 4 = 5. Without an
// engine the lower two bits stay 0.
std::uint8_t TableColour::Settled() const {
    std::uint8_t settled = ScaleBit(guess_.Scale(), 2);
    if (engine_) settled |= ScaleBit(engine_->SpectralScale(), 0) | ScaleBit(engine_->XyzScale(), 1);
    return settled;
}

void TableColour::Resume(std::uint8_t settled) {
    // The engine and the guess are both restored before total_ is made, since DifferenceScale
    // reads one or the other.
    if (engine_) engine_->Resume(BitScale(settled, 0), BitScale(settled, 1));
    guessed_ = BitScale(settled, 2);
    if (!differences_) return;
    total_.emplace(layout_, illuminant_, observer_, DifferenceScale());
    if (records_ == nullptr) return;
    // Comes after total_ is made, which supplies the white, and before any row, since Row files
    // its differences under the number given here.
    TableConditions table{where_, illuminant_, observer_, total_->White(), {}};
    for (const SpectralBand &band : layout_.all) table.wavelengths.push_back(band.wavelength);
    recordsTable_ = records_->BeginTable(table);
}

// The check settles the scale; an engine that keeps the colorimetry checks
// nothing, so then the spectra decide as they do in a file without any.
double TableColour::DifferenceScale() const {
    // Without a recomputing engine a stated scale wins over the guess: stated 1 and guessed 100
    // give 1.
    return engine_ && !engine_->Keeps() ? engine_->SpectralScale() : scale_.value_or(guessed_);
}

void TableColour::UseDecimalMark(char mark) {
    if (engine_) engine_->UseDecimalMark(mark);
    // A separate copy, so it must be told as well, or the check workers made from it would not
    // know the mark.
    if (unmerged_) unmerged_->UseDecimalMark(mark);
}

std::string TableColour::RecordField() const {
    return engine_ ? engine_->RecordField() : std::string();
}

std::vector<std::string> TableColour::Warnings() const {
    std::vector<std::string> warnings = headerWarnings_;
    if (engine_) {
        for (std::string &w : engine_->Warnings()) warnings.push_back(std::move(w));
    }
    return warnings;
}

std::unique_ptr<TableColour::Worker> TableColour::MakeWorker() const {
    auto worker = std::make_unique<Worker>();
    worker->engine = engine_;
    // total_ exists only after Resume, so a worker made earlier would measure no differences.
    if (total_) {
        worker->differences.emplace(layout_, illuminant_, observer_, DifferenceScale());
    }
    return worker;
}

std::unique_ptr<TableColour::Worker> TableColour::MakeCheckWorker() const {
    auto worker = std::make_unique<Worker>();
    worker->engine = unmerged_;
    return worker;
}

std::optional<PatchDifference> TableColour::Row(Worker &worker, std::span<const CellView> cells,
                                                int line, TableConverter &table) const {
    // Kept colorimetry leaves the cells alone, but the differences further down are measured all
    // the same.
    if (worker.engine && !worker.engine->Keeps()) {
        worker.texts.resize(cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) worker.texts[i] = cells[i].text;
        worker.edits.clear();
        AtRow(line, PatchId(cells, table.PatchIdField()), [&] {
            worker.engine->Row(worker.texts, table.After(), where_ + ":" + std::to_string(line),
                               table.RowText(cells), worker.edits);
        });
        // Handed over only once the engine has finished the row, so a refused row leaves no edits
        // in the table.
        for (const auto &[field, text] : worker.edits) table.AddEdit(field, text);
    }
    if (worker.differences) {
        const PatchDifference d =
            worker.differences->Patch(PatchName(cells, table.PatchIdField(), table.Rows()),
                                      static_cast<int>(table.Rows()), table.Before(), table.After());
        // Tested before the value reaches the patch picker, the records or the caller, so a
        // difference that is infinite or not a number ends in an error naming its line and patch.
        for (const auto &[field, value] : {std::pair{"DE76", d.de76}, std::pair{"DE2000", d.de2000}}) {
            if (!std::isfinite(value)) {
                DataError error = NonFiniteValue(where_ + ":" + std::to_string(line), table.RowText(cells),
                                                 field, "the colour difference");
                error.line = line;
                error.patch = PatchId(cells, table.PatchIdField());
                throw error;
            }
        }
        const cmsCIEXYZ white = worker.differences->White();
        table.NoteDeltaE(d.de2000, {{d.before.X, d.before.Y, d.before.Z},
                                    {d.after.X, d.after.Y, d.after.Z},
                                    {white.X, white.Y, white.Z}});
        if (records_ != nullptr) records_->Patch(recordsTable_, d);
        return d;
    }
    return std::nullopt;
}

void TableColour::Gather(const Worker &worker) {
    if (!total_ || !worker.differences) return;
    total_->Merge(*worker.differences);
    // Called after each worker with the sum so far, so the last call covers the whole table.
    if (records_ != nullptr) records_->Totals(recordsTable_, *total_);
}

std::optional<std::string> TableColour::SummaryText() const {
    // A table without measured patches gets no summary, as there is nothing to take a mean of.
    if (!total_ || total_->Summary().patches == 0) return std::nullopt;
    return where_ + ": " + total_->SummaryText();
}

}  // namespace tarvik_convert
