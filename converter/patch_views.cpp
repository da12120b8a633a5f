/*
 * Shows one patch before and after a conversion, as an SVG plot or as a plain text table.
 * PlotPatchSvg() stacks two panels over the same wavelengths: the curves above, their difference
 * below. For each, Fit() settles the value range and tick step, Axes() draws the grid from them,
 * and Polyline() maps the data through the same Panel, so that curves and grid agree. Much of the
 * arithmetic is arranged for values near the largest a double can hold.
 */
#include "patch_views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "number_text.h"
#include "plot_ticks.h"
#include "sample_text.h"
#include "swatch_svg.h"
#include "xml_text.h"

namespace tarvik_convert {
namespace {

// An SVG coordinate, sized by its value.
std::string Coordinate(double value) { return Format(value, NumberForm{2}); }

// A plot's rectangle in the picture and the data ranges mapped onto it. xMin and xMax must differ,
// as must yMin and yMax, since both maps divide by the distance.
struct Panel {
    double left, top, width, height;
    double xMin, xMax, yMin, yMax;
    // The ticks' step, the one yMin and yMax were rounded out to: taken
    // afresh from the widened range it could be coarser, and ticks counted
    // from yMin would then fall off its multiples.
    double yStep;

    double X(double x) const { return left + (x - xMin) / (xMax - xMin) * width; }
    // In halves, which cannot overflow however far apart yMin and yMax are;
    // exact, so for other values it is (y - yMin) / (yMax - yMin).
    double Y(double y) const { return top + height - (y / 2 - yMin / 2) / (yMax / 2 - yMin / 2) * height; }
};

Panel Fit(double left, double top, double width, double height, double xMin, double xMax,
          double yLow, double yHigh) {
    constexpr double kLargest = std::numeric_limits<double>::max();
    const double magnitude = std::max(std::fabs(yLow), std::fabs(yHigh));
    // A range below the values' own precision (or none) is widened, so that
    // the ticks are distinct values.
    if (!(yHigh - yLow > std::max(magnitude * 1e-9, 1e-300))) {
        // A flat curve at 0.5 is given the range 0.495 to 0.505; one at 0 is widened by 1e-9 each
        // way, where 1% would add nothing.
        const double pad = std::max(magnitude * 0.01, 1e-9);
        // Held to the largest double, so that the widening cannot reach infinity.
        yLow = std::max(yLow - pad, -kLargest);
        yHigh = std::min(yHigh + pad, kLargest);
    }
    const double step = TickStep(yLow, yHigh);
    // Out to whole ticks, unless that passes the largest value.
    const double low = std::floor(yLow / step) * step, high = std::ceil(yHigh / step) * step;
    // Each end falls back on its own, to the unrounded value, when rounding out has overflowed.
    return {left,
            top,
            width,
            height,
            xMin,
            xMax,
            std::isfinite(low) ? low : yLow,
            std::isfinite(high) ? high : yHigh,
            step};
}

std::string Axes(const Panel &panel, const std::string &yTitle) {
    std::string svg;
    svg += "<rect x=\"" + Coordinate(panel.left) + "\" y=\"" + Coordinate(panel.top) + "\" width=\"" +
           Coordinate(panel.width) + "\" height=\"" + Coordinate(panel.height) +
           "\" fill=\"none\" stroke=\"#444\"/>\n";
    const double yStep = panel.yStep;
    // Counted rather than summed, in halves like Panel::Y: a step can neither
    // stall the loop nor carry a tick past the largest value.
    const double ticks = std::floor((panel.yMax / 2 - panel.yMin / 2) / (yStep / 2) + 0.5);
    // From 0 to 1 with a step of 0.2, `ticks` is 5 and six lines are drawn. The added half rounds
    // to the nearest count, so a quotient of 4.999 does not lose the top line. The limit of 1000
    // bounds the output whatever the step.
    for (int k = 0; k <= ticks && k <= 1000; ++k) {
        // Doubling may overflow or round past the top; the minimum brings the tick back to yMax.
        const double y = std::min(2 * (panel.yMin / 2 + k * (yStep / 2)), panel.yMax);
        const std::string py = Coordinate(panel.Y(y));
        svg += "<line x1=\"" + Coordinate(panel.left) + "\" y1=\"" + py + "\" x2=\"" +
               Coordinate(panel.left + panel.width) + "\" y2=\"" + py +
               "\" stroke=\"#ddd\"/>\n<text x=\"" + Coordinate(panel.left - 6) + "\" y=\"" + py +
               "\" dy=\"4\" text-anchor=\"end\">" + TickLabel(y) + "</text>\n";
    }
    // Wavelengths are marked at multiples of 50 within the range: 380 to 730 gives 400 to 700,
    // seven lines.
    for (double x = std::ceil(panel.xMin / 50) * 50; x <= panel.xMax; x += 50) {
        const std::string px = Coordinate(panel.X(x));
        svg += "<line x1=\"" + px + "\" y1=\"" + Coordinate(panel.top) + "\" x2=\"" + px + "\" y2=\"" +
               Coordinate(panel.top + panel.height) + "\" stroke=\"#eee\"/>\n<text x=\"" + px +
               "\" y=\"" + Coordinate(panel.top + panel.height + 16) + "\" text-anchor=\"middle\">" +
               TickLabel(x) + "</text>\n";
    }
    // The title is turned about its own anchor, so the translation alone places it, halfway up the
    // panel.
    svg += "<text transform=\"translate(" + Coordinate(panel.left - 58) + " " +
           Coordinate(panel.top + panel.height / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
           XmlText(yTitle) + "</text>\n";
    return svg;
}

// `y` needs a value for each of `x`, as its length is not checked. `style` is written into the tag
// unescaped.
std::string Polyline(const Panel &panel, const std::vector<int> &x, const std::vector<double> &y,
                     const std::string &style) {
    std::string points;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i > 0) points += ' ';
        points += Coordinate(panel.X(x[i]));
        points += ',';
        points += Coordinate(panel.Y(y[i]));
    }
    return "<polyline points=\"" + points + "\" fill=\"none\" " + style + "/>\n";
}

}  // namespace

