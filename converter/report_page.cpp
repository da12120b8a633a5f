/*
 * Makes the small pieces of text that HTML report pages are put together from: the head with its
 * style, a file's entry in the facts list, a UTC time, and numbers in three forms. The functions
 * keep no state, so they can be called in any order. Names, hashes and titles pass through XmlText
 * before they enter the markup, while the head and style are constants added as they stand.
 */
#include "report_page.h"

#include <cstdio>
#include <chrono>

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

// The style is inline because the policy in kHead has no source for a style sheet file. The second
// column is aligned left in every table, so a table's text column has to stand there.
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
    "dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0.1rem 1rem; }\n"
    "dl.facts dt { font-weight: 600; } dl.facts dd { margin: 0; overflow-wrap: anywhere; }\n"
    ".hash { font-family: ui-monospace, monospace; font-size: 0.85em; }\n"
    "@media print {\n"
    "  @page { margin: 15mm; }\n"
    "  body { max-width: none; padding: 0; color: #000; }\n"
    "  th, td { border-color: #666; }\n"
    "  tr, figure, dl.facts { break-inside: avoid; page-break-inside: avoid; }\n"
    "  thead { display: table-header-group; }\n"
    "  h2, h3 { break-after: avoid; page-break-after: avoid; }\n"
    "  section { break-before: auto; }\n"
    "}\n"
    "</style>\n";

}  // namespace

std::string PageHead(const std::string &title) {
    return std::string(kHead) + "<title>" + XmlText(title) + "</title>\n" + kStyle;
}

// The civil calendar of <chrono>: gmtime_r is not in every C library.
std::string UtcTime(long long seconds) {
    using namespace std::chrono;
    // Years past 32767 are beyond year_month_day (and anyone's reports).
    if (seconds < 0 || seconds > 1000000000000LL) return "unknown";
    // The floor to days splits the count into a date and the time within that day: 86461 seconds
    // are day 1 and 61 seconds over, written "1970-01-02 00:01:01 UTC".
    const sys_seconds when{std::chrono::seconds{seconds}};
    const sys_days day = floor<days>(when);
    const year_month_day date{day};
    if (!date.ok()) return "unknown";
    const hh_mm_ss<std::chrono::seconds> time{when - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text;
}

// An empty hash leaves out the whole SHA-256 line, label included.
std::string FileFact(const std::string &name, const std::string &sha256) {
    std::string dd = "<dd><span class=\"name\">" + XmlText(name) + "</span>";
    if (!sha256.empty()) dd += "<br/>SHA-256 <span class=\"hash\">" + XmlText(sha256) + "</span>";
    return dd + "</dd>";
}

std::string Figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string Difference(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// %g drops trailing zeros and keeps six significant digits, so 2.0 gives "2" and 0.5 gives "0.5".
std::string LimitText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// An XML declaration may stand only at the very start of a document, so it has to go before the
// SVG is put inside a page. The erase runs through the first newline, so the declaration needs a
// line of its own.
std::string WithoutXmlDeclaration(std::string svg) {
    if (svg.rfind("<?xml", 0) == 0) svg.erase(0, svg.find('\n') + 1);
    return svg;
}

}  // namespace tarvik_convert
