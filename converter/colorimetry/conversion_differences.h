// How far the conversion moved each patch: Delta E 76 and 2000 between the
// colours of the original and the converted spectra, for --report and the
// summary line. Works for any file with spectra, colorimetric fields or not.
#pragma once

#include <lcms2.h>

#include <span>
#include <string>
#include <vector>

#include "colour_conditions.h"
#include "tristimulus_weights.h"
#include "wavelength_bands.h"

namespace tarvik_convert {

struct PatchDifference {
    std::string patch;
    int row = 0;
    double de76 = 0;
    double de2000 = 0;
    cmsCIEXYZ before{}, after{};  // the two colours, Y of the white = 100
    // layout.all's values before and after; valid while the row is converted.
    std::span<const double> spectraBefore, spectraAfter;
};

class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void Patch(const PatchDifference &difference) = 0;
};

struct DifferenceSummary {
    long patches = 0;
    double mean = 0;
    double p95 = 0;  // nearest rank, at most kHistogramStep above the exact value (below kHistogramTop)
    double max = 0;
};

class ConversionDifferences {
public:
    // `spectralScale`: the value of a perfect white in the file's spectra
    // (FileColorimetry::SpectralScale(), the option, or ScaleGuess).
    ConversionDifferences(const BandLayout &layout, Illuminant illuminant, Observer observer,
                          double spectralScale, ReportSink *sink = nullptr);

    // `before`/`after`: the values of layout.all. Returns the difference it reported.
    PatchDifference Patch(const std::string &patch, int row, std::span<const double> before,
                          std::span<const double> after);

    // Adds the patches `other` saw, as if this one had seen them too: the
    // converter splits a file's rows among threads.
    void Merge(const ConversionDifferences &other);
    void SetSink(ReportSink *sink) { sink_ = sink; }

    // The white the colours are relative to, and the histogram the
    // percentile is taken from: bin b holds ((b - 1) step, b step], the last
    // bin everything above kHistogramTop and any NaN.
    cmsCIEXYZ White() const { return weights_.White(); }
    const std::vector<unsigned> &Histogram() const { return histogram_; }

    DifferenceSummary Summary() const;
    double Sum() const { return sum_; }
    // The summary of `count` patches whose ΔE2000 add up to `sum`, the
    // largest `max`, binned in `histogram` as Histogram() bins them.
    static DifferenceSummary Summarize(std::span<const unsigned> histogram, long count, double sum,
                                       double max);
    // "DE2000 original vs converted spectra (D50/2): mean 0.41, 95th percentile 0.93, max 1.12 over 24 patches"
    std::string SummaryText() const;

    // The 95th percentile comes from a fixed histogram: bounded memory for any
    // number of patches, exact to one step below the top.
    static constexpr double kHistogramStep = 0.001;
    static constexpr double kHistogramTop = 50;
    static constexpr std::size_t kHistogramBins = static_cast<std::size_t>(kHistogramTop / kHistogramStep) + 1;
    // The bin of Histogram() a ΔE2000 falls in: for a histogram of values
    // held elsewhere (tarvik-compare's), binned as the conversion's are.
    static std::size_t Bin(double de2000);

private:
    cmsCIEXYZ Xyz(std::span<const double> all);

    std::vector<int> positions_;
    TristimulusWeights weights_;
    Illuminant illuminant_;
    Observer observer_;
    double scale_;
    ReportSink *sink_;
    std::vector<double> fractions_;
    std::vector<unsigned> histogram_;
    long count_ = 0;
    double sum_ = 0, max_ = 0;
};

}  // namespace tarvik_convert
