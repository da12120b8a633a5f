/*
 * Compares the colorimetric values written in a table with the colours its spectra give, and words
 * a refusal when they differ by more than rounding explains. The constructor lays out a tally for
 * each candidate pair of scales under each set of conditions, and Patch adds a row to them. The
 * scales are settled only when a result is asked for; Chosen then picks the tally that fits.
 * checked_[0] holds the stated conditions, the others only feed the hints. Patch changes the
 * tallies and the scratch list colours_, so threads need a Part each, merged back in table order.
 */
#include "agreement_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "colour_values.h"
#include "option_words.h"

namespace tarvik_convert {
namespace {

// The conditions a refusal's hint tries, on the first rows only.
constexpr std::pair<Illuminant, Observer> kCommonConditions[] = {
    {Illuminant::kD50, Observer::k2}, {Illuminant::kD65, Observer::k10}, {Illuminant::kD65, Observer::k2},
    {Illuminant::kD50, Observer::k10}, {Illuminant::kA, Observer::k2}, {Illuminant::kC, Observer::k2},
};
// A row under this limit is evaluated under up to six further conditions, so a long table pays for
// the hints only at its start.
constexpr long kHintRows = 500;

constexpr int Index(Quantity q) { return static_cast<int>(q); }

bool ScaleDependent(Group g) { return g == Group::kXyz || g == Group::kXyy; }

// The CIELAB colour that a group of the file's values stands for.
cmsCIELab LabOfGroup(Group g, const QuantityValues &v, const cmsCIEXYZ &white, double xyzScale) {
    // An xyzScale of 1 multiplies by 100, one of 100 by 1; the CIELAB and LCh cases ignore it. The
    // optionals are read unchecked, so every member of the group must have a value.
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
            const cmsCIExyY xyy{*v[Index(Quantity::kChromaX)], *v[Index(Quantity::kChromaY)],
                                *v[Index(Quantity::kLumaY)] * toHundred};
            cmsCIEXYZ xyz{0, 0, 0};
            // The conversion divides by y, so a y of zero or less leaves XYZ at 0, which is black.
            if (xyy.y > 0) cmsxyY2XYZ(&xyz, &xyy);
            cmsXYZ2Lab(&white, &lab, &xyz);
            break;
        }
    }
    return lab;
}

// Half of the last written decimal place of `value`: the most that rounding to that place can have
// moved it.
double HalfUnit(double value, const NumberForm &form) {
    constexpr double kHalfUnits[] = {0.5, 0.05, 5e-3, 5e-4, 5e-5, 5e-6, 5e-7, 5e-8, 5e-9, 5e-10};
    // Fixed notation reads the table: two decimals give 0.005. With an exponent the size of the
    // value counts too: 1.23e3 has exponent 3 and two decimals, so its last digit is worth 10 and
    // half a unit is 5.
    if (!form.exponent && form.decimals < static_cast<int>(std::size(kHalfUnits))) return kHalfUnits[form.decimals];
    int exponent = 0;
    // A zero has no logarithm, so it keeps exponent 0.
    if (form.exponent && value != 0) exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    return 0.5 * std::pow(10.0, exponent - form.decimals);
}

// Sized by the value: a spectrum of huge values gives a huge one.
std::string Text(double value) { return Format(value, NumberForm{4}); }

