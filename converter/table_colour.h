// The colorimetry of one table across the converter's two passes. The first
// pass checks the file's own colorimetric values against its spectra (and
// settles the spectral scale) before anything is written; the second rewrites
// them from the converted spectra and measures what the conversion changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "colour_values.h"
#include "chunk_pipeline.h"
#include "conversion_differences.h"
#include "convert_settings.h"
#include "file_colorimetry.h"
#include "row_converter.h"

namespace tarvik_convert {

class TableColour {
public:
    // Throws DataError for colorimetric fields that cannot be recomputed
    // (unless --keep-colorimetry) and for conditions the keywords state that
    // cannot be computed for, when colorimetry is computed and no option
    // overrides them (else they are only a warning).
    TableColour(const std::vector<std::string> &fieldNames, const BandLayout &layout,
                const Keywords &keywords, const ConvertSettings &settings, const std::string &where);

    // Whether colour differences are measured (for the report or a view):
    // they need the spectral scale the check settles, so every table is checked.
    static bool MeasuresDifferences(const ConvertSettings &settings) {
        return settings.report != nullptr || settings.records != nullptr || settings.wantPatch;
    }
    // Whether the first pass must look at the rows at all.
    bool Surveys() const { return engine_.has_value() || differences_; }
    // The first pass checks a chunk of rows on any thread into a part of its
    // own, then merges the parts in the order of the rows. The part starts
    // from the worker's own engine (MakeCheckWorker), never from this
    // table's, which the delivering thread merges into meanwhile.
    struct SurveyPart : ChunkPart {
        std::optional<FileColorimetry> engine;
        ScaleGuess guess;
        std::vector<std::string_view> texts;
    };
    struct Worker;
    std::unique_ptr<SurveyPart> BeginSurveyPart(const Worker &worker, long rowsBefore) const;
    // One row: every cell, the spectral values (layout.all), its line and
    // data row number.
    void Survey(SurveyPart &part, std::span<const CellView> cells, std::span<const double> before,
                int line, long row, int patchIdField) const;
    void MergeSurvey(const ChunkPart &part);
    // After the last row of the first pass: refuses a file whose values disagree.
    void FinishSurvey();
    // What the first pass settled (the scales, each 1 or 100), in one byte: a
    // file's tables are made again from their headers for the second pass,
    // which takes it (Resume) before any row, so a million tables keep a
    // megabyte between the passes.
    std::uint8_t Settled() const;
    void Resume(std::uint8_t settled);

    // The table's decimal mark, before any row, and the colorimetric cells
    // that must show it.
    void UseDecimalMark(char mark);
    std::vector<int> ValueFields() const { return engine_ ? engine_->ValueFields() : std::vector<int>(); }
    // The conversion record's colorimetry field ("": none), and the warnings.
    std::string RecordField() const;
    std::vector<std::string> Warnings() const;

    // What one thread works with, in either pass; made on the reading
    // thread, before that thread starts. In the second pass (MakeWorker) the
    // engine is final; in the first (MakeCheckWorker) it is the template of
    // the parts, copied from the table's engine as it was made, since the
    // table's own is merged into while workers start.
    struct Worker {
        std::optional<FileColorimetry> engine;
        std::optional<ConversionDifferences> differences;
        std::vector<std::pair<int, std::string>> edits;
        std::vector<std::string_view> texts;
    };
    std::unique_ptr<Worker> MakeWorker() const;
    std::unique_ptr<Worker> MakeCheckWorker() const;
    // Recomputes the row's colorimetric cells as edits of `table`; returns
    // its colour difference when measured.
    std::optional<PatchDifference> Row(Worker &worker, std::span<const CellView> cells, int line,
                                       TableConverter &table) const;
    // The differences of every worker together, after the second pass.
    void Gather(const Worker &worker);
    // "DE2000 original vs converted spectra (D50/2): mean ..." when measured.
    std::optional<std::string> SummaryText() const;

private:
    std::string where_;
    BandLayout layout_;
    std::optional<FileColorimetry> engine_;
    std::optional<FileColorimetry> unmerged_;  // engine_ before any part was merged
    std::vector<std::string> headerWarnings_;
    bool differences_ = false;
    Illuminant illuminant_;
    Observer observer_;
    double DifferenceScale() const;

    std::optional<double> scale_;  // stated
    ScaleGuess guess_;             // the first pass's
    double guessed_ = 1;           // the second pass's, from the first
    std::optional<ConversionDifferences> total_;
    PatchRecords *records_ = nullptr;
    std::size_t recordsTable_ = 0;  // what records_ numbers this table
};

}  // namespace tarvik_convert
