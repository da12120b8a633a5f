// Which report a --report name asks for: FILE.csv the rows, FILE.html the
// page, by the suffix in any case. Every door that writes a report to a
// named file (tarvik-convert, tarvik-compare, the Python bindings) keeps
// this one rule, so that none writes CSV into a name that promises
// something else.
#pragma once

#include <optional>
#include <string>

namespace tarvik_convert {

enum class ReportKind { kCsv, kHtml };

// The report `path` names, or nothing when it ends in neither suffix.
std::optional<ReportKind> ReportKindOf(const std::string &path);

// Why `path` names no report, after `given`, the words that gave it
// ("--report r.pdf"): "...: a report is FILE.csv or FILE.html, not .pdf".
std::string ReportNameRefusal(const std::string &given, const std::string &path);

}  // namespace tarvik_convert
