// How far two measurement files of one chart disagree: patches matched by
// name or by data row, their colours and spectra compared on the bands both
// files share, before and (when one file is converted in memory first)
// after conversion. For tarvik-compare and the bindings' compare_files.
//
// File A is held as one record per patch (its spectrum on its 10 nm bands);
// file B is read as a stream and compared row by row, so memory grows with
// the patch count alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "colour_conditions.h"
#include "conversion.h"
#include "facts.h"

namespace tarvik_convert {

// How the patches of the two files are paired.
enum class CompareMatch {
    kId,      // by identifier; patches in one file only refused
    kCommon,  // by identifier, the patches both files hold; the others listed as warnings
    kRow,     // by data row; both files must hold as many
};

struct CompareOptions {
    CompareMatch match = CompareMatch::kId;
    int grid = 0;                        // as --grid in conversion: 0 or 10
    InputFormat formatA = InputFormat::kDetect, formatB = InputFormat::kDetect;
    std::optional<int> convert;          // 0: file A is converted first, 1: file B
    std::optional<std::int32_t> from;    // else what the converted file records
    std::int32_t to = 0;
    std::int32_t condition = 0;
    ColorimetryOptions colour;           // illuminant, observer, spectral scale
    double tolerance = 1.0;              // ΔE2000 a patch may differ by
};

// One pair of patches. The spectral differences are in file A's scale
// (its value of a perfect white); `after` only when a file was converted.
struct PatchAgreement {
    double de76 = 0, de2000 = 0, rms = 0, maxDifference = 0;
    // For the HTML report's swatches and scatter: each file's colour
    // (Comparison::white's scale) and B's CIELAB a*, b* less A's.
    std::array<double, 3> xyzA{}, xyzB{};
    double deltaA = 0, deltaB = 0;
};
struct PatchComparison {
    std::string patch;  // A's identifier, else its data row
    long rowA = 0, rowB = 0;
    PatchAgreement before;
    std::optional<PatchAgreement> after;
};

// Over the set, of ΔE2000: percentiles by nearest rank.
struct AgreementStatistics {
    long patches = 0;
    double mean = 0, median = 0, p95 = 0, max = 0;
    long exceeding = 0;  // patches above the tolerance
};

struct Comparison {
    std::string nameA, nameB;
    Illuminant illuminant{};
    Observer observer{};
    int firstNm = 0, lastNm = 0;  // the shared bands
    std::array<double, 3> white{};  // of the illuminant and observer, Y = 100
    std::vector<PatchComparison> patches;  // in A's order
    AgreementStatistics before;
    std::optional<AgreementStatistics> after;
    std::optional<Conversion> conversion;  // what the converted file went through
    std::string convertedName;
    double tolerance = 1.0;
    std::vector<std::string> warnings;

    // Whether the files agree within the tolerance: after conversion, when
    // there was one.
    bool Agrees() const { return (after ? *after : before).exceeding == 0; }
};

// Throws DataError (a file's fault, or the two files' disagreement about
// what can be compared) or UsageError (options that do not fit).
Comparison CompareFiles(ByteSource &a, const std::string &nameA, ByteSource &b, const std::string &nameB,
                        const CompareOptions &options);

// The --report CSV: one row per patch pair, in A's order.
std::string ComparisonCsv(const Comparison &comparison);
// The lines of the summary, each ending in a newline.
std::string ComparisonSummary(const Comparison &comparison);

}  // namespace tarvik_convert