std::string Joined(const std::vector<std::string> &names) {
    std::string text;
    for (const std::string &n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

}  // namespace

// Both limits are inclusive and both must hold: a good mean does not excuse one bad patch.
bool AgreementCheck::Tally::Agrees() const {
    return Mean() <= kAgreementMeanLimit && worst.excess <= kAgreementMaxLimit;
}

AgreementCheck::AgreementCheck(std::vector<ColorimetricField> fields, Illuminant illuminant, Observer observer,
                               int firstNm, int bandCount, std::optional<double> spectralScale)
    : fields_(std::move(fields)), statedScale_(spectralScale) {
    // A group is compared only when the table has a field for each of its members; Record relies
    // on this when it looks up the field to blame.
    for (Group g : {Group::kLab, Group::kLch, Group::kXyz, Group::kXyy}) {
        const auto members = GroupMembers(g);
        const bool complete = std::all_of(members.begin(), members.end(), [&](Quantity q) {
            return std::any_of(fields_.begin(), fields_.end(), [&](const ColorimetricField &f) { return f.quantity == q; });
        });
        if (complete) groups_.push_back(g);
        if (complete && ScaleDependent(g)) hasXyz_ = true;
    }
    // The scales may have to be guessed, and the guess is not final until the last row, so every
    // candidate pair is tallied from the start. With no stated scale and XYZ values present that
    // makes four: (1, 1), (1, 100), (100, 1) and (100, 100).
    std::vector<Tally> tallies;
    for (double s : spectralScale ? std::vector<double>{*spectralScale} : std::vector<double>{1, 100}) {
        for (double q : hasXyz_ ? std::vector<double>{1, 100} : std::vector<double>{100}) {
            tallies.push_back(Tally{s, q, 0, 0, {}});
        }
    }
    // The stated conditions must come first: results and refusals read checked_[0], and the hints
    // start at index 1.
    checked_.push_back({illuminant, observer, TristimulusWeights(illuminant, observer, firstNm, bandCount), tallies});
    for (const auto &[i, o] : kCommonConditions) {
        if (i == illuminant && o == observer) continue;
        checked_.push_back({i, o, TristimulusWeights(i, o, firstNm, bandCount), tallies});
    }
}

// An empty check for the rows from `rowsBefore` on, with the same fields, weights and layout of
// tallies. The tallies and guesses are cleared because Merge would otherwise count the copied ones
// twice. The row number is kept so that the hint limit applies to the whole table: a part that
// starts at row 400 evaluates hints for its first 100 rows only.
AgreementCheck AgreementCheck::Part(long rowsBefore) const {
    AgreementCheck part = *this;
    for (Conditions &conditions : part.checked_) {
        for (Tally &tally : conditions.tallies) {
            tally.count = 0;
            tally.sum = 0;
            tally.worst = Worst{};
        }
    }
    part.rows_ = rowsBefore;
    part.spectralGuess_ = part.xyzGuess_ = ScaleGuess{};
    return part;
}

// Matches tallies by index, so `part` must come from this check's Part. Merge parts in table
// order, or a later patch could win a tie for the worst.
void AgreementCheck::Merge(const AgreementCheck &part) {
    for (std::size_t c = 0; c < checked_.size(); ++c) {
        for (std::size_t t = 0; t < checked_[c].tallies.size(); ++t) {
            Tally &tally = checked_[c].tallies[t];
            const Tally &seen = part.checked_[c].tallies[t];
            tally.count += seen.count;
            tally.sum += seen.sum;
            // Strictly worse only: of equal patches the earlier one stays.
            if (seen.worst.excess > tally.worst.excess) tally.worst = seen.worst;
        }
    }
    // Parts count from their place in the table, so the furthest one gives the total: parts of 400
    // rows starting at 0 and 400 end at 400 and 800, and adding them would give 1200.
    rows_ = std::max(rows_, part.rows_);
    spectralGuess_.Merge(part.spectralGuess_);
    xyzGuess_.Merge(part.xyzGuess_);
}

void AgreementCheck::Patch(const QuantityValues &values, const QuantityForms &forms, std::span<const double> bands,
                           std::span<const std::string_view> cells, const std::string &where,
                           const std::string &rowText, const ErrorPlace &place) {
    // The guesses observe every row, also those past the hint limit.
    spectralGuess_.Observe(bands);
    for (Quantity q : {Quantity::kX, Quantity::kY, Quantity::kZ, Quantity::kLumaY}) {
        if (values[Index(q)]) xyzGuess_.Observe(*values[Index(q)]);
    }
    const bool hinting = rows_ < kHintRows;
    Evaluate(checked_[0], values, forms, bands, cells, &where, &rowText, &place);
    if (hinting) {
        // Without the place and texts only the size of the worst excess is kept, which is all that
        // a hint needs.
        for (std::size_t c = 1; c < checked_.size(); ++c) {
            Evaluate(checked_[c], values, forms, bands, cells, nullptr, nullptr, nullptr);
        }
    }
    ++rows_;
}

// Adds one row to every tally of `conditions`. A row counts with the largest excess among its
// groups, so one disagreeing group is enough. At least one group must be complete, since the first
// is read unconditionally.
void AgreementCheck::Evaluate(Conditions &conditions, const QuantityValues &values,
                              const QuantityForms &forms, std::span<const double> bands,
                              std::span<const std::string_view> cells, const std::string *where,
                              const std::string *rowText, const ErrorPlace *place) {
    const cmsCIEXYZ white = conditions.weights.White();
    // The file's colours, once per row for every tally.
    colours_.clear();
    for (Group g : groups_) {
        constexpr double kBothScales[] = {1, 100}, kNoScale[] = {0};
        // A scale of 0 marks a colour that does not depend on it and so serves every tally; the
        // XYZ and xyY groups get one colour for each scale, and each tally uses its own.
        for (double q : ScaleDependent(g) ? std::span<const double>(kBothScales) : std::span<const double>(kNoScale)) {
            const double scale = q == 0 ? 100 : q;
            FileColour colour{g, q, LabOfGroup(g, values, white, scale), {}};
            const auto members = GroupMembers(g);
            for (int m = 0; m < 3; ++m) {
                colour.half[m] = HalfUnit(*values[Index(members[m])], *forms[Index(members[m])]);
            }
            colours_.push_back(colour);
        }
    }
    // The spectrum's colour: XYZ is linear in the scale, CIELAB per scale.
    const cmsCIEXYZ raw = conditions.weights.Xyz(bands);
    for (Tally &tally : conditions.tallies) {
        const cmsCIEXYZ xyz{raw.X / tally.spectralScale, raw.Y / tally.spectralScale, raw.Z / tally.spectralScale};
        cmsCIELab lab;
        cmsXYZ2Lab(&white, &lab, &xyz);
        double excess = 0;
        Group group = groups_.front();
        for (FileColour &c : colours_) {
            if (c.xyzScale != 0 && c.xyzScale != tally.xyzScale) continue;
            const double difference = BeyondRounding(c, DeltaE2000(c.lab, lab), values, white);
            // A value that is no colour at all (NaN) can never agree.
            const double e = std::isnan(difference) ? HUGE_VAL : std::max(0.0, difference);
            // With >= a group is named even when no excess is left, and of equal groups the last
            // one is taken.
            if (e >= excess) excess = e, group = c.group;
        }
        ++tally.count;
        tally.sum += excess;
        if (excess > tally.worst.excess) {
            if (where) {
                Record(tally, excess, group, xyz, white, values, cells, *where, *rowText, *place);
            } else {
                tally.worst.excess = excess;
            }
        }
    }
}

// `difference` less what rounding each value of the colour to its last written
// decimal may have moved it, in Delta E 2000: the largest difference between
// the stated colour and the corners of the box of half a unit around its
// values. The unrounded values lie in that box, and for steps this small
// Delta E 2000 from a fixed colour is a norm of the step through the (locally
// linear) conversion to CIELAB, so it is largest at a corner. Unlike a fixed
// multiple of Delta E 76 this follows the colour: half a unit of L* weighs
// little in a dark patch, half a unit of a* much near a neutral. Corners are
// evaluated only until one covers the difference (then nothing is left of
// it), and each at most once a row, whatever the number of tallies.
double AgreementCheck::BeyondRounding(FileColour &colour, double difference, const QuantityValues &values,
                                      const cmsCIEXYZ &white) {
    const double scale = colour.xyzScale == 0 ? 100 : colour.xyzScale;
    const auto members = GroupMembers(colour.group);
    // The corners tried and the largest rounding found stay in `colour`, so the next tally goes on
    // from there. The negated comparison also holds for a NaN difference, which therefore runs
    // through all eight corners and is returned as NaN.
    while (colour.corners < 8 && !(colour.rounding >= difference)) {
        QuantityValues corner = values;
        // The bits of the corner number choose the signs: corner 5, binary 101, raises the first
        // and third values by half a unit and lowers the second.
        for (int m = 0; m < 3; ++m) {
            *corner[Index(members[m])] += (colour.corners >> m & 1 ? 1 : -1) * colour.half[m];
        }
        // The argument order matters: std::max keeps its first argument when the second is NaN, so
        // a corner that is no colour does not spoil the rounding.
        colour.rounding =
            std::max(colour.rounding, DeltaE2000(colour.lab, LabOfGroup(colour.group, corner, white, scale)));
        ++colour.corners;
    }
    // Negative when rounding covers more than the difference: 0.30 against a corner at 0.35 gives
    // -0.05, which Evaluate raises to 0.
    return difference - colour.rounding;
}

// Replaces the worst patch of `tally`. To find the field to name, it puts the spectrum's value in
// place of one member at a time and takes the one whose replacement moves the file's colour
// furthest.
void AgreementCheck::Record(Tally &tally, double excess, Group group, const cmsCIEXYZ &xyz, const cmsCIEXYZ &white,
                            const QuantityValues &values, std::span<const std::string_view> cells,
                            const std::string &where, const std::string &rowText, const ErrorPlace &place) {
    // The field whose own value explains most of the difference.
    const ColourValues computed = ColourFromXyz(xyz, white);
    const cmsCIELab fileLab = LabOfGroup(group, values, white, tally.xyzScale);
    Quantity culprit = GroupMembers(group)[0];
    double best = -1;
    for (Quantity q : GroupMembers(group)) {
        QuantityValues mended = values;
        mended[Index(q)] = QuantityValue(computed, q, tally.xyzScale);
        const double gain = DeltaE76(fileLab, LabOfGroup(group, mended, white, tally.xyzScale));
        // Starting from -1, even a gain of 0 is accepted, and the first of equals stays. A NaN
        // gain never wins, so the group's first member remains if all are NaN.
        if (gain > best) best = gain, culprit = q;
    }
    const auto field = std::find_if(fields_.begin(), fields_.end(),
                                    [&](const ColorimetricField &f) { return f.quantity == culprit; });
    // The cell is a view into the row's text, so it is copied to outlive the row.
    tally.worst = {excess, where, rowText, field->name, std::string(cells[field->field]),
                   QuantityValue(computed, culprit, tally.xyzScale), place};
}

double AgreementCheck::SpectralScale() const { return statedScale_.value_or(spectralGuess_.Scale()); }

// Without XYZ or xyY fields the constructor makes tallies for 100 only, so this must return the
// same value for Chosen to find them.
double AgreementCheck::XyzScale() const { return hasXyz_ ? xyzGuess_.Scale() : 100; }

// Exact comparison works where the scales are the very constants the tallies were built with; if
// no pair matches, the first tally stands in.
const AgreementCheck::Tally &AgreementCheck::Chosen(const std::vector<Tally> &tallies) const {
    for (const Tally &t : tallies) {
        if (t.spectralScale == SpectralScale() && t.xyzScale == XyzScale()) return t;
    }
    return tallies.front();
}

Agreement AgreementCheck::Measured() const {
    const Tally &t = Chosen(checked_[0].tallies);
    return {t.count, t.Mean(), std::max(0.0, t.worst.excess)};
}

std::string AgreementCheck::Suggestions() const {
    std::vector<std::string> hints;
    // Finds something only when the spectral scale was guessed, since a stated one leaves no tally
    // with another scale.
    for (const Tally &t : checked_[0].tallies) {
        if (t.spectralScale != SpectralScale() && t.xyzScale == XyzScale() && t.Agrees()) {
            hints.push_back(OptionWord(OptionId::kSpectralScale, t.spectralScale == 100 ? "100" : "1"));
        }
    }
    // These tallies hold only the rows under the hint limit, so a suggestion means that the start
    // of the table agrees.
    for (std::size_t c = 1; c < checked_.size(); ++c) {
        if (Chosen(checked_[c].tallies).Agrees()) {
            hints.push_back(OptionWord(OptionId::kIlluminant, IlluminantName(checked_[c].illuminant)) + OptionsApart() +
                            OptionWord(OptionId::kObserver, ObserverName(checked_[c].observer)));
        }
    }
    std::string text;
    if (!hints.empty()) text = "; they agree with " + Joined(hints);
    return text + "; state the conditions with " + OptionForm(OptionId::kIlluminant) + ", " +
           OptionForm(OptionId::kObserver) + " or " + OptionForm(OptionId::kSpectralScale) +
           ", or carry the fields through unchanged with " + OptionWord(OptionId::kKeepColorimetry);
}

// Like RefusalField, this refers into the chosen tally, so a later Patch or Merge may change what
// it shows.
const ErrorPlace &AgreementCheck::RefusalPlace() const { return Chosen(checked_[0].tallies).worst.place; }

const std::string &AgreementCheck::RefusalField() const { return Chosen(checked_[0].tallies).worst.field; }

// Returns where the worst patch stands and the message, or nothing when no patch was counted or
// both limits hold.
std::optional<std::pair<std::string, std::string>> AgreementCheck::Refusal(const std::string &conditions) const {
    const Tally &tally = Chosen(checked_[0].tallies);
    if (tally.count == 0 || tally.Agrees()) return std::nullopt;
    char figures[200];
    // An excess can be huge or infinite; snprintf cuts the text to the buffer instead of running
    // past it.
    std::snprintf(figures, sizeof figures,
                  "mean Delta E 2000 %.2f over %ld patches (limit %.2f), max %.2f (limit %.2f)", tally.Mean(),
                  tally.count, kAgreementMeanLimit, tally.worst.excess, kAgreementMaxLimit);
    const std::string scale = std::string(SpectralScale() == 100 ? "percent" : "fractions") +
                              (statedScale_ ? "" : " (guessed)");
    return std::make_pair(tally.worst.where,
                          "the file's colorimetry does not agree with its spectra under " + conditions +
                              " with spectra as " + scale + ": " + figures + "; worst " + tally.worst.rowText +
                              ": " + tally.worst.field + " is " + tally.worst.fileText + ", its spectrum gives " +
                              Text(tally.worst.computed) + Suggestions());
}

}  // namespace tarvik_convert
