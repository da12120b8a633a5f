#include "formats.h"

#include <string_view>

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

}  // namespace

OpenedFormat OpenFormat(InputFormat format, LineReader &reader, OutputBuffer &out) {
    // The byte order mark goes out as it came, before anything else; no format sees it.
    out.Append(reader.TakeByteOrderMark());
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
