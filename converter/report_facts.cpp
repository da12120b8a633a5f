/*
 * Turns the facts of a run into key and value fields, writes them as the last cell of a CSV
 * report's header, and parses such a cell back. ReportFactFields gathers the fields,
 * WriteReportFacts joins them and CsvReportHeader appends the result to the report's columns.
 * Writer and parser share Escaped, so the bytes one of them escapes are exactly those the other
 * demands as escapes; a change there changes both. ViewingSeen collects the viewing conditions
 * that ReportFactFields takes.
 */
#include "report_facts.h"

#include <algorithm>

#include "named_values.h"
#include "report_page.h"
#include "report_writer.h"

namespace tarvik_convert {
namespace {

// A byte a value holds as %XX: what would end the value or the cell.
bool Escaped(char c) {
    // Without the cast a signed char would make bytes from 0x80 up negative, and they would pass
    // for controls. As it is they stay unescaped, so a UTF-8 name is kept byte for byte.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f || c == '%' || c == '"' || c == ',' || c == '\\';
}

// "a b,c" becomes "a%20b%2Cc".
std::string Value(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : value) {
        if (!Escaped(c)) {
            text += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        text += '%';
        text += kHex[byte >> 4];
        text += kHex[byte & 0xf];
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The HTML header's time ("2026-01-01 00:00:00 UTC") in ISO 8601's one
// word, so that a value needs no escape: the same calendar for both.
std::string IsoTime(long long seconds) {
    std::string text = UtcTime(seconds);
    const std::string_view utc = " UTC";
    // Text that does not end in " UTC", or is too short to have a character at index 10 once that
    // is cut, is returned as it came. That length check keeps the write to text[10] in range.
    if (text.size() <= utc.size() + 10 || text.compare(text.size() - utc.size(), utc.size(), utc) != 0) return text;
    text.resize(text.size() - utc.size());
    text[10] = 'T';
    return text + 'Z';
}

bool KeyChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

FactFields ReportFactFields(const ReportFacts &facts, const Conversion &conversion,
                            const std::vector<std::string> &viewing) {
    FactFields fields{{"input", facts.input}};
    if (!facts.inputSha256.empty()) fields.emplace_back("input_sha256", facts.inputSha256);
    if (!facts.output.empty()) fields.emplace_back("output", facts.output);
    if (!facts.outputSha256.empty()) fields.emplace_back("output_sha256", facts.outputSha256);
    fields.emplace_back("written", IsoTime(facts.written));
    fields.emplace_back("tool", "tarvik-convert/" TARVIK_CONVERT_VERSION);
    fields.emplace_back("from", std::to_string(conversion.from));
    fields.emplace_back("to", std::to_string(conversion.to));
    fields.emplace_back("condition", std::to_string(conversion.condition));
    std::string seen;
    // Joined by ';', which needs no escape, as in "D50/2;D65/10".
    for (const std::string &v : viewing) seen += (seen.empty() ? "" : ";") + v;
    fields.emplace_back("viewing", seen.empty() ? "none" : seen);
    return fields;
}

std::string WriteReportFacts(const FactFields &fields) {
    std::string cell = kReportKeyword;
    for (const auto &[key, value] : fields) cell += ' ' + key + '=' + Value(value);
    return cell;
}

std::optional<FactFields> ParseReportFacts(std::string_view cell) {
    const std::string_view keyword = kReportKeyword;
    if (cell.substr(0, keyword.size()) != keyword) return std::nullopt;
    cell.remove_prefix(keyword.size());
    FactFields fields;
    // Each turn takes one blank, a key, '=' and a value up to the next blank. Two blanks in a row
    // or a blank at the end leave an empty key, which is refused; an empty value is accepted.
    while (!cell.empty()) {
        if (cell.front() != ' ') return std::nullopt;
        cell.remove_prefix(1);
        std::size_t k = 0;
        while (k < cell.size() && KeyChar(cell[k])) ++k;
        if (k == 0 || k == cell.size() || cell[k] != '=') return std::nullopt;
        std::string key(cell.substr(0, k)), value;
        cell.remove_prefix(k + 1);
        const std::string_view text = cell.substr(0, std::min(cell.find(' '), cell.size()));
        cell.remove_prefix(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                if (Escaped(text[i])) return std::nullopt;
                value += text[i];
                continue;
            }
            // Upper-case hex of a byte that needs it: one spelling for each value.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            const char byte = static_cast<char>(high * 16 + low);
            // An escape of a byte that could stand as itself is refused: %41 is 'A', so it fails,
            // while %20 passes.
            if (!Escaped(byte)) return std::nullopt;
            value += byte;
            i += 2;
        }
        fields.emplace_back(std::move(key), std::move(value));
    }
    if (fields.empty()) return std::nullopt;
    return fields;
}

std::string CsvReportHeader(const FactFields &fields) {
    std::string header = std::string(ReportWriter::kColumns) + ',';
    ReportWriter::AddField(WriteReportFacts(fields), header);
    return header + '\n';
}

std::size_t ViewingSeen::BeginTable(const TableConditions &table) {
    const std::string viewing = IlluminantName(table.illuminant) + "/" + ObserverName(table.observer);
    // Compared as text, so tables under the same illuminant and observer add one entry, in the
    // order first seen.
    if (std::find(viewing_.begin(), viewing_.end(), viewing) == viewing_.end()) viewing_.push_back(viewing);
    return tables_++;
}

}  // namespace tarvik_convert
