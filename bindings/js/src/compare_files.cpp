// The JavaScript package's comparison entry: tarvik-compare's core on two
// files' bytes held in WebAssembly memory. The options arrive by their
// bindings' names in the compare option table (compare_options.h) and are
// read by its own parsers, as the program reads them.
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "compare_files.h"
#include "compare_options.h"
#include "compare_report_html.h"
#include "conversion.h"
#include "conversion_differences.h"
#include "errors.h"
#include "named_values.h"
#include "request_json.h"
#include "sha256.h"

namespace {

using namespace tarvik_convert;
using tarvik_js::Json;
using tarvik_js::JsonList;
using tarvik_js::JsonNumber;
using tarvik_js::OptionError;

CompareOptions Options(const tarvik_js::Request &request) {
    CompareRequest compare;
    for (const CompareOptionSpec &spec : kCompareOptionTable) {
        if (spec.hostName.empty()) continue;
        const auto found = request.find(spec.hostName);
        if (found == request.end()) continue;
        if (!ApplyCompareOption(spec.id, found->second, compare)) {
            throw OptionError(CompareOptionRefused(spec.hostName, spec.id, found->second));
        }
    }
    try {
        CheckCompareRequest(compare, "convert \"A\" or \"B\"", "convert", "from", "to");
    } catch (const UsageError &error) {
        throw OptionError(error.what());
    }
    return compare.compare;
}

std::string StatisticsJson(const AgreementStatistics &s) {
    return "{\"patches\":" + std::to_string(s.patches) + ",\"mean\":" + JsonNumber(s.mean) +
           ",\"median\":" + JsonNumber(s.median) + ",\"p95\":" + JsonNumber(s.p95) + ",\"max\":" + JsonNumber(s.max) +
           ",\"exceeding\":" + std::to_string(s.exceeding) + "}";
}

}  // namespace

struct TarvikJsCompareResult {
    // 0 compared, 1 the files' fault, 2 internal error, 3 a bad option, 4 `from` needed
    std::int32_t status = 2;
    std::string texts[5];  // the CSV report, the rest as JSON, the error message, the HTML report,
                           // the error message in the page's words
    std::vector<double> numbers;  // ΔE76, ΔE2000, spectral RMS and maximum before, then after: eight a patch
    std::vector<std::int32_t> rows;  // data rows in A and B: two a patch
    std::vector<std::uint32_t> histograms;  // ΔE2000 binned as the converter's report bins it, before then after
};

namespace {

// ConversionDifferences' bins: bin b holds ((b - 1) step, b step], the last
// everything above the top (and NaN, which a comparison refuses).
std::vector<std::uint32_t> Histogram(const Comparison &c, bool after) {
    std::vector<std::uint32_t> bins(
        static_cast<std::size_t>(ConversionDifferences::kHistogramTop / ConversionDifferences::kHistogramStep) + 1);
    const double top = static_cast<double>(bins.size() - 1);
    for (const PatchComparison &p : c.patches) {
        const double value = after ? p.after->de2000 : p.before.de2000;
        const double bin = value >= 0 ? std::min(std::ceil(value / ConversionDifferences::kHistogramStep), top) : top;
        ++bins[static_cast<std::size_t>(bin)];
    }
    return bins;
}

void Compare(TarvikJsCompareResult &result, std::string_view a, std::string_view b, const tarvik_js::Request &request) {
    const CompareOptions options = Options(request);
    MemorySource sourceA(a), sourceB(b);
    const std::string nameA = tarvik_js::Field(request, "nameA"), nameB = tarvik_js::Field(request, "nameB");
    const Comparison c = CompareFiles(sourceA, nameA, sourceB, nameB, options);
    result.texts[0] = ComparisonCsv(c);
    if (tarvik_js::Field(request, "html") == "1") {
        CompareReportFacts facts;
        for (const auto &[bytes, digest] : {std::pair{a, &facts.sha256A}, std::pair{b, &facts.sha256B}}) {
            Sha256 hash;
            hash.Update(bytes);
            *digest = hash.Hex();
        }
        facts.written = std::stoll(tarvik_js::Field(request, "written"));
        StringSink html;
        WriteComparisonHtml(c, facts, html);
        result.texts[3] = std::move(html.text);
    }
    std::vector<std::string> names;
    names.reserve(c.patches.size());
    for (const PatchComparison &p : c.patches) {
        names.push_back(p.patch);
        result.rows.push_back(static_cast<std::int32_t>(p.rowA));
        result.rows.push_back(static_cast<std::int32_t>(p.rowB));
        for (const PatchAgreement *agreement : {&p.before, p.after ? &*p.after : nullptr}) {
            if (agreement == nullptr) continue;
            result.numbers.insert(result.numbers.end(),
                                  {agreement->de76, agreement->de2000, agreement->rms, agreement->maxDifference});
        }
    }
    result.histograms = Histogram(c, false);
    if (c.after) {
        const std::vector<std::uint32_t> after = Histogram(c, true);
        result.histograms.insert(result.histograms.end(), after.begin(), after.end());
    }
    std::string json = "{\"nameA\":" + Json(c.nameA) + ",\"nameB\":" + Json(c.nameB) +
                       ",\"illuminant\":" + Json(IlluminantName(c.illuminant)) +
                       ",\"observer\":" + Json(ObserverName(c.observer)) + ",\"firstNm\":" + std::to_string(c.firstNm) +
                       ",\"lastNm\":" + std::to_string(c.lastNm) + ",\"tolerance\":" + JsonNumber(c.tolerance) +
                       ",\"agrees\":" + (c.Agrees() ? "true" : "false") + ",\"before\":" + StatisticsJson(c.before) +
                       ",\"after\":" + (c.after ? StatisticsJson(*c.after) : "null") + ",\"conversion\":";
    if (c.conversion) {
        json += "{\"file\":" + Json(*options.convert == 0 ? "A" : "B") + ",\"from\":" +
                std::to_string(c.conversion->from) + ",\"to\":" + std::to_string(c.conversion->to) +
                ",\"condition\":" + std::to_string(c.conversion->condition) + "}";
    } else {
        json += "null";
    }
    json += ",\"warnings\":" + JsonList(c.warnings) + ",\"summary\":" + Json(ComparisonSummary(c)) +
            ",\"names\":" + JsonList(names) + "}";
    result.texts[1] = std::move(json);
}

}  // namespace

