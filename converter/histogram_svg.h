// The ΔE2000 of a whole table as a histogram in SVG, with the summary line's
// mean, 95th percentile and maximum marked and a threshold counted.
#pragma once

#include <span>
#include <string>

#include "conversion_differences.h"

namespace tarvik_convert {

struct HistogramPicture {
    // ConversionDifferences::Histogram(): bin b holds ((b - 1) step, b step].
    std::span<const unsigned> bins;
    DifferenceSummary summary;
    double threshold = 1.0;
    std::string title;  // from the file: escaped here
    // The largest ΔE2000 the scale must reach; 0: the summary's maximum.
    // Pictures set side by side share one.
    double reach = 0;
};

// Patches whose ΔE2000 is above `threshold`, exact for a threshold that is a
// whole number of the histogram's steps (0.001), as the page's are. Those
// beyond the histogram's top count as above any threshold.
long PatchesAbove(std::span<const unsigned> bins, double threshold);

std::string HistogramSvg(const HistogramPicture &picture);

// "ΔE2000 of 24 patches, in.cgats": the title of a table's histogram.
std::string HistogramTitle(long patches, const std::string &where);

}  // namespace tarvik_convert
