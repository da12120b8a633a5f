// --report FILE.html: one self-contained page (no scripts, nothing fetched)
// with each table's summary, its ΔE2000 histogram, the patches the
// conversion moved furthest with their colours, and the plot of the worst.
// Memory and the page stay bounded whatever the number of tables: a file of
// more than `tables` tables gets all of them together first (the summary
// and histogram of every patch, the worst patches of any table and the plot
// of the worst), then a section for each of the `tables` tables whose worst
// patch moved furthest, in the file's order. A table is held only while it
// is converted, and after only if it is among those.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "conversion.h"
#include "conversion_differences.h"
#include "patch_records.h"
#include "worst_patches.h"

namespace tarvik_convert {

// What the page's header says of the files and the run, as the host knows
// it: the core reads no clock and no file of its own.
struct ReportFacts {
    std::string input, output;              // the names as given
    std::string inputSha256, outputSha256;  // lower-case hex; empty: not known
    long long written = 0;                  // seconds since 1970 UTC (SOURCE_DATE_EPOCH when set)
};

// "D50 and the 2° observer": the conditions a table's colours are seen under.
std::string ViewingWords(const TableConditions &table);

// Where a table's pictures say they are: under its conditions for the
// file's first table (the file is named in the page's header), by its
// own place for the others.
std::string TablePlace(const TableConditions &table, const std::string &fileName);

class HtmlReport final : public PatchRecords {
public:
    static constexpr std::size_t kShownTables = 20;
    HtmlReport(const Conversion &conversion, std::string fileName, std::size_t worst = 20,
               std::size_t tables = kShownTables);

    std::size_t BeginTable(const TableConditions &table) override;
    void Patch(std::size_t table, const PatchDifference &patch) override;
    void Totals(std::size_t table, const ConversionDifferences &totals) override;

    // The conversion as done (ConvertOutcome::conversion): a `from` left to
    // the file's record is known only once the file is read. Before Page.
    void Settle(const Conversion &done) { conversion_ = done; }

    // The page, with the conversion's warnings; each table's summary line heads it.
    std::string Page(const std::vector<std::string> &warnings, double threshold = 1.0,
                     const ReportFacts &facts = {});

    // The tables it holds in detail: the one converted and those shown.
    std::size_t TablesHeld() const { return shown_.size() + (open_ ? 1 : 0); }

private:
    struct Table {
        Table(long number, const TableConditions &conditions, std::size_t keep)
            : number(number), conditions(std::make_shared<const TableConditions>(conditions)), worst(keep) {}
        long number;  // of the file's measured tables, from 0
        std::shared_ptr<const TableConditions> conditions;
        WorstPatches worst;
        std::vector<unsigned> histogram;
        DifferenceSummary summary;
        double sum = 0;  // of its ΔE2000
        std::string summaryText;
    };
    // The open table ends: into the totals, and kept if it is among the worst.
    void EndTable();
    std::string TableSection(const Table &table, double threshold) const;
    std::string AllTablesSection(double threshold) const;
    std::string Header(double threshold, const ReportFacts &facts) const;

    Conversion conversion_;
    std::string fileName_;
    std::size_t keep_, showTables_;
    std::mutex lock_;  // Patch() comes from every converting thread
    std::optional<Table> open_;  // tables come one at a time
    std::vector<Table> shown_;   // a heap, the least bad on top
    long tables_ = 0;
    // All the tables together.
    std::vector<unsigned> histogram_;
    long patches_ = 0;
    double sum_ = 0, max_ = 0;
    WorstPatches worst_;
    std::vector<std::pair<long, std::shared_ptr<const TableConditions>>> worstTables_;  // of worst_'s patches
    std::vector<std::string> viewing_;  // each illuminant and observer of the tables, once
};

}  // namespace tarvik_convert
