/*
 * Turns one patch's curves before and after conversion into text: an SVG chart, a plain table and
 * a title. PlotPatchSvg fits two Panels, the upper for both curves on one scale and the lower for
 * their difference, and Axes and Polyline draw through the Panel's mapping from data to page. The
 * SVG grows as one string in paint order, so a grid comes before its curves and the legend box
 * after them.
 */
#include "patch_views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sample_text.h"
#include "swatch_svg.h"

namespace tarvik_convert {
namespace {

// Works in a single pass, so the ampersand of a replacement is not escaped again, though a string
// sent through twice would be. Both kinds of quote are covered, so the result fits in attributes
// too.
std::string EscapeXml(const std::string &text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string Number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// Ticks are reached by repeated addition, so the one at zero can come out as something like 1e-17.
// Magnitudes below 1e-12 print as 0.
std::string Label(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", std::fabs(value) < 1e-12 ? 0.0 : value);
    return buffer;
}

// A step of 1, 2 or 5 times a power of ten giving about five ticks.
double TickStep(double span) {
    if (!(span > 0)) return 1;
    // For a span of 0.75, rough is 0.15 and power 0.1; 0.1 is too small, so the step is 0.2. A
    // span of 3 gives 0.6 and 0.1, where even 0.5 falls short, so the result is 10 times 0.1, or
    // 1.
    const double rough = span / 5;
    const double power = std::pow(10, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) return factor * power;
    }
    return 10 * power;
}

struct Panel {
    double left, top, width, height;
    double xMin, xMax, yMin, yMax;

    double X(double x) const { return left + (x - xMin) / (xMax - xMin) * width; }
    double Y(double y) const { return top + height - (y - yMin) / (yMax - yMin) * height; }
};

Panel Fit(double left, double top, double width, double height, double xMin, double xMax,
          double yLow, double yHigh) {
    // A flat curve would leave a zero range for Y to divide by, so it is widened by 1% of its
    // value on either side, or by 1e-9 near zero.
    if (!(yHigh > yLow)) {
        const double pad = std::max(std::fabs(yLow) * 0.01, 1e-9);
        yLow -= pad;
        yHigh += pad;
    }
    // Both ends then move out to a multiple of the step: 0.12 to 0.87 has a step of 0.2 and
    // becomes 0 to 1.
    const double step = TickStep(yHigh - yLow);
    return {left,
            top,
            width,
            height,
            xMin,
            xMax,
            std::floor(yLow / step) * step,
            std::ceil(yHigh / step) * step};
}

std::string Axes(const Panel &panel, const std::string &yTitle) {
    std::string svg;
    svg += "<rect x=\"" + Number(panel.left) + "\" y=\"" + Number(panel.top) + "\" width=\"" +
           Number(panel.width) + "\" height=\"" + Number(panel.height) +
           "\" fill=\"none\" stroke=\"#444\"/>\n";
    const double yStep = TickStep(panel.yMax - panel.yMin);
    // Half a step of slack keeps the top tick when the running sum lands just above yMax.
    for (double y = panel.yMin; y <= panel.yMax + yStep / 2; y += yStep) {
        const std::string py = Number(panel.Y(y));
        svg += "<line x1=\"" + Number(panel.left) + "\" y1=\"" + py + "\" x2=\"" +
               Number(panel.left + panel.width) + "\" y2=\"" + py +
               "\" stroke=\"#ddd\"/>\n<text x=\"" + Number(panel.left - 6) + "\" y=\"" + py +
               "\" dy=\"4\" text-anchor=\"end\">" + Label(y) + "</text>\n";
    }
    // Starts at the first multiple of 50 inside the range: 400 for an xMin of 380.
    for (double x = std::ceil(panel.xMin / 50) * 50; x <= panel.xMax; x += 50) {
        const std::string px = Number(panel.X(x));
        svg += "<line x1=\"" + px + "\" y1=\"" + Number(panel.top) + "\" x2=\"" + px + "\" y2=\"" +
               Number(panel.top + panel.height) + "\" stroke=\"#eee\"/>\n<text x=\"" + px +
               "\" y=\"" + Number(panel.top + panel.height + 16) + "\" text-anchor=\"middle\">" +
               Label(x) + "</text>\n";
    }
    svg += "<text transform=\"translate(" + Number(panel.left - 58) + " " +
           Number(panel.top + panel.height / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
           EscapeXml(yTitle) + "</text>\n";
    return svg;
}

std::string Polyline(const Panel &panel, const std::vector<int> &x, const std::vector<double> &y,
                     const std::string &style) {
    std::string points;
    // Runs over x, so y must hold at least as many values.
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i > 0) points += ' ';
        points += Number(panel.X(x[i]));
        points += ',';
        points += Number(panel.Y(y[i]));
    }
    return "<polyline points=\"" + points + "\" fill=\"none\" " + style + "/>\n";
}

}  // namespace

