#include "report_html.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "histogram_svg.h"
#include "named_values.h"
#include "patch_views.h"
#include "swatch_svg.h"
#include "xml_text.h"

namespace tarvik_convert {
namespace {

// Markup that an XML parser reads too (void elements closed), so that the
// inline SVG and the page are checked by the same rules. No script at all,
// and a policy that allows none and fetches nothing.
constexpr const char *kHead =
    "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
    "<meta charset=\"utf-8\"/>\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "img-src data:\"/>\n";

constexpr const char *kStyle =
    "<style>\n"
    "body { font-family: system-ui, sans-serif; margin: 0 auto; max-width: 52rem; padding: 1rem; color: #222; }\n"
    "pre { white-space: pre-wrap; }\n"
    "table { border-collapse: collapse; font-variant-numeric: tabular-nums; }\n"
    "caption { text-align: left; font-weight: 600; padding-bottom: 0.25rem; }\n"
    "th, td { border: 1px solid #ccc; padding: 0.15rem 0.6rem; text-align: right; vertical-align: middle; }\n"
    "th:nth-child(2), td:nth-child(2) { text-align: left; }\n"
    "svg { max-width: 100%; height: auto; }\n"
    "td svg { display: block; }\n"
    "</style>\n";

std::string Figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string WithoutXmlDeclaration(std::string svg) {
    if (svg.rfind("<?xml", 0) == 0) svg.erase(0, svg.find('\n') + 1);
    return svg;
}

}  // namespace

HtmlReport::HtmlReport(const Conversion &conversion, std::string fileName, std::size_t worst)
    : conversion_(conversion), fileName_(std::move(fileName)), keep_(worst) {}

std::size_t HtmlReport::BeginTable(const TableConditions &table) {
    const std::lock_guard hold(lock_);
    tables_.push_back({table, WorstPatches(keep_), {}, {}, {}});
    return tables_.size() - 1;
}

void HtmlReport::Patch(std::size_t table, const PatchDifference &patch) {
    const std::lock_guard hold(lock_);
    tables_.at(table).worst.Offer(patch, tables_.at(table).conditions.white);
}

void HtmlReport::Totals(std::size_t number, const ConversionDifferences &totals) {
    const std::lock_guard hold(lock_);
    Table &table = tables_.at(number);
    table.histogram = totals.Histogram();
    table.summary = totals.Summary();
    table.summaryText = table.conditions.where + ": " + totals.SummaryText();
}

std::string HtmlReport::TableSection(const Table &table, double threshold) const {
    const TableConditions &c = table.conditions;
    char white[96];
    std::snprintf(white, sizeof white, "%.6f %.6f %.6f", c.white.X, c.white.Y, c.white.Z);
    std::string html = "<section data-white=\"" + std::string(white) + "\">\n<h2>" + XmlText(c.where) + " under " + IlluminantName(c.illuminant) + " and the " +
                       ObserverName(c.observer) + "\u00B0 observer</h2>\n";
    if (table.summary.patches == 0) return html + "<p>No patch was measured.</p>\n</section>\n";
    html += "<p class=\"summary\">" + XmlText(table.summaryText) + "</p>\n";
    html += "<figure>\n" +
            HistogramSvg({table.histogram, table.summary, threshold,
                          HistogramTitle(table.summary.patches, c.where)}) +
            "</figure>\n";
    const std::vector<KeptPatch> worst = table.worst.Worst();
    html += "<table class=\"worst\">\n<caption>The " + std::to_string(worst.size()) +
            (worst.size() == 1 ? " patch" : " patches") +
            " the conversion moved furthest; colours in sRGB (D65, adapted by Bradford), "
            "struck through where clipped to sRGB</caption>\n"
            "<thead><tr><th scope=\"col\">rank</th><th scope=\"col\">patch</th><th scope=\"col\">data row</th>"
            "<th scope=\"col\">\u0394E76</th><th scope=\"col\">\u0394E2000</th>"
            "<th scope=\"col\">before, after</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < worst.size(); ++i) {
        const KeptPatch &p = worst[i];
        const SwatchPair swatches = PatchSwatches(p.colours);
        char xyz[160];
        std::snprintf(xyz, sizeof xyz, "%.6f %.6f %.6f %.6f %.6f %.6f", p.colours.before[0], p.colours.before[1],
                      p.colours.before[2], p.colours.after[0], p.colours.after[1], p.colours.after[2]);
        html += "<tr data-row=\"" + std::to_string(p.row) + "\" data-xyz=\"" + xyz + "\"><td>" +
                std::to_string(i + 1) + "</td><td>" + XmlText(p.patch) + "</td><td>" + std::to_string(p.row) +
                "</td><td>" + Figure(p.de76) + "</td><td>" + Figure(p.de2000) + "</td><td>" +
                SwatchPairSvg(swatches) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n";
    if (!worst.empty()) {
        const KeptPatch &p = worst.front();
        PatchCurves curves{p.patch, p.row, 0, c.wavelengths, p.before, p.after, p.de2000, p.colours};
        html += "<h3>The worst patch</h3>\n<figure class=\"plot\">\n" +
                WithoutXmlDeclaration(PlotPatchSvg(curves, PatchTitle(curves, conversion_))) + "</figure>\n";
    }
    return html + "</section>\n";
}

std::string HtmlReport::Page(const std::vector<std::string> &warnings, double threshold) const {
    std::string html = kHead;
    html += "<title>Colour differences: " + XmlText(fileName_) + "</title>\n" + kStyle + "</head>\n<body>\n";
    html += "<h1>How far the conversion moved the colours of " + XmlText(fileName_) + "</h1>\n";
    html += "<p>Standard " + std::to_string(conversion_.from) + " to " + std::to_string(conversion_.to) +
            ", condition " + std::to_string(conversion_.condition) + ". ";
    html += "\u0394E between the colours of the original and the converted spectra; the threshold marked is " +
            Figure(threshold).substr(0, Figure(threshold).size() - 2) + ".</p>\n";
    // The summary lines head their tables; the warnings come first.
    if (!warnings.empty()) {
        html += "<pre class=\"warnings\">";
        for (const std::string &warning : warnings) html += "tarvik-convert: warning: " + XmlText(warning) + "\n";
        html += "</pre>\n";
    }
    if (tables_.empty()) html += "<p>No colour difference was measured: equal standards copy the values.</p>\n";
    for (const Table &table : tables_) html += TableSection(table, threshold);
    return html + "</body>\n</html>\n";
}

}  // namespace tarvik_convert
