/*
 * Gathers the colour differences of a run's tables and writes them as one HTML page. A table goes
 * through BeginTable, Patch for each patch and Totals; EndTable then folds it into the run's
 * figures, when the next table begins or Page is called. Full tables are held only up to
 * showTables_, while the run's histogram, sum, maximum and worst patches cover every table with
 * measured patches. Page writes the facts and verdict, the warnings, a section over all tables if
 * some have none of their own, and the shown tables in file order. BeginTable, Patch, Totals and
 * Page take lock_; the helpers they call rely on it being held.
 */
#include "report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "histogram_svg.h"
#include "named_values.h"
#include "option_words.h"
#include "patch_views.h"
#include "report_page.h"
#include "swatch_svg.h"
#include "xml_text.h"

namespace tarvik_convert {

std::string ViewingWords(const TableConditions &table) {
    return IlluminantName(table.illuminant) + " and the " + ObserverName(table.observer) + "\u00B0 observer";
}

std::string TablePlace(const TableConditions &table, const std::string &fileName) {
    // A place equal to the file's name tells the reader nothing new, so the viewing conditions
    // stand in for it.
    return table.where == fileName ? "under " + ViewingWords(table) : table.where;
}

// Whether table `a` shows a worse patch than `b`: the order of the tables shown.
bool TableWorse(long tableA, double maxA, long tableB, double maxB) {
    // Each table's maximum is passed as if it were a patch's difference, with row 0 for both, so
    // tables are ranked by the same rule as patches.
    return Worse(maxA, tableA, 0, maxB, tableB, 0);
}

HtmlReport::HtmlReport(const Conversion &conversion, std::string fileName, std::size_t worst,
                       std::size_t tables)
    : conversion_(conversion),
      fileName_(std::move(fileName)),
      keep_(worst),
      showTables_(tables),
      histogram_(ConversionDifferences::kHistogramBins),
      worst_(worst) {}

std::size_t HtmlReport::BeginTable(const TableConditions &table) {
    const std::lock_guard hold(lock_);
    // Closes the table before this one. It must run before open_ is filled again, or that table's
    // figures would be lost.
    EndTable();
    const std::string viewing = ViewingWords(table);
    if (std::find(viewing_.begin(), viewing_.end(), viewing) == viewing_.end()) viewing_.push_back(viewing);
    // Tables are numbered from 0 in the order they begin. The number is returned as the handle
    // that Patch and Totals must give back.
    open_.emplace(tables_++, table, keep_);
    return static_cast<std::size_t>(open_->number);
}

void HtmlReport::Patch(std::size_t table, const PatchDifference &patch) {
    const std::lock_guard hold(lock_);
    // Only the table begun last takes patches; a handle from an earlier one throws, rather than
    // crediting the patch to the wrong table and white point.
    if (!open_ || static_cast<std::size_t>(open_->number) != table) {
        throw std::logic_error("a patch of a table that is not being converted");
    }
    // Each patch is offered to two lists, the table's own and the run's. The run's list can't be
    // put together later from the tables, because those beyond showTables_ are dropped.
    open_->worst.Offer(patch, open_->conditions->white, open_->number);
    worst_.Offer(patch, open_->conditions->white, open_->number);
}

void HtmlReport::Totals(std::size_t number, const ConversionDifferences &totals) {
    const std::lock_guard hold(lock_);
    if (!open_ || static_cast<std::size_t>(open_->number) != number) {
        throw std::logic_error("the totals of a table that is not being converted");
    }
    open_->histogram = totals.Histogram();
    open_->summary = totals.Summary();
    open_->sum = totals.Sum();
    // The figures of the program's summary line, in words rather than its
    // shorthand; the file and the conditions stand in the section's heading.
    const std::string line = totals.SummaryText();
    // The figures start after the last "): " of the line, three characters on. If that mark is not
    // there, the whole line is used, so a change to the summary's wording lengthens the text but
    // loses nothing.
    const std::size_t figures = line.rfind("): ");
    open_->summaryText = "\u0394E2000 between the original and the converted spectra: " +
                         (figures == std::string::npos ? line : line.substr(figures + 3)) + ".";
}

void HtmlReport::EndTable() {
    if (!open_) return;
    // Moved out and reset before anything is added, so a table is counted once: a second call, as
    // from a second Page, finds nothing open and returns.
    Table table = std::move(*open_);
    open_.reset();
    const DifferenceSummary &s = table.summary;
    if (s.patches > 0) {
        // The first table with patches sets the maximum. A NaN from any table then stays, which
        // has to be spelled out because std::max(1.0, NAN) returns 1.0 and would hide it.
        max_ = patches_ == 0                           ? s.max
               : std::isnan(max_) || std::isnan(s.max) ? NAN
                                                       : std::max(max_, s.max);
        // Raised after max_ is set, since a count of 0 is what marks the first table there.
        patches_ += s.patches;
        sum_ += table.sum;
        for (std::size_t b = 0; b < table.histogram.size() && b < histogram_.size(); ++b) {
            histogram_[b] += table.histogram[b];
        }
    }
    // Only the tables of the worst patches of all are held, for their rows and plot.
    const auto kept = [this](long number) {
        return std::any_of(worst_.Kept().begin(), worst_.Kept().end(),
                           [number](const KeptPatch &p) { return p.table == number; });
    };
    // worst_ has already been offered this table's patches, so earlier tables may have lost their
    // last place in it. Their conditions are let go here, which bounds worstTables_ by the number
    // of worst patches.
    std::erase_if(worstTables_, [&](const auto &held) { return !kept(held.first); });
    // Reads the table's number and conditions before the table is moved into shown_ below.
    if (kept(table.number)) worstTables_.emplace_back(table.number, table.conditions);

    // Placed after the run's figures are updated: with no tables to show, the totals and worst
    // patches still count this one.
    if (showTables_ == 0) return;
    table.histogram.shrink_to_fit();
    const auto worse = [](const Table &a, const Table &b) {
        return TableWorse(a.number, a.summary.max, b.number, b.summary.max);
    };
    // shown_ is a heap ordered by `worse`, so its front is the mildest table held. With room for
    // two and maxima 3.0 and 1.0 held, a table of 2.0 beats the front and replaces the 1.0; one of
    // 0.5 is dropped without touching the heap.
    if (shown_.size() == showTables_) {
        if (!worse(table, shown_.front())) return;
        std::pop_heap(shown_.begin(), shown_.end(), worse);
        shown_.pop_back();
    }
    shown_.push_back(std::move(table));
    std::push_heap(shown_.begin(), shown_.end(), worse);
}

std::string HtmlReport::TableSection(const Table &table, double threshold) const {
    const TableConditions &c = *table.conditions;
    char white[96];
    std::snprintf(white, sizeof white, "%.6f %.6f %.6f", c.white.X, c.white.Y, c.white.Z);
    // The input is named in the header: a table is named here only when the
    // file has several.
    const std::string viewing = ViewingWords(c);
    std::string html = "<section data-white=\"" + std::string(white) + "\">\n<h2>" +
                       (c.where == fileName_ ? "Under " + viewing : XmlText(c.where) + " under " + viewing) +
                       "</h2>\n";
    // A table without patches keeps its heading and conditions, but ends here: it has no histogram
    // to draw and no worst patch to plot.
    if (table.summary.patches == 0) return html + "<p>No patch was measured.</p>\n</section>\n";
    html += "<p class=\"summary\">" + XmlText(table.summaryText) + "</p>\n";
    html += "<figure>\n" +
            HistogramSvg({table.histogram, table.summary, threshold,
                          HistogramTitle(table.summary.patches, TablePlace(c, fileName_))}) +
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
        // The XYZ before the conversion, then after it, six numbers in one attribute, so that a
        // script can read the row's colours without taking them from the swatches.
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
        // The plot is a complete SVG document; its XML declaration has no place inside an HTML
        // body, so it is removed before the figure is embedded.
        html += "<h3>The worst patch</h3>\n<figure class=\"plot\">\n" +
                WithoutXmlDeclaration(PlotPatchSvg(curves, PatchTitle(curves, conversion_))) + "</figure>\n";
    }
    return html + "</section>\n";
}

