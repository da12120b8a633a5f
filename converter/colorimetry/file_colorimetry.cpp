/*
 * Recomputes a table's colorimetric cells from its converted spectra in two passes over the rows.
 * Prepare sorts the fields into those to recompute, keep or refuse, and fixes the illuminant and
 * observer. Check feeds the old cells and spectra to the agreement check, whose outcome Finish
 * turns into two scales or a DataError. Row needs those scales, from Finish or from Resume, to
 * turn new spectra into cell text. In keep mode there is no agreement check and no field to
 * rewrite, so the row calls change nothing.
 */
#include "file_colorimetry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "colour_values.h"
#include "option_words.h"
#include "errors.h"

namespace tarvik_convert {
namespace {

std::string Joined(const std::vector<std::string> &names) {
    std::string text;
    for (const std::string &n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

std::vector<std::string> FieldNames(const std::vector<ColorimetricField> &fields) {
    std::vector<std::string> names;
    for (const auto &f : fields) names.push_back(f.name);
    return names;
}

}  // namespace

// Illuminant and observer fall back separately, so they may come from different sources: an
// illuminant option of D50 still leaves the observer to what the file states.
Illuminant ChosenIlluminant(const StatedConditions &stated, const ColorimetryOptions &options) {
    return options.illuminant.value_or(stated.illuminant.value_or(Illuminant::kD50));
}

Observer ChosenObserver(const StatedConditions &stated, const ColorimetryOptions &options) {
    return options.observer.value_or(stated.observer.value_or(Observer::k2));
}

// Stays empty when neither source gives a scale. The constructor passes the empty value on to the
// agreement check, and Finish reads the settled scale back from it.
std::optional<double> ChosenSpectralScale(const StatedConditions &stated, const ColorimetryOptions &options) {
    return options.spectralScale ? options.spectralScale : stated.spectralScale;
}

std::optional<FileColorimetry> FileColorimetry::Prepare(const std::vector<std::string> &fieldNames,
                                                        const BandLayout &layout, const StatedConditions &stated,
                                                        const ColorimetryOptions &options,
                                                        const std::string &where) {
    std::vector<int> spectral;
    for (const SpectralBand &band : layout.all) spectral.push_back(band.field);
    FieldClassification classes = ClassifyFields(fieldNames, spectral);
    if (classes.Empty()) return std::nullopt;

    std::vector<std::string> kept;
    // Keeping lists the refused fields beside the recomputable ones and raises no error for them.
    // Clearing the recomputable list leaves the engine with no fields to check or rewrite.
    if (options.keep) {
        kept = FieldNames(classes.recomputable);
        for (const auto &[name, why] : classes.refused) kept.push_back(name);
        classes.recomputable.clear();
    } else if (!classes.refused.empty()) {
        // Gathers all refusals before throwing, so that one run names every field in the way.
        std::string list;
        for (const auto &[name, why] : classes.refused) list += (list.empty() ? "" : "; ") + name + " " + why;
        throw DataError(where, "cannot recompute colorimetric fields from the converted spectra: " + list +
                                   " (" + OptionWord(OptionId::kKeepColorimetry) +
                                   " carries every colorimetric field through unchanged)");
    }
    // One of the four is enough to count as stated. It controls the assumed-conditions warning and
    // the note in Finish's message, not which conditions are used.
    const bool stated_ = options.illuminant || options.observer || stated.illuminant || stated.observer;
    return FileColorimetry(std::move(classes.recomputable), std::move(kept), layout,
                           ChosenIlluminant(stated, options), ChosenObserver(stated, options), stated_,
                           ChosenSpectralScale(stated, options), options.keep);
}

// Members are initialised in the order the header declares them, so positions_ must stay declared
// before weights_ and bands_, which take their size from it. The scale of 1 is a placeholder when
// none was given; Finish or Resume replaces it.
FileColorimetry::FileColorimetry(std::vector<ColorimetricField> fields, std::vector<std::string> kept,
                                 const BandLayout &layout, Illuminant illuminant, Observer observer, bool stated,
                                 std::optional<double> scale, bool keep)
    : fields_(std::move(fields)),
      kept_(std::move(kept)),
      positions_(ConvertedPositions(layout)),
      illuminant_(illuminant),
      observer_(observer),
      conditionsStated_(stated),
      keep_(keep),
      weights_(illuminant, observer, layout.range.first, static_cast<int>(positions_.size())),
      spectralScale_(scale.value_or(1)),
      bands_(positions_.size()) {
    // The check gets the scale still optional, so that it can tell a given scale from an unknown
    // one. It takes fields_, because the parameter has been moved from by now.
    if (!keep_) {
        check_.emplace(fields_, illuminant, observer, layout.range.first, static_cast<int>(positions_.size()), scale);
    }
}

// A row shorter than the header yields an empty view for its absent cells. ParseNumber rejects
// empty text, so Check and Row report such a cell as not a number.
std::string_view FileColorimetry::Cell(std::span<const std::string_view> cells,
                                             const ColorimetricField &field) const {
    return field.field < static_cast<int>(cells.size()) ? cells[field.field] : std::string_view();
}

// Every field must parse before the row reaches the agreement check, so a bad cell never leaves a
// row half counted. The band values go through the shared scratch bands_, so threads need an
// engine each, as Part makes them.
void FileColorimetry::Check(std::span<const std::string_view> cells, std::span<const double> before,
                            const std::string &where, const std::string &rowText, const ErrorPlace &place) {
    if (!check_) return;
    QuantityValues values;
    QuantityForms forms;
    for (const ColorimetricField &f : fields_) {
        const std::string_view cell = Cell(cells, f);
        const auto number = ParseNumber(cell);
        if (!number) {
            DataError error(where, NotANumberText(rowText, f.name, cell) +
                                       ", so the colorimetry cannot be recomputed "
                                       "(" + OptionWord(OptionId::kKeepColorimetry) + " carries it through unchanged)");
            error.field = f.name;
            throw error;
        }
        values[static_cast<int>(f.quantity)] = number->value;
        forms[static_cast<int>(f.quantity)] = number->form;
    }
    // Divides by 1, which leaves the spectra in the file's own scale: the spectral scale is not
    // settled until Finish.
    check_->Patch(values, forms, ConvertedValues(positions_, before, 1, bands_), cells, where, rowText, place);
}

void FileColorimetry::Finish() {
    // Set before the early return, because Row demands it of a keeping engine too.
    finished_ = true;
    if (!check_) return;
    spectralScale_ = check_->SpectralScale();
    xyzScale_ = check_->XyzScale();
    const std::string conditions = IlluminantName(illuminant_) + "/" + ObserverName(observer_) +
                                   (conditionsStated_ ? "" : " (assumed: the file states none)");
    // The refusal supplies the place and the message; line, patch and field are attached
    // separately so that a caller can locate the cell without parsing the text.
    if (const auto refusal = check_->Refusal(conditions)) {
        DataError error(refusal->first, refusal->second);
        error.line = check_->RefusalPlace().line;
        error.patch = check_->RefusalPlace().patch;
        error.field = check_->RefusalField();
        throw error;
    }
}

// Runs no agreement test, so the scales must come from an engine whose Finish returned normally. A
// keeping engine ignores them.
void FileColorimetry::Resume(double spectralScale, double xyzScale) {
    finished_ = true;
    if (!check_) return;
    spectralScale_ = spectralScale;
    xyzScale_ = xyzScale;
}

// Works in two loops, because the shared decimals of a group are known once all the row's cells
// have been read. Edits are appended and never cleared here, and a throw in the second loop can
// leave those of earlier fields in place.
void FileColorimetry::Row(std::span<const std::string_view> cells, std::span<const double> after,
                          const std::string &where, const std::string &rowText,
                          std::vector<std::pair<int, std::string>> &edits) {
    if (!finished_) throw std::logic_error("FileColorimetry::Row before Finish");
    if (keep_) return;
    // Brings the spectra to fractions of a perfect white: with a scale of 100, a band value of 52
    // becomes 0.52.
    const cmsCIEXYZ xyz = weights_.Xyz(ConvertedValues(positions_, after, spectralScale_, bands_));
    const ColourValues colour = ColourFromXyz(xyz, weights_.White());
    forms_.resize(fields_.size());
    std::array<int, 4> groupDecimals{};
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const ColorimetricField &f = fields_[i];
        const std::string_view cell = Cell(cells, f);
        const auto form = FormOf(cell);
        if (!form) {
            DataError error(where, NotANumberText(rowText, f.name, cell));
            error.field = f.name;
            throw error;
        }
        forms_[i] = *form;
        // A whole number shows no decimal mark, so it takes the table's, in case shared decimals
        // give it a fraction.
        if (!form->marked) forms_[i].separator = mark_;
        int &most = groupDecimals[static_cast<std::size_t>(GroupOf(f.quantity))];
        // Exponent cells do not raise the group's count, since their decimals belong to the
        // mantissa. With sharing on, L*a*b* cells of 52.1, 3.25 and -4 are all rewritten with two
        // decimals.
        if (!form->exponent) most = std::max(most, form->decimals);
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const ColorimetricField &f = fields_[i];
        NumberForm &form = forms_[i];
        if (shareDecimals_ && !form.exponent) form.decimals = groupDecimals[static_cast<std::size_t>(GroupOf(f.quantity))];
        const double value = QuantityValue(colour, f.quantity, xyzScale_);
        if (!std::isfinite(value)) throw NonFiniteValue(where, rowText, f.name, "the recomputed value");
        edits.emplace_back(f.field, f.quantity == Quantity::kHue ? FormatHue(value, form) : Format(value, form));
    }
}

std::vector<int> FileColorimetry::ValueFields() const {
    std::vector<int> fields;
    if (keep_) return fields;
    for (const ColorimetricField &f : fields_) fields.push_back(f.field);
    return fields;
}

// The copy keeps fields, conditions and weights, and has its own scratch buffers; just the check
// is replaced by a fresh one that knows how many rows precede it.
FileColorimetry FileColorimetry::Part(long rowsBefore) const {
    FileColorimetry part = *this;
    if (check_) part.check_ = check_->Part(rowsBefore);
    return part;
}

// Merges the checks alone, not the scales, so parts must be merged before Finish is called on the
// result.
void FileColorimetry::Merge(const FileColorimetry &part) {
    if (check_ && part.check_) check_->Merge(*part.check_);
}

std::vector<std::string> FileColorimetry::Warnings() const {
    std::vector<std::string> warnings;
    if (keep_) {
        warnings.push_back("colorimetric fields carried through unchanged, no longer matching the converted "
                           "spectra (" + OptionWord(OptionId::kKeepColorimetry) + "): " + Joined(kept_));
        // Returns early because nothing was recomputed, so a warning about assumed conditions
        // would not apply.
        return warnings;
    }
    if (!conditionsStated_) {
        warnings.push_back("the file states no illuminant or observer: colorimetry recomputed for D50 and the "
                           "2 degree observer (" + OptionWord(OptionId::kIlluminant) + ", " +
                           OptionWord(OptionId::kObserver) + ")");
    }
    return warnings;
}

std::string FileColorimetry::RecordField() const {
    return keep_ ? std::string("kept") : IlluminantName(illuminant_) + "/" + ObserverName(observer_);
}

}  // namespace tarvik_convert
