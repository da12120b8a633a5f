#include "formats.h"

#include <string>
#include <string_view>

#include "errors.h"

#include "cgats_format.h"
#include "csv_format.h"
#include "long_table_format.h"
#include "reference_format.h"
#include "wavelength_rows_format.h"

namespace tarvik_convert {
namespace {

struct FormatEntry {
    InputFormat format;
    // Whether the start of a file is in this format; null: only when named.
    bool (*looks)(std::string_view start);
    std::unique_ptr<FormatReader> (*open)(LineReader &reader, OutputBuffer &out);
};

bool AnyText(std::string_view) { return true; }

// Detection takes the first that matches, so CSV, which any text may be, is last.
constexpr FormatEntry kFormats[] = {
    {InputFormat::kReference, LooksLikeReference, ReadReference},  // first: it starts as CGATS does
    {InputFormat::kCgats, LooksLikeCgats, ReadCgats},
    {InputFormat::kTsv, nullptr,
     [](LineReader &reader, OutputBuffer &out) { return ReadCsv(reader, out, '\t'); }},
    // Before a wavelength a row: a long table headed by its wavelength
    // column, one patch's rows first, has ascending wavelengths down it too.
    {InputFormat::kLong, LooksLikeLongTable, ReadLongTable},
    {InputFormat::kWavelengths, LooksLikeWavelengthRows, ReadWavelengthRows},
    {InputFormat::kCsv, AnyText,
     [](LineReader &reader, OutputBuffer &out) { return ReadCsv(reader, out, 0); }},
};

// The first block of the input decides, so nothing needs reading twice.
constexpr std::size_t kDetectionWindow = std::size_t{1} << 20;

// Lines that end with a carriage return alone (old Mac programs) read as
// one line, whose cells run into each other: say so rather than what that
// line seems to hold. A quoted value may hold one, a first line seldom.
void RefuseLoneCarriageReturns(LineReader &reader) {
    std::string_view start;
    try {
        start = reader.Peek(kDetectionWindow);
    } catch (const DataError &) {
        return;  // a binary byte: refused when detection reads it
    }
    const std::string_view first = start.substr(0, start.find('\n'));
    const std::size_t cr = first.find('\r');
    if (cr == std::string_view::npos || cr + 1 == first.size()) return;
    throw DataError(ErrorPlace{reader.Name(), 1},
                    "a carriage return alone at byte " + std::to_string(cr + 1) +
                        " with text after it: the lines end with CR, as old Mac programs end them; "
                        "the converter reads lines that end with LF or CR LF");
}

}  // namespace

OpenedFormat OpenFormat(InputFormat format, LineReader &reader, OutputBuffer &out) {
    // The byte order mark goes out as it came, before anything else; no format sees it.
    out.Append(reader.TakeByteOrderMark());
    RefuseLoneCarriageReturns(reader);
    const FormatEntry *chosen = nullptr;
    for (const FormatEntry &entry : kFormats) {
        if (format == InputFormat::kDetect ? entry.looks != nullptr &&
                                                 entry.looks(reader.Peek(kDetectionWindow))
                                           : entry.format == format) {
            chosen = &entry;
            break;
        }
    }
    return {chosen->format, chosen->open(reader, out)};
}

}  // namespace tarvik_convert
