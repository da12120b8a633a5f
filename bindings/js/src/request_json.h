// What the module's entries share: the request JavaScript sends (NUL-
// separated key and value pairs, checked by src/api.js) and the JSON they
// answer in, its strings of bytes that JavaScript decodes as UTF-8.
#pragma once

#include <cmath>
#include <exception>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "sample_text.h"

namespace tarvik_js {

using Request = std::map<std::string, std::string, std::less<>>;

// A value the caller chose that names nothing here: src/api.js throws a RangeError.
struct OptionError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Runs an entry's `work` into `result`, whose status src/api.js reads: 0
// done, 1 the input's fault, 2 an internal error, 3 a bad option, 4 `from`
// needed; texts[2] holds the message in JavaScript's words, texts[4] in the
// page's. `tooLarge`: the words for memory running out.
template <typename Result, typename Work>
void RunEntry(Result &result, const char *tooLarge, Work &&work) {
    using tarvik_convert::Host;
    try {
        work();
        result.status = 0;
    } catch (const tarvik_convert::DataError &error) {
        result.status = 1;
        result.texts[2] = error.Words(Host::kJavaScript);
        result.texts[4] = error.Words(Host::kPage);
    } catch (const OptionError &error) {
        result.status = 3;
        result.texts[2] = error.what();
    } catch (const tarvik_convert::StandardNeeded &error) {
        result.status = 4;
        result.texts[2] = error.Words(Host::kJavaScript);
        result.texts[4] = error.Words(Host::kPage);
    } catch (const std::bad_alloc &) {
        result.status = 2;
        result.texts[2] = tooLarge;
    } catch (const std::exception &error) {
        result.status = 2;
        result.texts[2] = error.what();
    }
}

inline Request ParseRequest(std::string_view fields) {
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

inline std::string Field(const Request &request, std::string_view key) {
    const auto found = request.find(key);
    return found == request.end() ? std::string() : found->second;
}

inline std::string Json(std::string_view text) {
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

inline std::string JsonList(const std::vector<std::string> &items) {
    std::string json = "[";
    for (std::size_t i = 0; i < items.size(); ++i) json += (i ? "," : "") + Json(items[i]);
    return json + "]";
}

// Shortest round-trip text; JSON has no NaN or infinity.
inline std::string JsonNumber(double value) {
    return std::isfinite(value) ? tarvik_convert::FormatSample(value) : "null";
}

}  // namespace tarvik_js
