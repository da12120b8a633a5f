/*
 * Draws a table's colour differences as an SVG histogram, from counts already sorted into fine
 * bins. HistogramSvg() first settles the scale, then gathers the fine bins into wider bars, and
 * writes the picture from back to front: grid, bars or dots, frame, axis labels, marks. A small
 * table gets a dot a patch in place of bars. The count above the threshold comes from the fine
 * bins through PatchesAbove(), so it does not depend on the bar width chosen.
 */
#include "histogram_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "xml_text.h"

namespace tarvik_convert {
namespace {

// Bin edges are whole multiples of this step, which ties the bin arithmetic below to how the bins
// were filled.
constexpr double kStep = ConversionDifferences::kHistogramStep;
constexpr double kWidth = 760, kHeight = 360, kLeft = 70, kTop = 90, kPlotWidth = 650, kPlotHeight = 200;
constexpr int kMostBars = 60;
// Fewer patches than this are drawn a dot each: their bars would be a few
// stubs in an empty frame.
constexpr long kDotsBelow = 30;

std::string Fixed(double value, int decimals = 2) {
    // snprintf cuts a number too long for the buffer rather than writing past it.
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A bar width of 1, 2 or 5 times a power of ten, a whole number of bins,
// that covers `span` in at most kMostBars bars.
double BarWidth(double span) {
    for (double power = 0.001; power < 1e4; power *= 10) {
        for (double factor : {1.0, 2.0, 5.0}) {
            // The first width that fits is the narrowest, since the candidates rise: for a span of
            // 1.05, 0.01 covers only 0.6, so 0.02 is taken, which covers 1.2.
            if (factor * power * kMostBars >= span) return factor * power;
        }
    }
    return 1e4;
}

// The step between count lines, at most five steps to the highest bar. The factors 2, 2.5 and 2
// lead through 2, 5 and 10 and on to 20, 50 and 100: for 30 patches, 2 gives 15 steps, 5 gives 6,
// and 10 gives 3 and is kept.
double CountStep(unsigned most) {
    double step = 1;
    while (most / step > 5) {
        for (double factor : {2.0, 2.5, 2.0}) {
            step *= factor;
            if (most / step <= 5) break;
        }
    }
    return step;
}

// The threshold to the histogram's step: two decimals, or three when it needs them.
std::string ThresholdText(double threshold) {
    std::string text = Fixed(threshold, 3);
    // Drops one zero at most: 1 becomes "1.00", 0.125 stays "0.125".
    if (text.back() == '0') text.pop_back();
    return text;
}

// A mark across the plot at `value`: the summary's three and the threshold.
std::string Mark(const std::string &kind, const std::string &label, double value, double x, int row,
                 const std::string &style) {
    // Rows of 14 units keep the labels apart when marks fall close together: row 0 has its label
    // at y 32 and row 3 at 74, above the plot's top at 90. Past 70% of the plot's width a label
    // runs to the left of its line, so that it stays in the picture. Only `label` is escaped;
    // `kind` and `style` must be fit for markup as they are.
    const std::string px = Fixed(x), labelY = Fixed(kTop - 58 + 14 * row);
    return "<g class=\"mark " + kind + "\" data-value=\"" + Fixed(value, 6) + "\"><line x1=\"" + px + "\" y1=\"" +
           Fixed(kTop - 54 + 14 * row) + "\" x2=\"" + px + "\" y2=\"" + Fixed(kTop + kPlotHeight) + "\" " + style +
           "/><text x=\"" + px + "\" y=\"" + labelY + "\" text-anchor=\"" + (x > kLeft + kPlotWidth * 0.7 ? "end" : "start") +
           "\" dx=\"" + (x > kLeft + kPlotWidth * 0.7 ? "-4" : "4") + "\">" + XmlText(label) + "</text></g>\n";
}

}  // namespace

long PatchesAbove(std::span<const unsigned> bins, double threshold) {
    // Without this, bins.size() - 1 below would wrap round.
    if (bins.empty()) return 0;
    // Values in bins past threshold / step are above it; the top bin holds
    // everything beyond the histogram and the NaNs.
    const double first = std::floor(std::max(threshold, 0.0) / kStep + 1e-9) + 1;
    long above = 0;
    // A threshold of 1.0 with steps of 0.001 starts at bin 1001, which holds (1.000, 1.001]; the
    // 1e-9 makes up for a quotient that lands just under 1000. The start is held to the top bin,
    // so that bin is counted whatever the threshold.
    for (std::size_t b = static_cast<std::size_t>(std::min(first, static_cast<double>(bins.size() - 1)));
         b < bins.size(); ++b) {
        above += bins[b];
    }
    return above;
}

std::string HistogramTitle(long patches, const std::string &where) {
    // `where` goes in as it is; HistogramSvg() escapes the title when it writes it.
    return "\u0394E2000 of " + std::to_string(patches) + (patches == 1 ? " patch, " : " patches, ") + where;
}

std::string HistogramSvg(const HistogramPicture &picture) {
    const DifferenceSummary &s = picture.summary;
    const double top = ConversionDifferences::kHistogramTop;
    // A maximum that is infinite or NaN cannot set a scale, so the histogram's own top stands in.
    const double reach = picture.reach > 0 ? picture.reach : std::isfinite(s.max) ? s.max : top;
    // The 5% keeps the largest value and the threshold off the right edge, unless the histogram's
    // top cuts the span. With a reach of 0.5 and a threshold of 1, the span is 1.05, the bars 0.02
    // wide, 20 bins each and 53 in number, and the axis ends at 1.06.
    const double span = std::clamp(std::max(reach, picture.threshold) * 1.05, 0.01, top);
    const double width = BarWidth(span);
    const long perBar = std::max(1L, std::lround(width / kStep));
    const int bars = std::max(1, static_cast<int>(std::ceil(span / width)));
    // Bar k holds (k width, (k + 1) width]; 0 and below go to the first, the
    // top bin (beyond the histogram, NaN) to the last.
    std::vector<unsigned> counts(static_cast<std::size_t>(bars));
    for (std::size_t b = 0; b < picture.bins.size(); ++b) {
        if (picture.bins[b] == 0) continue;
        // Bins count from 1 here because each is closed at its upper edge: with 20 bins a bar,
        // bins 1 to 20 go to bar 0 and bin 21 to bar 1.
        const long bar = b == 0 ? 0 : static_cast<long>(b - 1) / perBar;
        counts[static_cast<std::size_t>(std::min<long>(bar, bars - 1))] += picture.bins[b];
    }
    // At least 1, so that countTop is not zero when there are no patches and Y() can divide by it.
    const unsigned most = std::max(1u, *std::max_element(counts.begin(), counts.end()));
    const double countStep = CountStep(most);
    const double countTop = std::ceil(most / countStep) * countStep;
    const double xMax = bars * width;
    // Values off the scale are drawn at its nearer end.
    const auto X = [&](double v) { return kLeft + std::clamp(v, 0.0, xMax) / xMax * kPlotWidth; };
    const auto Y = [&](double count) { return kTop + kPlotHeight - count / countTop * kPlotHeight; };

    const long above = PatchesAbove(picture.bins, picture.threshold);
    const std::string thresholdText = ThresholdText(picture.threshold) + ": " + std::to_string(above) + " of " +
                                      std::to_string(s.patches) + (s.patches == 1 ? " patch" : " patches") + " above";
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"histogram\" width=\"" + Fixed(kWidth, 0) +
                      "\" height=\"" + Fixed(kHeight, 0) + "\" viewBox=\"0 0 " + Fixed(kWidth, 0) + " " +
                      Fixed(kHeight, 0) + "\" font-family=\"sans-serif\" font-size=\"12\" role=\"img\" aria-label=\"" +
                      XmlText(picture.title) + "; threshold " + thresholdText + "\" data-above=\"" +
                      std::to_string(above) + "\">\n<title>" + XmlText(picture.title) +
                      "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n<text x=\"" + Fixed(kLeft) +
                      "\" y=\"18\" font-size=\"14\">" + XmlText(picture.title) + "</text>\n";
    // An empty table takes the other branch and shows an empty frame with its grid.
    const bool dots = s.patches > 0 && s.patches < kDotsBelow;
    if (dots) {
        // A dot a patch at its bin, those that would overlap stacked upwards.
        svg += "<g class=\"dots\" fill=\"#4a78a8\" stroke=\"white\">";
        std::vector<double> drawn;  // the dots' x
        for (std::size_t b = 0; b < picture.bins.size(); ++b) {
            for (unsigned n = 0; n < picture.bins[b]; ++n) {
                // A dot stands at its bin's middle, the nearest the counts can tell: bin 21 gives
                // 0.0205. Bin 0 is drawn at 0 and the top bin at the right edge.
                const double value = b + 1 == picture.bins.size() ? xMax : std::max(0.0, (b - 0.5) * kStep);
                const double x = X(value);
                const auto below = std::count_if(drawn.begin(), drawn.end(),
                                                 [x](double other) { return std::fabs(other - x) < 10; });
                const double y = kTop + kPlotHeight - 7 - 11 * static_cast<double>(below);
                drawn.push_back(x);
                // Each dot already drawn within 10 units lifts the new one by 11, from 283 up;
                // from 17 such neighbours on, dots stay at 96, inside the frame.
                svg += "<circle cx=\"" + Fixed(x) + "\" cy=\"" + Fixed(std::max(y, kTop + 6.0)) +
                       "\" r=\"5.5\" data-value=\"" + Fixed(value, 3) + "\"/>";
            }
        }
    } else {
        // The half step of slack makes sure of the line at countTop.
        for (double c = 0; c <= countTop + countStep / 2; c += countStep) {
            const std::string py = Fixed(Y(c));
            svg += "<line x1=\"" + Fixed(kLeft) + "\" y1=\"" + py + "\" x2=\"" + Fixed(kLeft + kPlotWidth) + "\" y2=\"" + py +
                   "\" stroke=\"#ddd\"/><text x=\"" + Fixed(kLeft - 6) + "\" y=\"" + py +
                   "\" dy=\"4\" text-anchor=\"end\">" + Fixed(c, 0) + "</text>\n";
        }
        svg += "<g class=\"bars\" fill=\"#4a78a8\">";
        for (int k = 0; k < bars; ++k) {
            if (counts[static_cast<std::size_t>(k)] == 0) continue;
            const double y = Y(counts[static_cast<std::size_t>(k)]);
            // The width is one unit short of the bar's share, which leaves a gap between
            // neighbours.
            svg += "<rect x=\"" + Fixed(X(k * width)) + "\" y=\"" + Fixed(y) + "\" width=\"" +
                   Fixed(std::max(kPlotWidth / bars - 1, 1.0)) + "\" height=\"" + Fixed(kTop + kPlotHeight - y) +
                   "\" data-count=\"" + std::to_string(counts[static_cast<std::size_t>(k)]) + "\"/>";
        }
    }
    // Closes the group opened by whichever branch ran, dots or bars.
    svg += "</g>\n<rect x=\"" + Fixed(kLeft) + "\" y=\"" + Fixed(kTop) + "\" width=\"" + Fixed(kPlotWidth) +
           "\" height=\"" + Fixed(kPlotHeight) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    // BarWidth() allows kMostBars steps, so scaling its span by kMostBars / 8 allows 8: an axis to
    // 1.06 gets ticks 0.2 apart.
    const double tick = BarWidth(xMax * kMostBars / 8);
    // The slack keeps a last tick that summing has carried slightly past xMax.
    for (double v = 0; v <= xMax + tick / 1000; v += tick) {
        svg += "<text x=\"" + Fixed(X(v)) + "\" y=\"" + Fixed(kTop + kPlotHeight + 16) +
               "\" text-anchor=\"middle\">" + Fixed(v, tick < 0.01 ? 3 : 2) + "</text>\n";
    }
    svg += "<text x=\"" + Fixed(kLeft + kPlotWidth / 2) + "\" y=\"" + Fixed(kTop + kPlotHeight + 36) +
           "\" text-anchor=\"middle\">\u0394E2000 " +
           (dots ? std::string("(a dot a patch)") : "(bars " + Fixed(width, width < 0.01 ? 3 : 2) + " wide)") +
           "</text>\n";
    if (!dots) svg += "<text transform=\"translate(" + Fixed(kLeft - 48) + " " + Fixed(kTop + kPlotHeight / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">patches</text>\n";
    // With no patches there is no mean, percentile or maximum to mark; the threshold is drawn all
    // the same.
    if (s.patches > 0) {
        svg += Mark("mean", "mean " + Fixed(s.mean), s.mean, X(s.mean), 0, "stroke=\"#1a1a1a\" stroke-width=\"1.5\"");
        svg += Mark("p95", "95th percentile " + Fixed(s.p95), s.p95, X(s.p95), 1,
                    "stroke=\"#6a3d9a\" stroke-width=\"1.5\" stroke-dasharray=\"2 2\"");
        // An infinite or NaN maximum is drawn at the right edge, and its label still gives the
        // value.
        svg += Mark("max", "max " + Fixed(s.max), s.max, X(std::isfinite(s.max) ? s.max : xMax), 2,
                    "stroke=\"#8c2d04\" stroke-width=\"1.5\" stroke-dasharray=\"8 2 2 2\"");
    }
    svg += Mark("threshold", "threshold " + thresholdText, picture.threshold, X(picture.threshold), 3,
                "stroke=\"#c00\" stroke-width=\"2\" stroke-dasharray=\"6 3\"");
    return svg + "</svg>\n";
}

}  // namespace tarvik_convert
