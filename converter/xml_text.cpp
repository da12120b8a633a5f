#include "xml_text.h"

#include <cstddef>

namespace tarvik_convert {
namespace {

// How many bytes at text[at] form one valid UTF-8 character that XML 1.0
// allows (tab, line breaks and printable characters), or 0; `subpart` is
// then the length of the longest start of one, replaced as a whole.
std::size_t XmlCharacterLength(std::string_view text, std::size_t at, std::size_t &subpart) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    subpart = 1;
    if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) return 0;
        const unsigned char c = byte(at + i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xbf)) return 0;
        subpart = i + 1;
    }
    // U+FFFE and U+FFFF are no XML characters either.
    if (lead == 0xef && byte(at + 1) == 0xbf && byte(at + 2) >= 0xbe) return 0;
    return length;
}

}  // namespace

std::string XmlText(std::string_view text) {
    std::string escaped;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t subpart = 0;
        const std::size_t length = XmlCharacterLength(text, at, subpart);
        if (length == 0) {
            escaped += "\xEF\xBF\xBD";
            at += subpart;
            continue;
        }
        switch (text[at]) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                escaped.append(text.substr(at, length));
        }
        at += length;
    }
    return escaped;
}

}  // namespace tarvik_convert