std::string HtmlReport::AllTablesSection(double threshold) const {
    // The run's summary is rebuilt from the merged bins, the count, the sum and the maximum,
    // because only the worst patches are held one by one.
    const DifferenceSummary all = ConversionDifferences::Summarize(histogram_, patches_, sum_, max_);
    const std::string where = "all " + std::to_string(tables_) + " tables";
    std::string html = "<section class=\"all-tables\">\n<h2>All " + std::to_string(tables_) + " tables together</h2>\n";
    char text[200];
    std::snprintf(text, sizeof text, "mean %.2f, 95th percentile %.2f, max %.2f over %ld patches", all.mean, all.p95,
                  all.max, all.patches);
    html += "<p class=\"summary\">" +
            XmlText("\u0394E2000 between the original and the converted spectra: " + std::string(text)) + ".</p>\n";
    html += "<p>The " + std::to_string(shown_.size()) +
            " tables whose worst patch moved furthest have a section of their own below, in the "
            "order of the file.</p>\n";
    if (all.patches == 0) return html + "<p>No patch was measured.</p>\n</section>\n";
    html += "<figure>\n" + HistogramSvg({histogram_, all, threshold, HistogramTitle(all.patches, where)}) +
            "</figure>\n";
    const std::vector<KeptPatch> worst = worst_.Worst();
    // Finds the conditions a worst patch was measured under. EndTable keeps worstTables_ in step
    // with worst_, and Page calls it before this section is written, so the throw marks a broken
    // invariant and not a kind of input.
    const auto conditions = [this](long number) -> const TableConditions & {
        for (const auto &[held, c] : worstTables_) {
            if (held == number) return *c;
        }
        throw std::logic_error("the table of a worst patch is not held");
    };
    html += "<table class=\"worst\">\n<caption>The " + std::to_string(worst.size()) +
            (worst.size() == 1 ? " patch" : " patches") +
            " of any table the conversion moved furthest; colours in sRGB (D65, adapted by Bradford), "
            "struck through where clipped to sRGB</caption>\n"
            "<thead><tr><th scope=\"col\">rank</th><th scope=\"col\">patch</th><th scope=\"col\">data row</th>"
            "<th scope=\"col\">\u0394E76</th><th scope=\"col\">\u0394E2000</th>"
            "<th scope=\"col\">before, after</th><th scope=\"col\">table</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < worst.size(); ++i) {
        const KeptPatch &p = worst[i];
        // The attribute counts tables from 1, while p.table counts from 0. Rows from different
        // tables can share a data row, so this row carries its table too.
        html += "<tr data-row=\"" + std::to_string(p.row) + "\" data-table=\"" + std::to_string(p.table + 1) +
                "\"><td>" + std::to_string(i + 1) + "</td><td>" + XmlText(p.patch) + "</td><td>" +
                std::to_string(p.row) + "</td><td>" + Figure(p.de76) + "</td><td>" + Figure(p.de2000) +
                "</td><td>" + SwatchPairSvg(PatchSwatches(p.colours)) + "</td><td>" +
                XmlText(conditions(p.table).where) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n";
    if (!worst.empty()) {
        const KeptPatch &p = worst.front();
        const TableConditions &c = conditions(p.table);
        PatchCurves curves{p.patch, p.row, 0, c.wavelengths, p.before, p.after, p.de2000, p.colours};
        html += "<h3>The worst patch of all, in " + XmlText(c.where) + "</h3>\n<figure class=\"plot\">\n" +
                WithoutXmlDeclaration(PlotPatchSvg(curves, PatchTitle(curves, conversion_))) + "</figure>\n";
    }
    return html + "</section>\n";
}

