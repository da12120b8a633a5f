// Whether a file's own colorimetric values agree with its input spectra: the
// per-file test on the mean and the max Delta E 2000 that guards every
// recomputation. Bounded memory: running sums and the worst patch.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "colorimetric_fields.h"
#include "colour_conditions.h"
#include "colour_values.h"
#include "number_text.h"
#include "tristimulus_weights.h"

namespace tarvik_convert {

// The limits, in Delta E 2000 beyond each value's own rounding (the figures
// behind them are in docs/colorimetry.md).
inline constexpr double kAgreementMeanLimit = 0.2;
inline constexpr double kAgreementMaxLimit = 0.6;

inline constexpr int kQuantityCount = 11;
using QuantityValues = std::array<std::optional<double>, kQuantityCount>;  // by Quantity
using QuantityForms = std::array<std::optional<NumberForm>, kQuantityCount>;

struct Agreement {
    long patches = 0;
    double mean = 0;
    double max = 0;
};

class AgreementCheck {
public:
    // `spectralScale`: as stated (option or file), or nothing to let the rule
    // on the values decide. The XYZ scale is always decided by the values.
    AgreementCheck(std::vector<ColorimetricField> fields, Illuminant illuminant, Observer observer, int firstNm,
                   int bandCount, std::optional<double> spectralScale);

    // One patch: its colorimetric values and forms, and the converted range's
    // spectral values in the file's own scale.
    void Patch(const QuantityValues &values, const QuantityForms &forms, std::span<const double> bands,
               std::span<const std::string_view> cells, const std::string &where, const std::string &rowText);

    // A check of the same file that has seen no row yet, for the rows after
    // the first `rowsBefore`: the converter checks a file's rows in parts on
    // several threads and merges the parts in order. Every tally sees every
    // row, so the merged check is exactly the check of the whole file.
    AgreementCheck Part(long rowsBefore) const;
    void Merge(const AgreementCheck &part);

    // The scales the rule settles on from the values seen (a perfect white; XYZ of it).
    double SpectralScale() const;
    double XyzScale() const;
    Agreement Measured() const;
    // Nothing when the file agrees; else (file:line of the worst patch, message).
    std::optional<std::pair<std::string, std::string>> Refusal(const std::string &conditions) const;

private:
    struct Worst {
        double excess = -1;
        std::string where, rowText, field, fileText;
        double computed = 0;
    };
    // The statistics under one pair of scales.
    struct Tally {
        double spectralScale = 1, xyzScale = 1;
        long count = 0;
        double sum = 0;
        Worst worst;
        double Mean() const { return count ? sum / count : 0; }
        bool Agrees() const;
    };
    // One complete colour of the file's row as CIELAB, and what its rounding
    // may account for as far as a difference has needed it (see BeyondRounding).
    struct FileColour {
        Group group;
        double xyzScale;  // 0: the group does not depend on it
        cmsCIELab lab;
        std::array<double, 3> half;  // a half unit of each member's last written decimal
        double rounding = 0;         // the largest Delta E 2000 to the corners evaluated
        int corners = 0;             // evaluated, of 8
    };
    struct Conditions {
        Illuminant illuminant;
        Observer observer;
        TristimulusWeights weights;
        std::vector<Tally> tallies;
    };

    void Evaluate(Conditions &conditions, const QuantityValues &values, const QuantityForms &forms,
                  std::span<const double> bands, std::span<const std::string_view> cells, const std::string *where,
                  const std::string *rowText);
    void Record(Tally &tally, double excess, Group group, const cmsCIEXYZ &xyz, const cmsCIEXYZ &white,
                const QuantityValues &values, std::span<const std::string_view> cells, const std::string &where,
                const std::string &rowText);
    static double BeyondRounding(FileColour &colour, double difference, const QuantityValues &values,
                                 const cmsCIEXYZ &white);
    const Tally &Chosen(const std::vector<Tally> &tallies) const;
    std::string Suggestions() const;

    std::vector<ColorimetricField> fields_;
    std::optional<double> statedScale_;
    bool hasXyz_ = false;
    std::vector<Group> groups_;        // the complete colours of a row
    std::vector<Conditions> checked_;  // [0]: the conditions in use; then the hints' ones
    std::vector<FileColour> colours_;  // scratch
    long rows_ = 0;
    ScaleGuess spectralGuess_, xyzGuess_;
};

}  // namespace tarvik_convert
