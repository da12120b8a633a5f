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
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert_stream.h"
#include "errors.h"
#include "file_options.h"
#include "patch_views.h"
#include "sample_text.h"

namespace {

using namespace tarvik_convert;

using Request = std::map<std::string, std::string, std::less<>>;

// A value the caller chose that names nothing here: src/api.js throws a RangeError.
struct OptionError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

Request ParseRequest(std::string_view fields) {
    Request request;
    while (!fields.empty()) {
        const std::size_t keyEnd = fields.find('\0');
        const std::size_t valueEnd = fields.find('\0', keyEnd + 1);
        if (keyEnd == std::string_view::npos || valueEnd == std::string_view::npos) {
            throw std::invalid_argument("a request field without its value");
        }
        request.emplace(fields.substr(0, keyEnd), fields.substr(keyEnd + 1, valueEnd - keyEnd - 1));
        fields.remove_prefix(valueEnd + 1);
    }
    return request;
}

std::string Field(const Request &request, std::string_view key) {
    const auto found = request.find(key);
    return found == request.end() ? std::string() : found->second;
}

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
        if (!ApplyFileOption(spec.id, found->second, settings)) {
            throw OptionError(RefusedValue(spec.fileOption, spec.id, found->second));
        }
    }
    return settings;
}

// A JSON string of `text`'s bytes; JavaScript decodes them as UTF-8.
std::string Json(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            json += "\\u00";
            json += kHex[byte >> 4];
            json += kHex[byte & 15];
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string JsonList(const std::vector<std::string> &items) {
    std::string json = "[";
    for (std::size_t i = 0; i < items.size(); ++i) json += (i ? "," : "") + Json(items[i]);
    return json + "]";
}

}  // namespace

struct TarvikJsFileResult {
    // 0 converted, 1 the file's fault, 2 internal error, 3 a bad option, 4 `from` needed
    std::int32_t status = 2;
    std::string texts[3];     // the output, the report (JSON), the error message
    std::vector<double> curves;  // the patch's wavelengths, before and after, back to back
};

namespace {

void Convert(TarvikJsFileResult &result, std::string_view bytes, const Request &request) {
    ConvertSettings settings = Settings(request);
    StringSink differences;  // what --report writes
    settings.report = &differences;
    // Straight from the caller's buffer: ConvertBuffer would copy the file first.
    MemorySource source(bytes);
    StringSink output;
    const ConvertOutcome outcome = ConvertStream(source, output, settings, Field(request, "name"));
    result.texts[0] = std::move(output.text);

    std::string report = "{\"from\":" + std::to_string(outcome.conversion.from) +
                         ",\"cgats\":" + std::string(outcome.cgats ? "true" : "false") +
                         ",\"rows\":" + std::to_string(outcome.rows) +
                         ",\"warnings\":" + JsonList(outcome.warnings) +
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
    result.texts[1] = report + "}";
}

}  // namespace

extern "C" {

TarvikJsFileResult *TarvikJsConvertFile(const char *bytes, std::uint32_t size, const char *fields,
                                        std::uint32_t fieldsSize) {
    auto *result = new (std::nothrow) TarvikJsFileResult;
    if (result == nullptr) return nullptr;
    try {
        Convert(*result, {bytes, size}, ParseRequest({fields, fieldsSize}));
        result->status = 0;
    } catch (const DataError &error) {
        result->status = 1;
        result->texts[2] = error.what();
    } catch (const OptionError &error) {
        result->status = 3;
        result->texts[2] = error.what();
    } catch (const StandardNeeded &error) {
        result->status = 4;
        result->texts[2] = error.what();
    } catch (const std::bad_alloc &) {
        result->status = 2;
        result->texts[2] = "the file does not fit the WebAssembly memory";
    } catch (const std::exception &error) {
        result->status = 2;
        result->texts[2] = error.what();
    }
    return result;
}

std::int32_t TarvikJsFileStatus(const TarvikJsFileResult *result) { return result->status; }

// `which`: 0 the output, 1 the report, 2 the error message.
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

void TarvikJsFreeFileResult(TarvikJsFileResult *result) { delete result; }

}  // extern "C"
