/*
 * Recomputes a file's colorimetric fields from its converted spectra, once the file's own values
 * have been shown to fit its original spectra. Prepare sorts the fields and builds the engine,
 * Check takes each row with its unconverted spectrum, Finish settles the scales and refuses a file
 * that disagrees, and Row then produces the new cell texts. This needs two passes over the rows,
 * because an unstated scale is known only from the maximum of the whole file. Until then, Check
 * keeps a running tally for every candidate scale. With the keep option the fields are only named
 * in warnings and in the record, and no values are checked or changed.
 */
#include "file_colorimetry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "colour_values.h"
#include "errors.h"

namespace tarvik_convert {
namespace {

// The conditions the hint in a refusal tries, on the first rows only.
constexpr std::pair<Illuminant, Observer> kCommonConditions[] = {
    {Illuminant::kD50, Observer::k2}, {Illuminant::kD65, Observer::k10}, {Illuminant::kD65, Observer::k2},
    {Illuminant::kD50, Observer::k10}, {Illuminant::kA, Observer::k2}, {Illuminant::kC, Observer::k2},
};
// Each alternative costs as much per row as the real check, so only the start of the file is tried
// against them.
constexpr long kHintRows = 500;

// Linear bound of a rounding's effect: Delta E 2000 stays within about twice
// Delta E 76 for small steps (a' grows by up to 1.5 near neutrals, and the
// blue rotation term mixes chroma and hue by up to a factor sqrt 2).
constexpr double kDe2000PerDe76 = 2.2;

// A Quantity's numeric value is its slot in the Values and Forms arrays, so the enum and the array
// size must change together.
constexpr int Index(Quantity q) { return static_cast<int>(q); }

// The order matters slightly: when two members explain a difference equally well, Tallied blames
// the earlier one.
constexpr std::array<Quantity, 3> Members(Group g) {
    switch (g) {
        case Group::kXyz: return {Quantity::kX, Quantity::kY, Quantity::kZ};
        case Group::kXyy: return {Quantity::kChromaX, Quantity::kChromaY, Quantity::kLumaY};
        case Group::kLab: return {Quantity::kL, Quantity::kA, Quantity::kB};
        case Group::kLch: return {Quantity::kL, Quantity::kChroma, Quantity::kHue};
    }
    return {};
}

using Values = std::array<std::optional<double>, 11>;

// The CIELAB colour that a group of the file's values stands for.
cmsCIELab LabOfGroup(Group g, const Values &v, const cmsCIEXYZ &white, double xyzScale) {
    // Brings XYZ to the 0 to 100 scale: with `xyzScale` 1 a Y of 0.42 becomes 42, with 100 it is
    // unchanged. All three members of the group must have a value, as they are dereferenced
    // without a test.
    const double toHundred = 100 / xyzScale;
    cmsCIELab lab{};
    switch (g) {
        case Group::kLab:
            lab = {*v[Index(Quantity::kL)], *v[Index(Quantity::kA)], *v[Index(Quantity::kB)]};
            break;
        case Group::kLch: {
            const cmsCIELCh lch{*v[Index(Quantity::kL)], *v[Index(Quantity::kChroma)], *v[Index(Quantity::kHue)]};
            cmsLCh2Lab(&lab, &lch);
            break;
        }
        case Group::kXyz: {
            const cmsCIEXYZ xyz{*v[Index(Quantity::kX)] * toHundred, *v[Index(Quantity::kY)] * toHundred,
                                *v[Index(Quantity::kZ)] * toHundred};
            cmsXYZ2Lab(&white, &lab, &xyz);
            break;
        }
        case Group::kXyy: {
            // Only Y is scaled; x and y are ratios and are the same on either scale.
            const cmsCIExyY xyy{*v[Index(Quantity::kChromaX)], *v[Index(Quantity::kChromaY)],
                                *v[Index(Quantity::kLumaY)] * toHundred};
            cmsCIEXYZ xyz{0, 0, 0};
            // The conversion divides by y, so a y of zero or less is taken as black instead.
            if (xyy.y > 0) cmsxyY2XYZ(&xyz, &xyy);
            cmsXYZ2Lab(&white, &lab, &xyz);
            break;
        }
    }
    return lab;
}

// Half of the last written digit, the most that rounding can have moved the value. With two
// decimals 12.34 gives 0.005; in exponent form 1.234e2 has three decimals and exponent 2, which
// gives 0.05.
double HalfUnit(double value, const NumberForm &form) {
    int exponent = 0;
    // Zero has no logarithm, so its exponent stays 0.
    if (form.exponent && value != 0) exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    return 0.5 * std::pow(10.0, exponent - form.decimals);
}

std::string Text(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    return buffer;
}

// Gives the short form used in messages and the record, such as D50/2.
std::string Conditions(Illuminant i, Observer o) { return IlluminantName(i) + "/" + ObserverName(o); }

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

// The command line outranks the file, and D50 applies when neither names an illuminant.
Illuminant ChosenIlluminant(const StatedConditions &stated, const ColorimetryOptions &options) {
    return options.illuminant.value_or(stated.illuminant.value_or(Illuminant::kD50));
}

// Same order of precedence, ending with the 2 degree observer.
Observer ChosenObserver(const StatedConditions &stated, const ColorimetryOptions &options) {
    return options.observer.value_or(stated.observer.value_or(Observer::k2));
}

// Both limits must hold: one bad patch fails the file even when the mean is low, and so does a
// small error spread over all patches.
bool FileColorimetry::Tally::Agrees() const {
    return Mean() <= kAgreementMeanLimit && worst.excess <= kAgreementMaxLimit;
}

// Returns nothing when the file has no colorimetric fields. Throws DataError when some cannot be
// recomputed, unless the keep option is set, since a partly updated set of fields would contradict
// itself.
std::optional<FileColorimetry> FileColorimetry::Prepare(const std::vector<std::string> &fieldNames,
                                                        const BandLayout &layout, const StatedConditions &stated,
                                                        const ColorimetryOptions &options,
                                                        const std::string &where) {
    // Spectral columns are handed over so that the classification can tell them from colorimetric
    // ones.
    std::vector<int> spectral;
    for (const SpectralBand &band : layout.all) spectral.push_back(band.field);
    FieldClassification classes = ClassifyFields(fieldNames, spectral);
    if (classes.Empty()) return std::nullopt;

    std::vector<std::string> kept;
    // The names must be copied before the list is cleared. The empty list is what later makes
    // Check, Finish and Row pass over the values.
    if (options.keep) {
        kept = FieldNames(classes.recomputable);
        for (const auto &[name, why] : classes.refused) kept.push_back(name);
        classes.recomputable.clear();
    } else if (!classes.refused.empty()) {
        std::string list;
        for (const auto &[name, why] : classes.refused) list += (list.empty() ? "" : "; ") + name + " " + why;
        throw DataError(where, "cannot recompute colorimetric fields from the converted spectra: " + list +
                                   " (--keep-colorimetry carries every colorimetric field through unchanged)");
    }
    std::vector<int> positions = ConvertedPositions(layout);
    // Any one of the four is enough to count as stated; the defaults are reported as assumed only
    // when all of them are absent.
    const bool stated_ = options.illuminant || options.observer || stated.illuminant || stated.observer;
    FileColorimetry engine(std::move(classes.recomputable), std::move(kept), std::move(positions),
                           ChosenIlluminant(stated, options), ChosenObserver(stated, options), stated_,
                           options.spectralScale ? options.spectralScale : stated.spectralScale,
                           layout.range.first);
    engine.keep_ = options.keep;
    return engine;
}

// `weights_` and `fractions_` take their size from the member `convertedPositions_`, so the class
// must declare that member before them.
FileColorimetry::FileColorimetry(std::vector<ColorimetricField> fields, std::vector<std::string> kept,
                                 std::vector<int> convertedPositions, Illuminant illuminant, Observer observer,
                                 bool stated, std::optional<double> scale, int firstNm)
    : fields_(std::move(fields)),
      kept_(std::move(kept)),
      convertedPositions_(std::move(convertedPositions)),
      illuminant_(illuminant),
      observer_(observer),
      conditionsStated_(stated),
      statedScale_(scale),
      weights_(illuminant, observer, firstNm, static_cast<int>(convertedPositions_.size())),
      fractions_(convertedPositions_.size()) {
    // Only XYZ and the Y of xyY come in two scales; Lab and LCh values do not, so a file with just
    // those needs no XYZ scale.
    hasXyz_ = std::any_of(fields_.begin(), fields_.end(), [](const ColorimetricField &f) {
        return GroupOf(f.quantity) == Group::kXyz || GroupOf(f.quantity) == Group::kXyy;
    });
    // One tally is kept for each pair of scales still possible: four when the spectral scale is
    // unknown and the file has XYZ or xyY, two when only one of the scales is open, one when
    // neither is.
    const std::vector<double> spectralScales = scale ? std::vector<double>{*scale} : std::vector<double>{1, 100};
    const std::vector<double> xyzScales = hasXyz_ ? std::vector<double>{1, 100} : std::vector<double>{100};
    for (double s : spectralScales) {
        for (double q : xyzScales) tallies_.push_back(Tally{s, q, 0, 0, {}});
    }
    for (const auto &[i, o] : kCommonConditions) {
        // The conditions in use are not an alternative to themselves. The others start from a copy
        // of the tallies, which are still empty at this point.
        if (i == illuminant && o == observer) continue;
        alternatives_.push_back({i, o, TristimulusWeights(i, o, firstNm, static_cast<int>(convertedPositions_.size())),
                                 tallies_});
    }
    // A provisional value; Finish sets the final one.
    spectralScale_ = scale.value_or(1);
}

// Picks the converted bands out of a row and divides by the scale, so that 45 with scale 100
// becomes 0.45. The result is a view of the shared `fractions_` buffer and lasts only until the
// next call.
std::span<const double> FileColorimetry::Fractions(std::span<const double> all, double scale) {
    // Comparing with the largest position covers every index used below. The list of positions
    // must not be empty, since the maximum is dereferenced.
    if (all.size() <= static_cast<std::size_t>(*std::max_element(convertedPositions_.begin(), convertedPositions_.end()))) {
        throw std::invalid_argument("fewer spectral values than the layout has bands");
    }
    for (std::size_t b = 0; b < convertedPositions_.size(); ++b) fractions_[b] = all[convertedPositions_[b]] / scale;
    return fractions_;
}

// Adds one row to one tally. The colour computed from the spectrum is compared with each complete
// group of the file's values, and the group that fits worst decides the row. `where` and `rowText`
// are null for alternatives, which need figures but no description of the worst patch.
void FileColorimetry::Tallied(Tally &tally, const TristimulusWeights &weights, std::span<const double> before,
                              const Values &values, const Forms &forms, std::span<const std::string_view> cells,
                              const std::string *where, const std::string *rowText) {
    const cmsCIEXYZ white = weights.White();
    const ColourValues computed = ColourFromXyz(weights.Xyz(Fractions(before, tally.spectralScale)), white);
    double worstExcess = 0;
    Group worstGroup = Group::kLab;
    for (Group g : {Group::kLab, Group::kLch, Group::kXyz, Group::kXyy}) {
        const auto members = Members(g);
        // A group with a missing member cannot be turned into a colour, so it is left out. A row
        // without any complete group counts with an excess of 0.
        if (!std::all_of(members.begin(), members.end(), [&](Quantity q) { return values[Index(q)].has_value(); })) {
            continue;
        }
        const cmsCIELab fileLab = LabOfGroup(g, values, white, tally.xyzScale);
        // Measures how far rounding alone could have moved the colour: each member is shifted by
        // half its last digit in turn and the Lab distances are added up. Adding them assumes the
        // worst case, in which all the roundings pull the same way.
        double allowance = 0;
        for (Quantity q : members) {
            Values nudged = values;
            *nudged[Index(q)] += HalfUnit(*values[Index(q)], *forms[Index(q)]);
            allowance += DeltaE76(fileLab, LabOfGroup(g, nudged, white, tally.xyzScale));
        }
        // Only the part that rounding cannot explain counts. A Delta E 2000 of 0.50 with an
        // allowance of 0.10 leaves 0.50 - 2.2 * 0.10 = 0.28, and a negative result becomes 0.
        const double excess = std::max(0.0, DeltaE2000(fileLab, computed.lab) - kDe2000PerDe76 * allowance);
        if (excess >= worstExcess) worstExcess = excess, worstGroup = g;
    }
    ++tally.count;
    tally.sum += worstExcess;
    // A tie keeps the earlier row as the worst one. The costlier search for the field to blame
    // runs only when a new maximum is found.
    if (worstExcess <= tally.worst.excess || where == nullptr) {
        tally.worst.excess = std::max(tally.worst.excess, worstExcess);
        return;
    }
    // The field whose own value explains most of the difference.
    const auto members = Members(worstGroup);
    const cmsCIELab fileLab = LabOfGroup(worstGroup, values, white, tally.xyzScale);
    Quantity culprit = members[0];
    double best = -1;
    for (Quantity q : members) {
        Values mended = values;
        // Replaces one member at a time with the computed value and sees how far the colour moves.
        // If the file has Lab 50, 0, 0 and the spectrum gives 50.1, 4, 0, the moves are 0.1, 4 and
        // 0, so a* is named.
        mended[Index(q)] = QuantityValue(computed, q, tally.xyzScale);
        const double gain = DeltaE76(fileLab, LabOfGroup(worstGroup, mended, white, tally.xyzScale));
        if (gain > best) best = gain, culprit = q;
    }
    // Values are filled from `fields_` alone, so each member of a complete group has its field in
    // this list.
    const auto field = std::find_if(fields_.begin(), fields_.end(), [&](const ColorimetricField &f) {
        return f.quantity == culprit;
    });
    // The computed value is put on this tally's XYZ scale so that it can be read next to the
    // file's text.
    tally.worst = {worstExcess, *where, *rowText, field->name, std::string(cells[field->field]),
                   QuantityValue(computed, culprit, tally.xyzScale)};
}

// Must see every row before Finish, with the spectrum as it was before conversion. It gathers the
// maxima for guessing the scales and updates the tallies for all candidates, because the right one
// is not yet known.
void FileColorimetry::Check(std::span<const std::string_view> cells, std::span<const double> before,
                            const std::string &where, const std::string &rowText) {
    if (keep_ || fields_.empty()) return;
    Values values;
    Forms forms;
    for (const ColorimetricField &f : fields_) {
        // A row too short for the field is read as having an empty cell there.
        const std::string_view cell = f.field < static_cast<int>(cells.size()) ? cells[f.field] : std::string_view();
        const auto value = ValueOf(cell);
        if (!value) {
            throw DataError(where, rowText + ": " + f.name + " is \"" + std::string(cell) +
                                       "\", not a number, so the colorimetry cannot be recomputed "
                                       "(--keep-colorimetry carries it through unchanged)");
        }
        values[Index(f.quantity)] = value;
        forms[Index(f.quantity)] = FormOf(cell);
        const Group g = GroupOf(f.quantity);
        // Chromaticities are left out of the maximum because they say nothing about the scale.
        if (f.quantity == Quantity::kX || f.quantity == Quantity::kY || f.quantity == Quantity::kZ ||
            (g == Group::kXyy && f.quantity == Quantity::kLumaY)) {
            xyzMax_ = std::max(xyzMax_, *value);
        }
    }
    for (int p : convertedPositions_) {
        // A row with too few bands is passed over here; Fractions refuses it in the tally step
        // below.
        if (static_cast<std::size_t>(p) < before.size()) spectralMax_ = std::max(spectralMax_, before[p]);
    }
    for (Tally &tally : tallies_) Tallied(tally, weights_, before, values, forms, cells, &where, &rowText);
    if (rowsChecked_ < kHintRows) {
        for (Alternative &alt : alternatives_) {
            for (Tally &tally : alt.tallies) Tallied(tally, alt.weights, before, values, forms, cells, nullptr, nullptr);
        }
    }
    ++rowsChecked_;
}

// Comparing doubles exactly works because the chosen scales and those of the tallies come from the
// same values, not from arithmetic. If no pair matches, the first tally is returned, so the list
// must not be empty.
const FileColorimetry::Tally &FileColorimetry::Chosen(const std::vector<Tally> &tallies) const {
    for (const Tally &t : tallies) {
        if (t.spectralScale == spectralScale_ && t.xyzScale == xyzScale_) return t;
    }
    return tallies.front();
}

// Builds the end of the refusal: the settings under which the file would have passed, if there are
// any, then the options that can be given.
std::string FileColorimetry::Suggestions() const {
    std::vector<std::string> hints;
    // Looks for the other spectral scale under the same conditions. With a stated scale no other
    // was tallied, so nothing is suggested here.
    for (const Tally &t : tallies_) {
        if (t.spectralScale != spectralScale_ && t.xyzScale == xyzScale_ && t.Agrees()) {
            hints.push_back(t.spectralScale == 100 ? "--spectral-scale 100" : "--spectral-scale 1");
        }
    }
    // Alternatives are judged at the scales already chosen, and only on the rows at the start of
    // the file.
    for (const Alternative &alt : alternatives_) {
        const Tally &t = Chosen(alt.tallies);
        if (t.Agrees()) {
            hints.push_back("--illuminant " + IlluminantName(alt.illuminant) + " --observer " +
                            ObserverName(alt.observer));
        }
    }
    std::string text;
    if (!hints.empty()) text = "; they agree with " + Joined(hints);
    return text + "; state the conditions with --illuminant NAME, --observer 2|10 or --spectral-scale 1|100, "
                  "or carry the fields through unchanged with --keep-colorimetry";
}

// Call once, after the last Check and before the first Row. `finished_` is set ahead of the early
// return, because Row insists on it even when there is nothing to recompute.
void FileColorimetry::Finish() {
    finished_ = true;
    if (keep_ || fields_.empty()) return;
    // A stated scale is never overridden by the guess, even if the values look otherwise.
    spectralScale_ = statedScale_.value_or(ScaleFromMaximum(spectralMax_));
    // Without XYZ values the scale must be 100, the only one the constructor made tallies for in
    // that case.
    xyzScale_ = hasXyz_ ? ScaleFromMaximum(xyzMax_) : 100;
    const Tally &tally = Chosen(tallies_);
    // With no rows there is nothing to contradict the spectra, so an empty table passes.
    if (tally.count == 0 || tally.Agrees()) return;
    char figures[200];
    std::snprintf(figures, sizeof figures,
                  "mean Delta E 2000 %.2f over %ld patches (limit %.2f), max %.2f (limit %.2f)", tally.Mean(),
                  tally.count, kAgreementMeanLimit, tally.worst.excess, kAgreementMaxLimit);
    const std::string scale = spectralScale_ == 100 ? "percent" : "fractions";
    // The error is placed at the worst patch. Assumed conditions and a guessed scale are marked as
    // such, because a wrong assumption is as likely a cause as wrong data.
    throw DataError(tally.worst.where,
                    "the file's colorimetry does not agree with its spectra under " +
                        Conditions(illuminant_, observer_) + (conditionsStated_ ? "" : " (assumed: the file states none)") +
                        " with spectra as " + scale + (statedScale_ ? "" : " (guessed)") + ": " + figures +
                        "; worst " + tally.worst.rowText + ": " + tally.worst.field + " is " + tally.worst.fileText +
                        ", its spectrum gives " + Text(tally.worst.computed) + Suggestions());
}

// Depends on the scales that Finish settles, so it describes the final choice only after that.
// With kept fields the count is 0, as Check tallied nothing.
FileColorimetry::Agreement FileColorimetry::Measured() const {
    if (tallies_.empty()) return {};
    const Tally &t = Chosen(tallies_);
    return {t.count, t.Mean(), std::max(0.0, t.worst.excess)};
}

// Appends one edit per colorimetric field, as column index and new text, and leaves the existing
// edits alone. `after` is the converted spectrum, on the same scale and with the same band
// positions as the one given to Check.
void FileColorimetry::Row(std::span<const std::string_view> cells, std::span<const double> after,
                          const std::string &where, const std::string &rowText,
                          std::vector<std::pair<int, std::string>> &edits) {
    // Before Finish the scales are provisional, and values written with them could be wrong by a
    // factor of 100.
    if (!finished_) throw std::logic_error("FileColorimetry::Row before Finish");
    if (keep_ || fields_.empty()) return;
    const ColourValues colour = ColourFromXyz(weights_.Xyz(Fractions(after, spectralScale_)), weights_.White());
    for (const ColorimetricField &f : fields_) {
        const std::string_view cell = f.field < static_cast<int>(cells.size()) ? cells[f.field] : std::string_view();
        const auto form = FormOf(cell);
        if (!form) throw DataError(where, rowText + ": " + f.name + " is \"" + std::string(cell) + "\", not a number");
        const double value = QuantityValue(colour, f.quantity, xyzScale_);
        // The new value takes the number format of the cell it replaces, so the column keeps its
        // precision. Hue is an angle that wraps at 360, so it has a formatter of its own.
        edits.emplace_back(f.field, f.quantity == Quantity::kHue ? FormatHue(value, *form) : Format(value, *form));
    }
}

// Call after Finish, as the text about the scale reports the final choice. Kept fields give a
// single warning, since no conditions or scale were applied to them.
std::vector<std::string> FileColorimetry::Warnings() const {
    std::vector<std::string> warnings;
    if (keep_) {
        warnings.push_back("colorimetric fields carried through unchanged, no longer matching the converted "
                           "spectra (--keep-colorimetry): " + Joined(kept_));
        return warnings;
    }
    if (fields_.empty()) return warnings;
    // The text can name D50 and 2 degrees outright because both defaults apply when nothing was
    // stated. It has to change along with ChosenIlluminant and ChosenObserver.
    if (!conditionsStated_) {
        warnings.push_back("the file states no illuminant or observer: colorimetry recomputed for D50 and the "
                           "2 degree observer (--illuminant, --observer)");
    }
    if (!statedScale_) {
        warnings.push_back(std::string("spectral scale taken as ") +
                           (spectralScale_ == 100 ? "percent (values above 2)" : "fractions (no value above 2)") +
                           " (--spectral-scale 1|100)");
    }
    return warnings;
}

// Gives one line that names the fields and what was done to them, for example "colorimetry
// recomputed for D50/2: LAB_L, LAB_A, LAB_B".
std::string FileColorimetry::RecordText() const {
    if (keep_) return "colorimetry kept unchanged: " + Joined(kept_);
    return "colorimetry recomputed for " + Conditions(illuminant_, observer_) + ": " + Joined(FieldNames(fields_));
}

}  // namespace tarvik_convert