// The facts a reader hands on, then the first sentence: how many patches
// moved past the threshold, and the furthest.
std::string HtmlReport::Header(double threshold, const ReportFacts &facts) const {
    // The host may leave the input's name out of the facts; the name given to the constructor then
    // stands in.
    std::string html = "<dl class=\"facts\">\n<dt>input</dt>" +
                       FileFact(facts.input.empty() ? fileName_ : facts.input, facts.inputSha256) + "\n";
    if (!facts.output.empty()) html += "<dt>output</dt>" + FileFact(facts.output, facts.outputSha256) + "\n";
    html += "<dt>written</dt><dd class=\"date\">" + UtcTime(facts.written) + "</dd>\n";
    html += "<dt>tool</dt><dd class=\"tool\">tarvik-convert " TARVIK_CONVERT_VERSION "</dd>\n";
    html += "<dt>conversion</dt><dd class=\"conversion\">from standard " + std::to_string(conversion_.from) +
            " to standard " + std::to_string(conversion_.to) + ", condition " +
            std::to_string(conversion_.condition) + "</dd>\n";
    std::string viewing;
    for (const std::string &v : viewing_) viewing += (viewing.empty() ? "" : "; ") + v;
    html += "<dt>colours under</dt><dd class=\"viewing\">" + XmlText(viewing.empty() ? "none measured" : viewing) +
            "</dd>\n</dl>\n";
    const std::string limit = Difference(threshold);
    // With nothing measured there is no furthest patch to name, so the header ends with the list
    // of facts.
    if (patches_ == 0) return html;
    const long above = PatchesAbove(histogram_, threshold);
    // "None of the 24 patches" when nothing passes the threshold, "3 of the 24 patches" when some
    // do. A single patch keeps the number, "0 of the 1 patch".
    std::string sentence = (above == 0 && patches_ > 1 ? std::string("None") : std::to_string(above)) + " of the " +
                           std::to_string(patches_) + (patches_ == 1 ? " patch" : " patches") + " moved by more than " +
                           limit + " \u0394E2000";
    const std::vector<KeptPatch> worst = worst_.Worst();
    if (!worst.empty()) {
        const KeptPatch &p = worst.front();
        sentence += "; the largest move is " + Difference(p.de2000) + " \u0394E2000, patch " + p.patch + " (data row " +
                    std::to_string(p.row) + ")";
        // The table is named only when the run had several, as the data row alone would then not
        // tell which patch is meant.
        if (tables_ > 1) {
            for (const auto &[held, c] : worstTables_) {
                if (held == p.table) sentence += " in " + c->where;
            }
        }
    }
    // Patch and table names were joined in unescaped, so the sentence is escaped here, once and as
    // a whole. Escaping a part earlier would escape it twice.
    return html + "<p class=\"verdict\" data-above=\"" + std::to_string(above) + "\" data-patches=\"" +
           std::to_string(patches_) + "\">" + XmlText(sentence) + ".</p>\n";
}

