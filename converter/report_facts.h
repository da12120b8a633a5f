// The facts a --report CSV carries of its run, in one more cell at the end
// of its header with no cell below it, as a converted CSV carries its
// record: spreadsheets and pandas read the same table, plus one empty
// column named by the facts. A grammar of its own, written and parsed only
// here:
//
//   cell   = "TARVIK_REPORT" 1*( " " key "=" value )
//   key    = 1*( LOWER / DIGIT / "_" )
//   value  = *( byte / "%" HEX HEX )   HEX upper-case
//
// where a byte is any but blanks, controls, DEL, '%', '"', ',' and '\';
// those, and only those, are written %XX. So a name with blanks stays one
// value, and the cell never holds what a CSV reader would unquote: it
// reads the same in every reader, with no CSV quoting of its own.
// Fields, in this order: input, input_sha256, output, output_sha256,
// written (ISO 8601 UTC), tool, from, to, condition, viewing; a hash or an
// output the host cannot know is left out. The same facts the HTML
// report's header lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "colorimetry/patch_records.h"
#include "conversion.h"
#include "report_html.h"

namespace tarvik_convert {

inline constexpr const char *kReportKeyword = "TARVIK_REPORT";

using FactFields = std::vector<std::pair<std::string, std::string>>;

// The run's facts as fields. `viewing`: each illuminant/observer the
// tables' colours were computed under ("D50/2"), once.
FactFields ReportFactFields(const ReportFacts &facts, const Conversion &conversion,
                            const std::vector<std::string> &viewing);

// "TARVIK_REPORT input=a.csv ...", and back; nothing when `cell` is not one.
std::string WriteReportFacts(const FactFields &fields);
std::optional<FactFields> ParseReportFacts(std::string_view cell);

// The report's header row, its facts in the last cell.
std::string CsvReportHeader(const FactFields &fields);

// What a run's tables were seen under, for a CSV report (that keeps no
// patches): BeginTable notes each viewing once.
class ViewingSeen final : public PatchRecords {
public:
    std::size_t BeginTable(const TableConditions &table) override;
    void Patch(std::size_t, const PatchDifference &) override {}
    void Totals(std::size_t, const ConversionDifferences &) override {}
    const std::vector<std::string> &Viewing() const { return viewing_; }

private:
    std::vector<std::string> viewing_;
    std::size_t tables_ = 0;
};

}  // namespace tarvik_convert
