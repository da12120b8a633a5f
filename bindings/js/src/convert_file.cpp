// The JavaScript package's file entry: runs the converter core on a file's
// bytes held in WebAssembly memory and keeps what came of it (the converted
// bytes, a JSON report, one patch's curves, or the error the command line
// would print) in a result that JavaScript reads and then frees.
//
// The request arrives as NUL-separated key and value pairs, checked by
// src/api.js already: name, the codes from (absent: the file's record names
// it), to and condition, and the file
// options of the option table (option_table.h) under their file names;
// illuminant and observer are checked here, as the command line checks them.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert_stream.h"
#include "errors.h"
#include "file_options.h"
#include "histogram_svg.h"
#include "option_words.h"
#include "patch_records.h"
#include "patch_views.h"
#include "report_facts.h"
#include "report_html.h"
#include "request_json.h"
#include "sha256.h"
#include "sample_text.h"
#include "swatch_colour.h"

namespace {

using namespace tarvik_convert;

using tarvik_js::Field;
using tarvik_js::Json;
using tarvik_js::JsonList;
using tarvik_js::JsonNumber;
using tarvik_js::OptionError;
using tarvik_js::ParseRequest;
using tarvik_js::Request;

std::int32_t Code(const Request &request, std::string_view key) {
    const std::string text = Field(request, key);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument("request field " + std::string(key) + " is no 32-bit code");
    }
    return value;
}

ConvertSettings Settings(const Request &request) {
    ConvertSettings settings;
    settings.fromSetting.fromRecord = request.find("from") == request.end();
    settings.conversion = {settings.fromSetting.fromRecord ? 0 : Code(request, "from"), Code(request, "to"),
                           Code(request, "condition")};
    settings.threads = 1;  // no threads in this module
    settings.wantPatch = true;
    for (const OptionSpec &spec : kOptionTable) {
        if (spec.fileOption.empty()) continue;
        const auto found = request.find(spec.fileOption);
        // An empty value leaves the default, as an absent one does; but for
        // the patch, which may be named "".
        if (found == request.end() || (found->second.empty() && spec.id != OptionId::kPatch)) continue;
        if (ApplyFileOption(spec.id, found->second, settings) == FileOptionResult::kRefused) {
            throw OptionError(RefusedValue(spec.fileOption, spec.id, found->second));
        }
    }
    return settings;
}

}  // namespace

// Every patch of the file for the page's table and histogram, in columns:
// the module runs on one thread, so in the order of the rows.
class PageRecords final : public PatchRecords {
public:
    std::size_t BeginTable(const TableConditions &table) override {
        tables_.push_back({table, {}, {}, {}});
        colours_.emplace_back(table.white);
        viewing.BeginTable(table);
        return tables_.size() - 1;
    }
    void Patch(std::size_t table, const PatchDifference &d) override {
        names.push_back(d.patch);
        rows.push_back(d.row);
        rows.push_back(static_cast<std::int32_t>(table));
        for (const double value : {d.de76, d.de2000, d.before.X, d.before.Y, d.before.Z, d.after.X, d.after.Y,
                                   d.after.Z}) {
            numbers.push_back(value);
        }
        for (const cmsCIEXYZ &xyz : {d.before, d.after}) {
            const Swatch swatch = colours_.at(table).Of(xyz);
            swatches.insert(swatches.end(), {swatch.red, swatch.green, swatch.blue,
                                             static_cast<std::uint8_t>((swatch.clipped ? 1 : 0) | (swatch.known ? 0 : 2))});
        }
    }
    void Totals(std::size_t number, const ConversionDifferences &totals) override {
        Table &table = tables_.at(number);
        table.histogram = totals.Histogram();
        table.summary = totals.Summary();
        table.summaryText = table.conditions.where + ": " + totals.SummaryText();
    }

    // The tables as JSON; their histograms go to `histograms`, back to back.
    std::string TablesJson(std::vector<std::uint32_t> &histograms) const;