std::string PatchTitle(const PatchCurves &patch, const Conversion &conversion) {
    // Plain text, with the patch's id as it is: PlotPatchSvg() escapes the title for markup, and
    // PatchTable() prints it as given.
    std::string title = "patch " + patch.id + " (data row " + std::to_string(patch.row) +
                        "): standard " + std::to_string(conversion.from) + " to " +
                        std::to_string(conversion.to) + ", condition " +
                        std::to_string(conversion.condition);
    // The difference is left out when the patch has none.
    if (patch.deltaE2000) title += ", \u0394E2000 " + Format(*patch.deltaE2000, NumberForm{2});
    return title;
}

std::string PlotPatchSvg(const PatchCurves &patch, const std::string &title) {
    const double width = 900, left = 80, plotWidth = 640;
    // The patch needs at least two wavelengths, in ascending order, because the first and last are
    // taken as the ends of the axis. `before` and `after` need a value for each.
    const double xMin = patch.wavelengths.front(), xMax = patch.wavelengths.back();
    const auto [beforeLow, beforeHigh] =
        std::minmax_element(patch.before.begin(), patch.before.end());
    const auto [afterLow, afterHigh] = std::minmax_element(patch.after.begin(), patch.after.end());
    // One scale for both curves, from the lower minimum to the higher maximum, so that they can be
    // compared by eye.
    const Panel curves = Fit(left, 50, plotWidth, 300, xMin, xMax, std::min(*beforeLow, *afterLow),
                             std::max(*beforeHigh, *afterHigh));
    std::vector<double> difference(patch.before.size());
    for (std::size_t i = 0; i < difference.size(); ++i) {
        // One beyond binary64 (huge values of opposite signs) is drawn at the largest.
        difference[i] = std::clamp(patch.after[i] - patch.before[i], -std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::max());
    }
    const auto [diffLow, diffHigh] = std::minmax_element(difference.begin(), difference.end());
    // Zero is always in the range, so the drawing shows which way the values moved. A conversion
    // that changes nothing gives a range of none, which Fit() widens about zero.
    const Panel change = Fit(left, 400, plotWidth, 130, xMin, xMax, std::min(*diffLow, 0.0),
                             std::max(*diffHigh, 0.0));

    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        Coordinate(width) + "\" height=\"580\" viewBox=\"0 0 " + Coordinate(width) +
        " 580\" font-family=\"sans-serif\" font-size=\"12\">\n"
        "<title>" +
        XmlText(title) +
        "</title>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        "<text x=\"" +
        Coordinate(left) + "\" y=\"28\" font-size=\"15\">" + XmlText(title) + "</text>\n";
    // The grid goes in first, since SVG paints later elements over earlier ones and the curves
    // must lie on top.
    svg += Axes(curves, "value");
    svg +=
        Polyline(curves, patch.wavelengths, patch.before, "stroke=\"#1f77b4\" stroke-width=\"2\"");
    // Thinner, dashed and drawn second, so that the first curve still shows through the gaps where
    // the two coincide.
    svg += Polyline(curves, patch.wavelengths, patch.after,
                    "stroke=\"#d62728\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"");
    // The legends stand right of the plots, where they cover no curve.
    const double legendX = left + plotWidth + 14;
    // The box runs from x 734 to 874, within the picture's width of 900.
    svg += "<g class=\"legend\" transform=\"translate(" + Coordinate(legendX) +
           " 50)\"><rect width=\"140\" height=\"44\" fill=\"white\" stroke=\"#999\"/>"
           "<line x1=\"8\" y1=\"15\" x2=\"36\" y2=\"15\" stroke=\"#1f77b4\" stroke-width=\"2\"/>"
           "<text x=\"42\" y=\"19\">before</text>"
           "<line x1=\"8\" y1=\"33\" x2=\"36\" y2=\"33\" stroke=\"#d62728\" stroke-width=\"1.5\" "
           "stroke-dasharray=\"6 3\"/><text x=\"42\" y=\"37\">after</text></g>\n";
    // The swatches start at 104, 10 below the first legend's lower edge at 94, and are left out
    // when the patch has no colours.
    if (patch.colours) svg += SwatchLegendSvg(PatchSwatches(*patch.colours), legendX, 104);
    svg += Axes(change, "after - before");
    svg +=
        Polyline(change, patch.wavelengths, difference, "stroke=\"#2ca02c\" stroke-width=\"1.5\"");
    // The lower panel ends at 530 and its tick labels stand at 546, so the caption at 568 clears
    // them within the height of 580.
    svg += "<text x=\"" + Coordinate(left + plotWidth / 2) +
           "\" y=\"568\" text-anchor=\"middle\">wavelength (nm)</text>\n</svg>\n";
    return svg;
}

std::string PatchTable(const PatchCurves &patch, const std::string &title) {
    // The title is appended directly, so its length is not bound by the line buffer.
    std::string text = title + "\n";
    char line[128];
    std::snprintf(line, sizeof line, "%6s  %-24s  %s\n", "nm", "before", "after");
    text += line;
    for (std::size_t i = 0; i < patch.wavelengths.size(); ++i) {
        // Padding to the same widths as the heading keeps the columns aligned. The strings behind
        // c_str() live until the call has returned.
        std::snprintf(line, sizeof line, "%6d  %-24s  %s\n", patch.wavelengths[i],
                      FormatSample(patch.before[i]).c_str(), FormatSample(patch.after[i]).c_str());
        text += line;
    }
    return text;
}

}  // namespace tarvik_convert
