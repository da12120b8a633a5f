/*
 * Measures how far converting the bands moves the colour of each patch. Both spectra go through
 * the same positions, scale, weights and white, so the Delta E reflects the spectra alone. Patch
 * adds each result to a count, a sum, a maximum and a histogram, Merge combines two such tallies,
 * and Summary reads the mean, maximum and 95th percentile from them without any patch being kept.
 */
#include "conversion_differences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "colour_values.h"

namespace tarvik_convert {

ConversionDifferences::ConversionDifferences(const BandLayout &layout, Illuminant illuminant, Observer observer,
                                             double spectralScale, ReportSink *sink)
    : positions_(ConvertedPositions(layout)),
      weights_(illuminant, observer, layout.range.first, static_cast<int>(layout.converted.size())),
      illuminant_(illuminant),
      observer_(observer),
      scale_(spectralScale),
      sink_(sink),
      fractions_(layout.converted.size()),
      histogram_(kHistogramBins) {}

std::size_t ConversionDifferences::Bin(double de2000) {
    // Bin b holds values in ((b - 1) step, b step]; the last bin everything above.
    const double top = static_cast<double>(kHistogramBins - 1);
    // A difference of 2.5 steps goes to bin 3, and exactly 0 to bin 0. The limit is applied before
    // the cast because converting an infinite or too large double to an integer is undefined.
    const double bin = de2000 >= 0 ? std::min(std::ceil(de2000 / kHistogramStep), top) : top;  // NaN: the top
    return static_cast<std::size_t>(bin);
}

cmsCIEXYZ ConversionDifferences::Xyz(std::span<const double> all) {
    return weights_.Xyz(ConvertedValues(positions_, all, scale_, fractions_));
}

PatchDifference ConversionDifferences::Patch(const std::string &patch, int row, std::span<const double> before,
                                             std::span<const double> after) {
    const cmsCIEXYZ xyzBefore = Xyz(before), xyzAfter = Xyz(after);
    const cmsCIELab original = ColourFromXyz(xyzBefore, weights_.White()).lab;
    const cmsCIELab converted = ColourFromXyz(xyzAfter, weights_.White()).lab;
    const PatchDifference d{patch,     row,      DeltaE76(original, converted), DeltaE2000(original, converted),
                            xyzBefore, xyzAfter, before,                        after};
    ++count_;
    sum_ += d.de2000;
    // std::max would return the old maximum when given a NaN second, hiding it. Once max_ is NaN
    // it stays so, since every later comparison with it is false.
    max_ = std::isnan(d.de2000) ? d.de2000 : std::max(max_, d.de2000);
    ++histogram_[Bin(d.de2000)];
    if (sink_) sink_->Patch(d);
    return d;
}

void ConversionDifferences::Merge(const ConversionDifferences &other) {
    count_ += other.count_;
    sum_ += other.sum_;
    max_ = std::isnan(max_) || std::isnan(other.max_) ? NAN : std::max(max_, other.max_);
    for (std::size_t b = 0; b < histogram_.size(); ++b) histogram_[b] += other.histogram_[b];
}

DifferenceSummary ConversionDifferences::Summary() const {
    return Summarize(histogram_, count_, sum_, max_);
}

DifferenceSummary ConversionDifferences::Summarize(std::span<const unsigned> histogram, long count,
                                                   double sum, double max) {
    DifferenceSummary s;
    s.patches = count;
    if (count == 0) return s;
    s.mean = sum / count;
    s.max = max;
    // The rank is rounded up: 30 patches give 28.5, so the 29th smallest difference is sought.
    // `count` must equal the histogram's total for the loop to reach it.
    const long rank = static_cast<long>(std::ceil(0.95 * count));
    long seen = 0;
    for (std::size_t b = 0; b < histogram.size(); ++b) {
        seen += histogram[b];
        if (seen >= rank) {
            // The upper edge of the bin stands in for the exact value, so the result can be up to
            // one step too high; the minimum keeps it from exceeding the true maximum. The last
            // bin has no upper edge and gives the maximum itself.
            s.p95 = b + 1 == histogram.size() ? max : std::min(max, b * kHistogramStep);
            break;
        }
    }
    return s;
}

std::string ConversionDifferences::SummaryText() const {
    const DifferenceSummary s = Summary();
    char text[200];
    std::snprintf(text, sizeof text,
                  "DE2000 original vs converted spectra (%s/%s): mean %.2f, 95th percentile %.2f, max %.2f over %ld patches",
                  IlluminantName(illuminant_).c_str(), ObserverName(observer_).c_str(), s.mean, s.p95, s.max,
                  s.patches);
    return text;
}

}  // namespace tarvik_convert
