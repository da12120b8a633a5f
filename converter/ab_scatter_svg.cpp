/*
 * Builds the picture as one string, in paint order: background and title, grid with tick labels,
 * points, frame, axis titles, legend. A first pass over the points finds the largest finite
 * coordinate, which sets the edge of the scale. The X and Y mappings made from that edge place
 * both grid and points. StyleOf picks a look by series index, so plot and legend agree.
 */
#include "ab_scatter_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "plot_ticks.h"
#include "xml_text.h"

namespace tarvik_convert {
namespace {

// The plot square spans x 70 to 490 and y 40 to 460; the 60 units below it hold the tick labels (y
// 476) and the axis title (y 498).
constexpr double kWidth = 760, kHeight = 520, kLeft = 70, kTop = 40, kSide = 420;
constexpr double kLegendX = kLeft + kSide + 40;
// Points in one cell of this side are drawn once: less than a mark's
// radius apart, the later would add nothing to be seen.
constexpr double kCell = 2;

std::string Fixed(double value, int decimals = 2) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

struct Style {
    const char *mark;  // an SVG element with its look, before its place
    bool square;
};
Style StyleOf(std::size_t series) {
    return series == 0 ? Style{"fill=\"none\" stroke=\"#4a78a8\" stroke-width=\"1.2\"", false}
                       : Style{"fill=\"#d95f02\" fill-opacity=\"0.6\" stroke=\"none\"", true};
}

std::string Mark(const Style &style, double x, double y) {
    // A rect is placed by its corner, so half its side of 6 is taken off to centre it on the
    // point; a circle is placed by its centre already.
    if (style.square) {
        return "<rect x=\"" + Fixed(x - 3) + "\" y=\"" + Fixed(y - 3) + "\" width=\"6\" height=\"6\" " + style.mark + "/>";
    }
    return "<circle cx=\"" + Fixed(x) + "\" cy=\"" + Fixed(y) + "\" r=\"3.5\" " + style.mark + "/>";
}

}  // namespace

std::string AbScatterSvg(const std::vector<ScatterSeries> &series, const std::string &title) {
    double reach = 0;
    for (const ScatterSeries &s : series) {
        for (const auto &[a, b] : s.points) {
            // An infinity here would leave no usable scale. Each coordinate is tested alone, so a
            // point with one finite coordinate still widens the scale although it is not drawn.
            if (std::isfinite(a)) reach = std::max(reach, std::fabs(a));
            if (std::isfinite(b)) reach = std::max(reach, std::fabs(b));
        }
    }
    // One scale both ways, about 0, out to a whole tick past the furthest point.
    reach = std::max(reach * 1.05, 0.01);
    const double step = TickStep(-reach, reach);
    // The floor of 0.01 on reach keeps the edge above zero when there are no points or all lie at
    // 0, since X and Y divide by it. A furthest value of 4 gives a reach of 4.2 and, at a step of
    // 1, an edge of 5.
    const double edge = std::ceil(reach / step) * step;
    const auto X = [&](double a) { return kLeft + (std::clamp(a, -edge, edge) + edge) / (2 * edge) * kSide; };
    // SVG's y runs downwards, so b is measured up from the bottom side: with an edge of 5, b = 5
    // lands at 40 and b = -5 at 460.
    const auto Y = [&](double b) { return kTop + kSide - (std::clamp(b, -edge, edge) + edge) / (2 * edge) * kSide; };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"scatter\" width=\"" + Fixed(kWidth, 0) +
                      "\" height=\"" + Fixed(kHeight, 0) + "\" viewBox=\"0 0 " + Fixed(kWidth, 0) + " " +
                      Fixed(kHeight, 0) + "\" font-family=\"sans-serif\" font-size=\"12\" role=\"img\" aria-label=\"" +
                      XmlText(title) + "\" data-edge=\"" + TickLabel(edge) + "\">\n<title>" + XmlText(title) +
                      "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n<text x=\"" + Fixed(kLeft) +
                      "\" y=\"20\" font-size=\"14\">" + XmlText(title) + "</text>\n";
    const long ticks = std::lround(edge / step);
    // Counting in whole steps keeps rounding errors from adding up, and makes k == 0 exactly the
    // axis, which gets the darker line.
    for (long k = -ticks; k <= ticks; ++k) {
        const double v = static_cast<double>(k) * step;
        const std::string px = Fixed(X(v)), py = Fixed(Y(v));
        const char *colour = k == 0 ? "#888" : "#e4e4e4";
        svg += "<line x1=\"" + px + "\" y1=\"" + Fixed(kTop) + "\" x2=\"" + px + "\" y2=\"" + Fixed(kTop + kSide) +
               "\" stroke=\"" + colour + "\"/><line x1=\"" + Fixed(kLeft) + "\" y1=\"" + py + "\" x2=\"" +
               Fixed(kLeft + kSide) + "\" y2=\"" + py + "\" stroke=\"" + colour + "\"/>\n";
        svg += "<text class=\"tick\" x=\"" + px + "\" y=\"" + Fixed(kTop + kSide + 16) + "\" text-anchor=\"middle\">" +
               TickLabel(v) + "</text><text class=\"tick\" x=\"" + Fixed(kLeft - 6) + "\" y=\"" + py +
               "\" dy=\"4\" text-anchor=\"end\">" + TickLabel(v) + "</text>\n";
    }
    // The later series first: the first one's open rings stay seen on top.
    for (std::size_t i = series.size(); i-- > 0;) {
        const Style style = StyleOf(i);
        std::set<std::pair<long, long>> drawn;  // cells of kCell units of the picture
        std::string marks;
        for (const auto &[a, b] : series[i].points) {
            if (!std::isfinite(a) || !std::isfinite(b)) continue;
            const double x = X(a), y = Y(b);
            // Only the first point of a cell is drawn: x = 281.2 and x = 282.9 both round to
            // column 141. The set is made anew for each series, so one series never hides
            // another's marks.
            if (drawn.emplace(std::lround(x / kCell), std::lround(y / kCell)).second) marks += Mark(style, x, y);
        }
        // data-points counts the skipped non-finite points too, data-drawn only the marks.
        svg += "<g class=\"points " + XmlText(series[i].cls) + "\" data-points=\"" +
               std::to_string(series[i].points.size()) + "\" data-drawn=\"" + std::to_string(drawn.size()) + "\">" +
               marks + "</g>\n";
    }
    // Painted after the points, so marks at the edge do not cover the frame.
    svg += "<rect x=\"" + Fixed(kLeft) + "\" y=\"" + Fixed(kTop) + "\" width=\"" + Fixed(kSide) + "\" height=\"" +
           Fixed(kSide) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    svg += "<text x=\"" + Fixed(kLeft + kSide / 2) + "\" y=\"" + Fixed(kTop + kSide + 38) +
           "\" text-anchor=\"middle\">\u0394a* (B less A)</text>\n<text transform=\"translate(" + Fixed(kLeft - 50) +
           " " + Fixed(kTop + kSide / 2) + ") rotate(-90)\" text-anchor=\"middle\">\u0394b* (B less A)</text>\n";
    // The legend, right of the plot.
    svg += "<g class=\"legend\" transform=\"translate(" + Fixed(kLegendX) + " " + Fixed(kTop) + ")\">";
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double y = 14 + 22 * static_cast<double>(i);
        svg += Mark(StyleOf(i), 8, y) + "<text x=\"20\" y=\"" + Fixed(y + 4) + "\">" + XmlText(series[i].name) +
               "</text>";
    }
    return svg + "</g>\n</svg>\n";
}

}  // namespace tarvik_convert
