/*
 * Writes a finished Comparison as one HTML page: facts about the files, a verdict sentence,
 * warnings, histograms, a table of the worst patches and a scatter of the a*b* differences.
 * WriteComparisonHtml joins the parts in a string, which the other functions build from the
 * Comparison without changing it, and hands it to the sink in one call. Figures after conversion
 * appear when c.after is set, and the patches must then carry their own `after`, which is read
 * without a further test in several places.
 */
#include "compare_report_html.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <vector>

#include "ab_scatter_svg.h"
#include "conversion_differences.h"
#include "histogram_svg.h"
#include "named_values.h"
#include "report_page.h"
#include "swatch_svg.h"
#include "wavelength_bands.h"
#include "xml_text.h"

namespace tarvik_convert {
namespace {

constexpr std::size_t kWorstShown = 20;

std::string Patches(long count) { return std::to_string(count) + (count == 1 ? " patch" : " patches"); }

// The ΔE2000 the verdict goes by: after conversion, when there was one.
double Verdict(const PatchComparison &p) { return p.after ? p.after->de2000 : p.before.de2000; }

// Indices of the worst patches, worst first; ties in A's order.
std::vector<std::size_t> Worst(const Comparison &c, std::size_t keep) {
    // Sorts indices, so c.patches keeps A's order. Breaking ties by index matters because
    // partial_sort is not stable: for differences 1.2, 3.0, 3.0, 0.4 and keep = 2 the result is 1,
    // 2. A set smaller than `keep` is returned whole.
    std::vector<std::size_t> order(c.patches.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto worse = [&](std::size_t i, std::size_t j) {
        const double a = Verdict(c.patches[i]), b = Verdict(c.patches[j]);
        return a != b ? a > b : i < j;
    };
    const std::size_t shown = std::min(keep, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(), worse);
    order.resize(shown);
    return order;
}

// The largest ΔE2000 of a set, and its patch (the first of A's order).
const PatchComparison *Largest(const Comparison &c, bool after) {
    // Stays null for an empty set, so callers need at least one patch. The strict > keeps the
    // first of equal patches.
    const PatchComparison *largest = nullptr;
    for (const PatchComparison &p : c.patches) {
        const double v = after ? p.after->de2000 : p.before.de2000;
        if (!largest || v > (after ? largest->after->de2000 : largest->before.de2000)) largest = &p;
    }
    return largest;
}

std::string ConversionWords(const Comparison &c) {
    if (!c.conversion) return "none: both files as they stand";
    return c.convertedName + " from standard " + std::to_string(c.conversion->from) + " to standard " +
           std::to_string(c.conversion->to) + ", condition " + std::to_string(c.conversion->condition);
}

std::string Header(const Comparison &c, const CompareReportFacts &facts) {
    std::string html = "<dl class=\"facts\">\n<dt>A</dt>" + FileFact(c.nameA, facts.sha256A) + "\n<dt>B</dt>" +
                       FileFact(c.nameB, facts.sha256B) + "\n";
    html += "<dt>written</dt><dd class=\"date\">" + UtcTime(facts.written) + "</dd>\n";
    html += "<dt>tool</dt><dd class=\"tool\">tarvik-compare " TARVIK_CONVERT_VERSION "</dd>\n";
    // Escaped because the words may contain a file name.
    html += "<dt>conversion</dt><dd class=\"conversion\">" + XmlText(ConversionWords(c)) + "</dd>\n";
    html += "<dt>colours under</dt><dd class=\"viewing\">" + IlluminantName(c.illuminant) + " and the " +
            ObserverName(c.observer) + "\u00B0 observer, on the bands both share (" + RangeText(c.firstNm, c.lastNm) +
            ")</dd>\n";
    html += "<dt>tolerance</dt><dd class=\"tolerance\">\u0394E2000 " + LimitText(c.tolerance) + "</dd>\n</dl>\n";
    return html;
}

// The first sentence: how many pairs differ by more than the tolerance,
// before and after conversion, and the largest difference.
std::string Sentence(const Comparison &c) {
    const long patches = c.before.patches;
    // "none" reads well for several patches; with a single patch the figure 0 is kept.
    const auto count = [patches](long above) {
        return above == 0 && patches > 1 ? std::string("none") : std::to_string(above);
    };
    const auto largest = [&](bool after) {
        const PatchComparison *p = Largest(c, after);
        return Difference(after ? p->after->de2000 : p->before.de2000) + " \u0394E2000, patch " + p->patch;
    };
    std::string sentence;
    if (c.after) {
        sentence = "Of the " + Patches(patches) + ", " + count(c.before.exceeding) +
                   (c.before.exceeding == 1 ? " differs" : " differ") + " by more than " +
                   LimitText(c.tolerance) + " \u0394E2000 before conversion and " + count(c.after->exceeding) +
                   " after; the largest difference is " + largest(false) + ", before and " + largest(true) +
                   ", after";
    } else {
        std::string n = count(c.before.exceeding);
        // The count opens the sentence here, so "none" becomes "None"; a digit stays as it is. Of
        // 24 patches, 0, 1 and 3 above the tolerance give "None of the 24 patches differ", "1 of
        // the 24 patches differs" and "3 of the 24 patches differ".
        n[0] = static_cast<char>(n[0] == 'n' ? 'N' : n[0]);
        sentence = n + " of the " + Patches(patches) + (c.before.exceeding == 1 ? " differs" : " differ") +
                   " by more than " + LimitText(c.tolerance) + " \u0394E2000; the largest difference is " +
                   largest(false);
    }
    // The data attributes repeat the counts and the verdict as plain values, so that a script need
    // not take the sentence apart. The sentence is escaped once as a whole, since it holds a patch
    // name from the file.
    std::string html = "<p class=\"verdict\" data-patches=\"" + std::to_string(patches) + "\" data-above=\"" +
                       std::to_string(c.before.exceeding) + "\"";
    if (c.after) html += " data-above-converted=\"" + std::to_string(c.after->exceeding) + "\"";
    return html + " data-agree=\"" + (c.Agrees() ? "yes" : "no") + "\">" + XmlText(sentence) + ".</p>\n";
}

// `s` and `after` must belong together: the bins are counted from the patches by `after`, while
// the summary figures are taken from `s`.
std::string Histogram(const Comparison &c, const AgreementStatistics &s, bool after) {
    std::vector<unsigned> bins(ConversionDifferences::kHistogramBins);
    for (const PatchComparison &p : c.patches) ++bins[ConversionDifferences::Bin(after ? p.after->de2000 : p.before.de2000)];
    const DifferenceSummary summary{s.patches, s.mean, s.p95, s.max};
    const std::string where = after ? "after conversion" : c.after ? "before conversion" : "A against B";
    // Before and after on one scale, so that they compare at a glance.
    const double reach = c.after ? std::max(c.before.max, c.after->max) : 0;
    return "<figure class=\"" + std::string(after ? "after" : "before") + "\">\n" +
           HistogramSvg({bins, summary, c.tolerance, HistogramTitle(s.patches, where), reach}) + "</figure>\n";
}

std::string StatisticsWords(const AgreementStatistics &s) {
    return "mean " + Difference(s.mean) + ", median " + Difference(s.median) + ", 95th percentile " +
           Difference(s.p95) + ", max " + Difference(s.max);
}

// Ranked by the difference the verdict goes by. After a conversion the column of unconverted
// differences therefore need not descend.
std::string WorstTable(const Comparison &c) {
    const std::vector<std::size_t> worst = Worst(c, kWorstShown);
    const bool after = c.after.has_value();
    std::string html = "<table class=\"worst\">\n<caption>The " + Patches(static_cast<long>(worst.size())) +
                       " that differ most" + (after ? " after conversion" : "") +
                       "; colours of A and B side by side in sRGB (D65, adapted by Bradford), "
                       "struck through where clipped to sRGB</caption>\n"
                       "<thead><tr><th scope=\"col\">rank</th><th scope=\"col\">patch</th>"
                       "<th scope=\"col\">data row A, B</th><th scope=\"col\">\u0394E2000</th>"
                       "<th scope=\"col\">A, B</th>";
    if (after) html += "<th scope=\"col\">\u0394E2000 converted</th><th scope=\"col\">A, B converted</th>";
    html += "</tr></thead>\n<tbody>\n";
    // Both colours of a pair are handed over with the comparison's white, to whose scale their XYZ
    // values belong.
    const auto swatches = [&](const PatchAgreement &agreement) {
        return SwatchPairSvg(PatchSwatches({agreement.xyzA, agreement.xyzB, c.white}), "A", "B");
    };
    for (std::size_t rank = 0; rank < worst.size(); ++rank) {
        const PatchComparison &p = c.patches[worst[rank]];
        html += "<tr data-row-a=\"" + std::to_string(p.rowA) + "\" data-row-b=\"" + std::to_string(p.rowB) +
                "\"><td>" + std::to_string(rank + 1) + "</td><td>" + XmlText(p.patch) + "</td><td>" +
                std::to_string(p.rowA) + ", " + std::to_string(p.rowB) + "</td><td>" + Figure(p.before.de2000) +
                "</td><td>" + swatches(p.before) + "</td>";
        // Matches the two extra header cells above: those depend on c.after and these on p.after,
        // which CompareFiles sets together.
        if (p.after) html += "<td>" + Figure(p.after->de2000) + "</td><td>" + swatches(*p.after) + "</td>";
        html += "</tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

std::string Scatter(const Comparison &c) {
    std::vector<ScatterSeries> series;
    series.push_back({c.after ? "before conversion" : "A against B", "before", {}});
    // The order matters: the loop below writes to series[0] for before and series[1] for after,
    // and the second exists only when a conversion was made.
    if (c.after) series.push_back({"after conversion", "after", {}});
    for (auto &s : series) s.points.reserve(c.patches.size());
    for (const PatchComparison &p : c.patches) {
        series[0].points.emplace_back(p.before.deltaA, p.before.deltaB);
        if (p.after) series[1].points.emplace_back(p.after->deltaA, p.after->deltaB);
    }
    return "<figure class=\"scatter\">\n" +
           AbScatterSvg(series, "a*b* differences of " + Patches(c.before.patches) + ", B less A") + "</figure>\n";
}

}  // namespace

void WriteComparisonHtml(const Comparison &c, const CompareReportFacts &facts, ByteSink &sink) {
    std::string html = PageHead("Comparison: " + c.nameA + " and " + c.nameB) + "</head>\n<body>\n";
    html += "<h1>How far the two files disagree</h1>\n" + Header(c, facts);
    // Must come before Sentence(), which reads the patch that Largest() returns, and that is null
    // here. The short page still carries the facts, so a reader sees which files and tolerance
    // were meant.
    if (c.patches.empty()) {
        sink.Write(html + "<p>No patch was compared.</p>\n</body>\n</html>\n");
        return;
    }
    html += Sentence(c);
    if (!c.warnings.empty()) {
        html += "<pre class=\"warnings\">";
        // Warnings can hold file and patch names, hence the escaping; inside <pre> the newline
        // puts each on its own line.
        for (const std::string &warning : c.warnings) html += "tarvik-compare: warning: " + XmlText(warning) + "\n";
        html += "</pre>\n";
    }
    html += "<section class=\"histograms\">\n<h2>\u0394E2000 of each pair of patches</h2>\n";
    // The words "Before conversion" are added only when figures after conversion follow, as the
    // label would otherwise promise a second part.
    html += "<p class=\"summary before\">" + std::string(c.after ? "Before conversion: " : "") +
            StatisticsWords(c.before) + ".</p>\n" + Histogram(c, c.before, false);
    if (c.after) {
        html += "<p class=\"summary after\">After conversion: " + StatisticsWords(*c.after) + ".</p>\n" +
                Histogram(c, *c.after, true);
    }
    html += "</section>\n<section class=\"worst-patches\">\n<h2>The patches that differ most</h2>\n" + WorstTable(c) +
            "</section>\n";
    html += "<section class=\"ab\">\n<h2>Where the colours differ</h2>\n" + Scatter(c) + "</section>\n";
    sink.Write(html + "</body>\n</html>\n");
}

}  // namespace tarvik_convert
