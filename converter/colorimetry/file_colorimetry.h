// The colorimetry of one table: checks the file's own colorimetric values
// against its input spectra, then rewrites them from the converted spectra.
//
// Two passes over the rows, in bounded memory whatever their number:
//   auto engine = FileColorimetry::Prepare(fields, layout, stated, options, "in.txt");
//   pass 1: engine->Check(cells, before, "in.txt:12", "data row 3 (patch A1)") per row,
//           then engine->Finish()  (throws DataError when the values disagree);
//   pass 2: engine->Row(cells, after, "in.txt:12", "data row 3 (patch A1)", edits) per row.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agreement_check.h"
#include "colorimetric_fields.h"
#include "colour_conditions.h"
#include "tristimulus_weights.h"
#include "wavelength_bands.h"

namespace tarvik_convert {

// The illuminant and observer in use: the options, else what the file states, else D50 and 2 degrees.
Illuminant ChosenIlluminant(const StatedConditions &stated, const ColorimetryOptions &options);
Observer ChosenObserver(const StatedConditions &stated, const ColorimetryOptions &options);
// None when neither the options nor the file say: then the values decide.
std::optional<double> ChosenSpectralScale(const StatedConditions &stated, const ColorimetryOptions &options);

class FileColorimetry {
public:
    // Nothing when the table has no colorimetric fields. A DataError naming
    // `where` and the fields when some cannot be recomputed, unless
    // options.keep: then an engine that recomputes nothing.
    static std::optional<FileColorimetry> Prepare(const std::vector<std::string> &fieldNames,
                                                  const BandLayout &layout, const StatedConditions &stated,
                                                  const ColorimetryOptions &options, const std::string &where);

    // Pass 1, every data row. `cells`: every field's text, unquoted; `before`:
    // the values of layout.all in the file's scale. A DataError when a
    // colorimetric cell is no number.
    void Check(std::span<const std::string_view> cells, std::span<const double> before, const std::string &where,
               const std::string &rowText, const ErrorPlace &place = {});
    // After pass 1: a DataError when the file's values do not agree with its
    // spectra, naming the worst patch, its field, both values and the options
    // that would resolve it. Settles the spectral and XYZ scales.
    void Finish();
    // Pass 2 on an engine made again, as Prepare made it, from the header:
    // takes the scales Finish() settled (SpectralScale(), XyzScale()), so that
    // a file's tables need not be kept from one pass to the next.
    void Resume(double spectralScale, double xyzScale);
    // Pass 2, every data row: appends (field index, new text) for every
    // recomputed field, from `after` (layout.all after conversion), in each
    // cell's own form.
    void Row(std::span<const std::string_view> cells, std::span<const double> after, const std::string &where,
             const std::string &rowText, std::vector<std::pair<int, std::string>> &edits);

    // A copy that has checked no row yet, for the rows after `rowsBefore`, and
    // the merge of such parts in order: pass 1 on several threads.
    FileColorimetry Part(long rowsBefore) const;
    void Merge(const FileColorimetry &part);

    std::vector<std::string> Warnings() const;
    // The record's colorimetry field: "kept", or the conditions recomputed for ("D50/2").
    std::string RecordField() const;

    Illuminant IlluminantInUse() const { return illuminant_; }
    Observer ObserverInUse() const { return observer_; }
    // The value of a perfect white in the file's spectra; settled by Finish().
    double SpectralScale() const { return spectralScale_; }
    double XyzScale() const { return xyzScale_; }
    bool Keeps() const { return keep_; }
    // --decimals own: each group's cells (XYZ, xyY, L*a*b*, LCh) are written
    // with the most decimals of the row's cells of the group, an exponent
    // cell in its own form. Otherwise each cell in its own.
    void ShareGroupDecimals(bool share) { shareDecimals_ = share; }
    // The table's decimal mark: a recomputed value whose cell shows none (a
    // whole number) is written with it when it gets decimals.
    void UseDecimalMark(char mark) { mark_ = mark; }
    // The colorimetric fields read and rewritten (none when keeping).
    std::vector<int> ValueFields() const;
    // The mean and max Delta E 2000 (beyond rounding) that Finish() tested.
    Agreement Measured() const { return check_ ? check_->Measured() : Agreement{}; }

private:
    FileColorimetry(std::vector<ColorimetricField> fields, std::vector<std::string> kept, const BandLayout &layout,
                    Illuminant illuminant, Observer observer, bool stated, std::optional<double> scale, bool keep);
    std::string_view Cell(std::span<const std::string_view> cells, const ColorimetricField &field) const;

    std::vector<ColorimetricField> fields_;
    std::vector<std::string> kept_;
    std::vector<int> positions_;  // of layout.converted in layout.all
    Illuminant illuminant_;
    Observer observer_;
    bool conditionsStated_;
    bool keep_;
    bool shareDecimals_ = false;
    char mark_ = '.';
    std::vector<NumberForm> forms_;  // Row's, of each field
    TristimulusWeights weights_;
    std::optional<AgreementCheck> check_;  // none when keeping
    double spectralScale_ = 1, xyzScale_ = 100;
    bool finished_ = false;
    std::vector<double> bands_;  // scratch, one per converted band
};

}  // namespace tarvik_convert