    std::vector<std::string> names;
    std::vector<std::int32_t> rows;      // data row, table: two a patch
    std::vector<double> numbers;         // ΔE76, ΔE2000, XYZ before, XYZ after: eight a patch
    std::vector<std::uint8_t> swatches;  // sRGB and flags (1 clipped, 2 no colour) before, after: eight a patch
    ViewingSeen viewing;                 // for the report's facts

private:
    struct Table {
        TableConditions conditions;
        std::vector<unsigned> histogram;
        DifferenceSummary summary;
        std::string summaryText;
    };
    std::vector<Table> tables_;
    std::vector<SwatchColours> colours_;
};

struct TarvikJsFileResult {
    // 0 converted, 1 the file's fault, 2 internal error, 3 a bad option, 4 `from` needed
    std::int32_t status = 2;
    std::string texts[5];     // the output, the report (JSON), the error message, the patches' names (JSON),
                              // the error message in the page's words
    std::vector<double> curves;  // the patch's wavelengths, before and after, back to back
    PageRecords records;
    std::vector<std::uint32_t> histograms;
};

std::string PageRecords::TablesJson(std::vector<std::uint32_t> &histograms) const {
    std::string json = "[";
    for (const Table &table : tables_) {
        const TableConditions &c = table.conditions;
        const DifferenceSummary &s = table.summary;
        if (json.size() > 1) json += ",";
        // The first table's place is the file's name, as in the HTML report.
        json += "{\"where\":" + Json(c.where) + ",\"place\":" +
                Json(TablePlace(c, tables_.front().conditions.where)) + ",\"illuminant\":" + Json(IlluminantName(c.illuminant)) +
                ",\"observer\":" + Json(ObserverName(c.observer)) + ",\"white\":[" + JsonNumber(c.white.X) + "," +
                JsonNumber(c.white.Y) + "," + JsonNumber(c.white.Z) + "],\"patches\":" + std::to_string(s.patches) +
                ",\"mean\":" + JsonNumber(s.mean) + ",\"p95\":" + JsonNumber(s.p95) + ",\"max\":" + JsonNumber(s.max) +
                ",\"summary\":" + Json(table.summaryText) + ",\"bins\":" + std::to_string(table.histogram.size()) +
                "}";
        histograms.insert(histograms.end(), table.histogram.begin(), table.histogram.end());
    }
    return json + "]";
}

namespace {

void Convert(TarvikJsFileResult &result, std::string_view bytes, const Request &request) {
    ConvertSettings settings = Settings(request);
    StringSink differences;  // what --report writes
    settings.report = &differences;
    settings.records = &result.records;
    // Straight from the caller's buffer: ConvertBuffer would copy the file first.
    MemorySource source(bytes);
    StringSink output;
    const ConvertOutcome outcome = ConvertStream(source, output, settings, Field(request, "name"));
    // The report's facts as the program writes them, but for the output's
    // name: the bytes go back to the caller, into no file this side names.
    Sha256 inputHash, outputHash;
    inputHash.Update(bytes);
    outputHash.Update(output.text);
    long long written = 0;
    const std::string when = Field(request, "written");
    std::from_chars(when.data(), when.data() + when.size(), written);
    const ReportFacts facts{Field(request, "name"), "", inputHash.Hex(), outputHash.Hex(), written};
    differences.text.insert(0, CsvReportHeader(ReportFactFields(facts, outcome.conversion,
                                                                result.records.viewing.Viewing())));
    result.texts[0] = std::move(output.text);

    std::string report = "{\"from\":" + std::to_string(outcome.conversion.from) +
                         ",\"cgats\":" + std::string(outcome.format == InputFormat::kCgats ? "true" : "false") +
                         ",\"format\":\"" + FormatName(outcome.format) + "\"" +
                         ",\"rows\":" + std::to_string(outcome.rows) +
                         ",\"warnings\":" + JsonList(InWords(outcome.warnings, Host::kJavaScript)) +
                         ",\"pageWarnings\":" + JsonList(InWords(outcome.warnings, Host::kPage)) +
                         ",\"summaries\":" + JsonList(outcome.summaries) +
                         ",\"differences\":" + Json(differences.text);
    if (outcome.patch) {
        const PatchCurves &patch = *outcome.patch;
        const std::string title = PatchTitle(patch, outcome.conversion);
        report += ",\"patch\":{\"id\":" + Json(patch.id) + ",\"row\":" + std::to_string(patch.row) +
                  ",\"line\":" + std::to_string(patch.line) + ",\"title\":" + Json(title) +
                  ",\"deltaE2000\":" + (patch.deltaE2000 && std::isfinite(*patch.deltaE2000) ? FormatSample(*patch.deltaE2000) : "null") +
                  ",\"plot\":" + Json(PlotPatchSvg(patch, title)) + "}";
        result.curves.assign(patch.wavelengths.begin(), patch.wavelengths.end());
        result.curves.insert(result.curves.end(), patch.before.begin(), patch.before.end());
        result.curves.insert(result.curves.end(), patch.after.begin(), patch.after.end());
    }
    result.texts[1] = report + ",\"tables\":" + result.records.TablesJson(result.histograms) + "}";
    result.texts[3] = JsonList(result.records.names);
}

}  // namespace