extern "C" {

// Two files back to back at `bytes` (A's `sizeA` bytes, then B's), compared.
TarvikJsCompareResult *TarvikJsCompareFiles(const char *bytes, std::uint32_t sizeA, std::uint32_t sizeB,
                                            const char *fields, std::uint32_t fieldsSize) {
    auto *result = new (std::nothrow) TarvikJsCompareResult;
    if (result == nullptr) return nullptr;
    tarvik_js::RunEntry(*result, "the files do not fit the WebAssembly memory", [&] {
        Compare(*result, {bytes, sizeA}, {bytes + sizeA, sizeB}, tarvik_js::ParseRequest({fields, fieldsSize}));
    });
    return result;
}

// The option table's bindings' names, program's names, --help words, the
// page's captions and the values each takes, for src/api.js and the page:
// [{name, option, value, help, caption, choices}].
const char *TarvikJsCompareOptions() {
    static const std::string json = [] {
        std::string out = "[";
        for (const CompareOptionSpec &spec : kCompareOptionTable) {
            if (spec.hostName.empty()) continue;
            std::vector<std::string> choices(spec.choices.begin(), spec.choices.end());
            if (out.size() > 1) out += ",";
            out += "{\"name\":" + Json(spec.hostName) + ",\"option\":" + Json("--" + std::string(spec.longName)) +
                   ",\"value\":" + Json(spec.value) + ",\"help\":" + Json(spec.help) +
                   ",\"caption\":" + Json(spec.caption) + ",\"choices\":" + JsonList(choices) + "}";
        }
        return out + "]";
    }();
    return json.c_str();
}

std::int32_t TarvikJsCompareStatus(const TarvikJsCompareResult *result) { return result->status; }

// `which`: 0 the CSV report, 1 the JSON, 2 the error message, 3 the HTML report, 4 the error
// message as the page words it.
const char *TarvikJsCompareText(const TarvikJsCompareResult *result, std::int32_t which) {
    return result->texts[which].data();
}

std::uint32_t TarvikJsCompareTextSize(const TarvikJsCompareResult *result, std::int32_t which) {
    return static_cast<std::uint32_t>(result->texts[which].size());
}

// `which`: 0 the data rows (int32, two a patch), 1 the numbers (double,
// four a patch, eight once converted), 2 the histograms (uint32); and how
// many items each holds.
const void *TarvikJsComparePatches(const TarvikJsCompareResult *result, std::int32_t which) {
    switch (which) {
        case 0: return result->rows.data();
        case 1: return result->numbers.data();
        default: return result->histograms.data();
    }
}

std::uint32_t TarvikJsComparePatchItems(const TarvikJsCompareResult *result, std::int32_t which) {
    switch (which) {
        case 0: return static_cast<std::uint32_t>(result->rows.size());
        case 1: return static_cast<std::uint32_t>(result->numbers.size());
        default: return static_cast<std::uint32_t>(result->histograms.size());
    }
}

void TarvikJsFreeCompareResult(TarvikJsCompareResult *result) { delete result; }

}  // extern "C"
