#include "report_facts.h"

#include <algorithm>
#include <ctime>

#include "named_values.h"
#include "report_writer.h"

namespace tarvik_convert {
namespace {

bool Bare(std::string_view value) {
    return !value.empty() && std::none_of(value.begin(), value.end(), [](char c) {
        return c == ' ' || c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

std::string Value(std::string_view value) {
    if (Bare(value)) return std::string(value);
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::string IsoTime(long long seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[40] = "unknown";
    if (gmtime_r(&when, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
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
    while (!cell.empty()) {
        if (cell.front() != ' ') return std::nullopt;
        cell.remove_prefix(1);
        std::size_t k = 0;
        while (k < cell.size() && KeyChar(cell[k])) ++k;
        if (k == 0 || k == cell.size() || cell[k] != '=') return std::nullopt;
        std::string key(cell.substr(0, k)), value;
        cell.remove_prefix(k + 1);
        if (!cell.empty() && cell.front() == '"') {
            std::size_t i = 1;
            for (; i < cell.size() && cell[i] != '"'; ++i) {
                if (cell[i] == '\\') {
                    if (++i == cell.size() || (cell[i] != '"' && cell[i] != '\\')) return std::nullopt;
                }
                value += cell[i];
            }
            if (i == cell.size()) return std::nullopt;
            cell.remove_prefix(i + 1);
        } else {
            const std::size_t end = std::min(cell.find(' '), cell.size());
            value = std::string(cell.substr(0, end));
            if (!Bare(value)) return std::nullopt;
            cell.remove_prefix(end);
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
    if (std::find(viewing_.begin(), viewing_.end(), viewing) == viewing_.end()) viewing_.push_back(viewing);
    return tables_++;
}

}  // namespace tarvik_convert