extern "C" {

TarvikJsFileResult *TarvikJsConvertFile(const char *bytes, std::uint32_t size, const char *fields,
                                        std::uint32_t fieldsSize) {
    auto *result = new (std::nothrow) TarvikJsFileResult;
    if (result == nullptr) return nullptr;
    tarvik_js::RunEntry(*result, "the file does not fit the WebAssembly memory",
                        [&] { Convert(*result, {bytes, size}, ParseRequest({fields, fieldsSize})); });
    return result;
}

std::int32_t TarvikJsFileStatus(const TarvikJsFileResult *result) { return result->status; }

// `which`: 0 the output, 1 the report, 2 the error message, 3 the patches' names, 4 the
// error message as the page words it.
const char *TarvikJsFileText(const TarvikJsFileResult *result, std::int32_t which) {
    return result->texts[which].data();
}

std::uint32_t TarvikJsFileTextSize(const TarvikJsFileResult *result, std::int32_t which) {
    return static_cast<std::uint32_t>(result->texts[which].size());
}

const double *TarvikJsFileCurves(const TarvikJsFileResult *result) { return result->curves.data(); }

std::uint32_t TarvikJsFileCurveValues(const TarvikJsFileResult *result) {
    return static_cast<std::uint32_t>(result->curves.size());
}

// Every patch: `which` 0 the data rows and tables (int32, two a patch),
// 1 the numbers (double, eight a patch), 2 the swatches (bytes, eight a
// patch), 3 the tables' histograms (uint32, back to back); and how many
// items each holds.
const void *TarvikJsFilePatches(const TarvikJsFileResult *result, std::int32_t which) {
    const PageRecords &r = result->records;
    switch (which) {
        case 0: return r.rows.data();
        case 1: return r.numbers.data();
        case 2: return r.swatches.data();
        default: return result->histograms.data();
    }
}

std::uint32_t TarvikJsFilePatchItems(const TarvikJsFileResult *result, std::int32_t which) {
    const PageRecords &r = result->records;
    switch (which) {
        case 0: return static_cast<std::uint32_t>(r.rows.size());
        case 1: return static_cast<std::uint32_t>(r.numbers.size());
        case 2: return static_cast<std::uint32_t>(r.swatches.size());
        default: return static_cast<std::uint32_t>(result->histograms.size());
    }
}

// The histogram of a table (ConversionDifferences::Histogram()'s bins) as
// the HTML report draws it, for the page: in a result whose text 0 is the SVG.
TarvikJsFileResult *TarvikJsHistogramSvg(const std::uint32_t *bins, std::uint32_t count, double patches,
                                         double mean, double p95, double max, double threshold, const char *where,
                                         std::uint32_t whereSize) {
    auto *result = new (std::nothrow) TarvikJsFileResult;
    if (result == nullptr) return nullptr;
    try {
        const std::vector<unsigned> histogram(bins, bins + count);
        const DifferenceSummary summary{static_cast<long>(patches), mean, p95, max};
        result->texts[0] = HistogramSvg(
            {histogram, summary, threshold, HistogramTitle(summary.patches, std::string(where, whereSize))});
        result->status = 0;
    } catch (const std::exception &error) {
        result->texts[2] = error.what();
    }
    return result;
}

void TarvikJsFreeFileResult(TarvikJsFileResult *result) { delete result; }

}  // extern "C"
