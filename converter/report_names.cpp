/*
 * Picks the kind of report from the suffix of its file name and words the refusal for other names.
 * Both functions get the suffix from LowerSuffix, so the refusal shows the same lower-case text
 * that failed the comparison.
 */
#include "report_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tarvik_convert {
namespace {

constexpr const char *kCsvSuffix = ".csv";
constexpr const char *kHtmlSuffix = ".html";

// Gives the last extension alone, with its dot: "Run.HTML" gives ".html", "r.csv.gz" gives ".gz",
// and "report" or a bare ".csv" gives an empty string.
std::string LowerSuffix(const std::string &path) {
    // Through UTF-8, which a path on Windows would otherwise read in the code page.
    const std::u8string dotted = std::filesystem::path(std::u8string(path.begin(), path.end())).extension().u8string();
    std::string suffix(dotted.begin(), dotted.end());
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix;
}

}  // namespace

std::optional<ReportKind> ReportKindOf(const std::string &path) {
    const std::string suffix = LowerSuffix(path);
    if (suffix == kHtmlSuffix) return ReportKind::kHtml;
    if (suffix == kCsvSuffix) return ReportKind::kCsv;
    return std::nullopt;
}

std::string ReportNameRefusal(const std::string &given, const std::string &path) {
    const std::string suffix = LowerSuffix(path);
    return given + ": a report is FILE" + kCsvSuffix + " or FILE" + kHtmlSuffix + ", not " +
           (suffix.empty() ? "a name without either" : suffix);
}

}  // namespace tarvik_convert
