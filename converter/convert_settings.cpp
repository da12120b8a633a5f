/*
 * Appends warnings and summaries to a conversion's outcome, keeping the first kOutcomeLines of
 * each list and counting the rest.
 */
#include "convert_settings.h"

#include <utility>

namespace tarvik_convert {
namespace {

void AddLine(std::vector<std::string> &lines, std::uint64_t &leftOut, std::string line) {
    if (lines.size() < kOutcomeLines) {
        lines.push_back(std::move(line));
    } else {
        // With 1000 lines kept, the 1003rd brings this count to 3 and its text is dropped.
        ++leftOut;
    }
}

}  // namespace

void AddWarning(ConvertOutcome &outcome, std::string warning) {
    AddLine(outcome.warnings, outcome.warningsLeftOut, std::move(warning));
}

void AddSummary(ConvertOutcome &outcome, std::string summary) {
    AddLine(outcome.summaries, outcome.summariesLeftOut, std::move(summary));
}

}  // namespace tarvik_convert