// Left unescaped: PlotPatchSvg escapes the title it is given, and PatchTable prints it as it
// stands.
std::string PatchTitle(const PatchCurves &patch, const Conversion &conversion) {
    std::string title = "patch " + patch.id + " (data row " + std::to_string(patch.row) +
                        "): standard " + std::to_string(conversion.from) + " to " +
                        std::to_string(conversion.to) + ", condition " +
                        std::to_string(conversion.condition);
    if (patch.deltaE2000) {
        char difference[48];
        std::snprintf(difference, sizeof difference, ", \u0394E2000 %.2f", *patch.deltaE2000);
        title += difference;
    }
    return title;
}

std::string PlotPatchSvg(const PatchCurves &patch, const std::string &title) {
    const double width = 760, left = 80, plotWidth = 640;
    // The ends of the list serve as the x range, so the wavelengths must be in ascending order.
    // They and both curves must not be empty, and after must be as long as before.
    const double xMin = patch.wavelengths.front(), xMax = patch.wavelengths.back();
    const auto [beforeLow, beforeHigh] =
        std::minmax_element(patch.before.begin(), patch.before.end());
    const auto [afterLow, afterHigh] = std::minmax_element(patch.after.begin(), patch.after.end());
    const Panel curves = Fit(left, 50, plotWidth, 300, xMin, xMax, std::min(*beforeLow, *afterLow),
                             std::max(*beforeHigh, *afterHigh));
    std::vector<double> difference(patch.before.size());
    for (std::size_t i = 0; i < difference.size(); ++i) {
        difference[i] = patch.after[i] - patch.before[i];
    }
    const auto [diffLow, diffHigh] = std::minmax_element(difference.begin(), difference.end());
    // Taking in 0.0 keeps the zero line in the panel even when the whole difference lies on one
    // side of it. Equal curves give 0 to 0, which Fit widens.
    const Panel change = Fit(left, 400, plotWidth, 130, xMin, xMax, std::min(*diffLow, 0.0),
                             std::max(*diffHigh, 0.0));

    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        Number(width) + "\" height=\"580\" viewBox=\"0 0 " + Number(width) +
        " 580\" font-family=\"sans-serif\" font-size=\"12\">\n"
        "<title>" +
        EscapeXml(title) +
        "</title>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        "<text x=\"" +
        Number(left) + "\" y=\"28\" font-size=\"15\">" + EscapeXml(title) + "</text>\n";
    svg += Axes(curves, "value");
    svg +=
        Polyline(curves, patch.wavelengths, patch.before, "stroke=\"#1f77b4\" stroke-width=\"2\"");
    svg += Polyline(curves, patch.wavelengths, patch.after,
                    "stroke=\"#d62728\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"");
    // The box starts at 80 + 640 - 150 = 570 and is 140 wide, ending 10 short of the plot's right
    // edge. It reaches from 64 down to 108, so the swatches at 114 start 6 below it.
    svg += "<g transform=\"translate(" + Number(left + plotWidth - 150) +
           " 64)\"><rect width=\"140\" height=\"44\" fill=\"white\" stroke=\"#999\"/>"
           "<line x1=\"8\" y1=\"15\" x2=\"36\" y2=\"15\" stroke=\"#1f77b4\" stroke-width=\"2\"/>"
           "<text x=\"42\" y=\"19\">before</text>"
           "<line x1=\"8\" y1=\"33\" x2=\"36\" y2=\"33\" stroke=\"#d62728\" stroke-width=\"1.5\" "
           "stroke-dasharray=\"6 3\"/><text x=\"42\" y=\"37\">after</text></g>\n";
    if (patch.colours) svg += SwatchLegendSvg(PatchSwatches(*patch.colours), left + plotWidth - 150, 114);
    svg += Axes(change, "after - before");
    svg +=
        Polyline(change, patch.wavelengths, difference, "stroke=\"#2ca02c\" stroke-width=\"1.5\"");
    svg += "<text x=\"" + Number(left + plotWidth / 2) +
           "\" y=\"568\" text-anchor=\"middle\">wavelength (nm)</text>\n</svg>\n";
    return svg;
}

std::string XmlText(std::string_view text) { return EscapeXml(std::string(text)); }

std::string PatchTable(const PatchCurves &patch, const std::string &title) {
    std::string text = title + "\n";
    char line[128];
    std::snprintf(line, sizeof line, "%6s  %-24s  %s\n", "nm", "before", "after");
    text += line;
    for (std::size_t i = 0; i < patch.wavelengths.size(); ++i) {
        // %-24s pads but does not cut, so the last column lines up with the header for samples of
        // up to 24 characters.
        std::snprintf(line, sizeof line, "%6d  %-24s  %s\n", patch.wavelengths[i],
                      FormatSample(patch.before[i]).c_str(), FormatSample(patch.after[i]).c_str());
        text += line;
    }
    return text;
}

}  // namespace tarvik_convert
