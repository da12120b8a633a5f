// --report FILE.html: one self-contained page (no scripts, nothing fetched)
// with each table's summary, its ΔE2000 histogram, the patches the
// conversion moved furthest with their colours, and the plot of the worst.
// Memory stays bounded: the worst patches in a heap and the histogram that
// the summary's percentile comes from.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "conversion.h"
#include "conversion_differences.h"
#include "patch_records.h"
#include "worst_patches.h"

namespace tarvik_convert {

class HtmlReport final : public PatchRecords {
public:
    HtmlReport(const Conversion &conversion, std::string fileName, std::size_t worst = 20);

    std::size_t BeginTable(const TableConditions &table) override;
    void Patch(std::size_t table, const PatchDifference &patch) override;
    void Totals(std::size_t table, const ConversionDifferences &totals) override;

    // The page, with the conversion's warnings; each table's summary line heads it.
    std::string Page(const std::vector<std::string> &warnings, double threshold = 1.0) const;

private:
    struct Table {
        TableConditions conditions;
        WorstPatches worst;
        std::vector<unsigned> histogram;
        DifferenceSummary summary;
        std::string summaryText;
    };
    std::string TableSection(const Table &table, double threshold) const;

    Conversion conversion_;
    std::string fileName_;
    std::size_t keep_;
    std::mutex lock_;  // Patch() comes from every converting thread
    std::vector<Table> tables_;
};

}  // namespace tarvik_convert