std::string HtmlReport::Page(const std::vector<std::string> &warnings, double threshold,
                             const ReportFacts &facts) {
    const std::lock_guard hold(lock_);
    // The last table is still open, since no later BeginTable closed it. Everything below reads
    // the run's totals and shown_, so this has to come first.
    EndTable();
    std::string html = PageHead("Colour differences: " + fileName_) + "</head>\n<body>\n";
    html += "<h1>How far the conversion moved the colours</h1>\n" + Header(threshold, facts);
    html += "<p>\u0394E between the colours of the original and the converted spectra; the threshold marked is " +
            Difference(threshold) + ".</p>\n";
    // The summary lines head their tables; the warnings come first.
    if (!warnings.empty()) {
        html += "<pre class=\"warnings\">";
        for (const std::string &warning : warnings) html += "tarvik-convert: warning: " + XmlText(InWords(warning, Host::kProgram)) + "\n";
        html += "</pre>\n";
    }
    if (tables_ == 0) html += "<p>No colour difference was measured: equal standards copy the values.</p>\n";
    // Needed as soon as one table has no section of its own: 30 tables with 10 shown bring it, 10
    // of 10 do not. With showTables_ at 0 a single table brings it.
    if (static_cast<std::size_t>(tables_) > shown_.size()) html += AllTablesSection(threshold);
    // Pointers are sorted rather than shown_ itself: its heap order stays valid for tables that
    // may still follow, and no table is copied.
    std::vector<const Table *> shown;
    for (const Table &table : shown_) shown.push_back(&table);
    std::sort(shown.begin(), shown.end(), [](const Table *a, const Table *b) { return a->number < b->number; });
    for (const Table *table : shown) html += TableSection(*table, threshold);
    return html + "</body>\n</html>\n";
}

}  // namespace tarvik_convert
