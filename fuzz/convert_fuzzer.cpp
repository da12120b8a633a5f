// Fuzzes the converter's core: the CGATS, CSV/TSV, wavelength-row, long-table and
// reference-layout readers, the conversion and the writer, all in memory.
// The first byte picks the format, the range request and the conversion,
// the second the threads, the chunk size, --grid 10 and more formats; the
// rest is the file. Several threads on small chunks must give exactly what
// one thread gives: the same output, or the same error. For every file the
// core accepts:
//  - converting with equal codes gives back the input byte for byte, apart
//    from the conversion record (with --grid 10, apart from the bands it drops);
//  - the converted output reads back with the same fields and records, and
//    differs from the input only inside numbers;
//  - when LittleCMS's IT8 reader also loads a CGATS input, it sees the same
//    tables, fields and sets (unless it reads the file otherwise by design:
//    LittleCmsReadsOtherwise).
#include <lcms2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "convert_stream.h"
#include "errors.h"
#include "facts.h"
#include "file_options.h"
#include "named_values.h"
#include "text_case.h"

namespace {

using namespace tarvik_convert;

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "convert fuzzer: %s\n", what);
    std::abort();
}

// kDetect and every format --format names.
constexpr int kFormatChoices = [] {
    int last = 0;
    for (const InputFormatName &name : kInputFormatNames) last = std::max(last, static_cast<int>(name.format));
    return last + 1;
}();

ConvertSettings SettingsFrom(std::uint8_t choice, std::uint8_t more) {
    static constexpr Conversion kConversions[] = {
        {1, 2, 0}, {1, 0, 0}, {2, 1, 0}, {2, 0, 0}, {0, 1, 1}, {0, 2, 1}, {1, 2, 1}, {2, 1, 1}};
    ConvertSettings settings;
    settings.conversion = kConversions[choice & 7];
    // Bits 3-4 of the first byte and bit 6 of the second, so that seeds made
    // before there were more than four choices keep their format.
    // The file options as every host sets them: by their names.
    const auto format =
        static_cast<InputFormat>((((choice >> 3) & 3) | (((more >> 6) & 1) << 2)) % kFormatChoices);
    if (format != InputFormat::kDetect) ApplyFileOption(OptionId::kFormat, FormatName(format), settings);
    if ((choice & 0x20) != 0) ApplyFileOption(OptionId::kRange, "widest", settings);
    settings.wantPatch = (choice & 0x40) != 0;
    if ((choice & 0x80) != 0) ApplyFileOption(OptionId::kPatch, "2", settings);
    return settings;
}

struct Shape {
    std::uint64_t rows = 0;
    bool cgats = false;
    std::string output;
};

bool Convert(const std::string &input, const ConvertSettings &settings, Shape &shape,
             std::string *error = nullptr) {
    try {
        ConvertOutcome outcome;
        shape.output = ConvertBuffer(input, settings, "fuzz", &outcome);
        shape.rows = outcome.rows;
        shape.cgats = outcome.format == InputFormat::kCgats;
        if (settings.wantPatch && !outcome.patch) Fail("a wanted patch went missing");
        return true;
    } catch (const DataError &refused) {
        if (error != nullptr) *error = refused.what();
        return false;
    }
}

// A comma among them: a decimal comma's table writes a whole number's
// converted value with one ("1" becomes "0,9987").
bool IsNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == ',' || c == 'e' || c == 'E' || c == '+' || c == '-' ||
           c == '"' || c == '\'' || c == ' ' || c == '\t';
}

// Every run of number-like bytes (quotes and blanks around them included)
// as one '#': what is left is what a conversion must not touch.
std::string Masked(const std::string &text) {
    std::string masked;
    for (std::size_t i = 0; i < text.size();) {
        if (IsNumberByte(text[i])) {
            while (i < text.size() && IsNumberByte(text[i])) ++i;
            masked += '#';
        } else {
            masked += text[i++];
        }
    }
    return masked;
}

// The output without what the converter adds to record the conversion.
std::string WithoutRecord(std::string text, bool cgats) {
    if (cgats) {
        std::string kept;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(at, end - at);
            if (line.find(kRecordKeyword) == std::string::npos) kept += line;
            at = end;
        }
        return kept;
    }
    // CSV and a wavelength a row: the record is the header's last cell (the
    // converter writes no record in the rows, so a row's own cell that reads
    // like 1.0.0's record stays); in a reference file, a keyword line of its
    // own.
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        std::string ending;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            ending.insert(ending.begin(), line.back());
            line.pop_back();
        }
        std::size_t field = line.rfind(kRecordKeyword);
        if (field == 0) {
            if (ending.empty()) kept.resize(kept.size() - (kept.ends_with("\r\n") ? 2 : 1));
            at = end;
            continue;
        }
        if (field != std::string::npos) {
            std::size_t cut = line.rfind(',', field);
            for (char separator : {'\t', ';'}) {
                const std::size_t other = line.rfind(separator, field);
                if (other != std::string::npos && (cut == std::string::npos || other > cut)) cut = other;
            }
            // A blank separates the record only right before it (or its quote).
            const std::size_t quote = field > 0 && line[field - 1] == '"' ? field - 1 : field;
            if (quote > 0 && line[quote - 1] == ' ') cut = quote - 1;
            // Blanks that ended the line stay after the record column.
            const std::size_t last = line.find_last_not_of(" \t");
            const std::string tail = last == std::string::npos ? "" : line.substr(last + 1);
            if (cut != std::string::npos) line.resize(cut);
            line += tail;
        }
        kept += line + ending;
        at = end;
    }
    return kept;
}

// Whether LittleCMS reads the tables of `text` otherwise by design, so
// that the cross-read would compare different things:
//  - a line that holds a tab also holds a space between two values' bytes,
//    outside quotes: in tab-separated CGATS that space is part of a value
//    ("dark skin") for the converter, while LittleCMS splits at every blank
//    and sees more values;
//  - a byte above 127 (UTF-8 text): LittleCMS's lexer ends a symbol there,
//    and may stop reading with the tables it has so far.
bool LittleCmsReadsOtherwise(const std::string &text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        for (const char c : line) {
            if (static_cast<unsigned char>(c) > 127) return true;
        }
        if (line.find('\t') == std::string_view::npos) continue;
        char quote = 0;
        for (std::size_t i = 1; i + 1 < line.size(); ++i) {
            const char c = line[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == ' ' && line[i - 1] != ' ' && line[i - 1] != '\t') {
                std::size_t next = i;
                while (next < line.size() && line[next] == ' ') ++next;
                if (next < line.size() && line[next] != '\t' && line[next] != '\r' && line[next] != '#') {
                    return true;
                }
            }
        }
    }
    return false;
}

void CrossReadWithLittleCms(const std::string &input, const std::string &output,
                            std::uint64_t rows) {
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    cmsHANDLE theirs = cmsIT8LoadFromMem(context, input.data(), static_cast<cmsUInt32Number>(input.size()));
    if (theirs != nullptr) {
        cmsHANDLE again = cmsIT8LoadFromMem(context, output.data(),
                                            static_cast<cmsUInt32Number>(output.size()));
        if (again == nullptr) Fail("LittleCMS reads the input but not the converted output");
        if (cmsIT8TableCount(theirs) != cmsIT8TableCount(again)) Fail("LittleCMS: tables differ");
        std::uint64_t theirRows = 0;
        bool counted = true;  // LittleCMS may load a table without a set count
        for (cmsUInt32Number t = 0; t < cmsIT8TableCount(theirs); ++t) {
            cmsIT8SetTable(theirs, t);
            cmsIT8SetTable(again, t);
            char **a = nullptr, **b = nullptr;
            const int fields = cmsIT8EnumDataFormat(theirs, &a);
            if (fields != cmsIT8EnumDataFormat(again, &b)) Fail("LittleCMS: field counts differ");
            for (int f = 0; f < fields; ++f) {
                if ((a[f] == nullptr) != (b[f] == nullptr) ||
                    (a[f] != nullptr && std::string(a[f]) != b[f])) {
                    Fail("LittleCMS: field names differ");
                }
            }
            const char *setsA = cmsIT8GetProperty(theirs, "NUMBER_OF_SETS");
            const char *setsB = cmsIT8GetProperty(again, "NUMBER_OF_SETS");
            if ((setsA == nullptr) != (setsB == nullptr) ||
                (setsA != nullptr && std::string(setsA) != setsB)) {
                Fail("LittleCMS: set counts differ");
            }
            if (setsA != nullptr) {
                theirRows += std::strtoull(setsA, nullptr, 10);
            } else {
                counted = false;
            }
        }
        if (counted && theirRows != rows) Fail("LittleCMS and the converter count different sets");
        cmsIT8Free(again);
        cmsIT8Free(theirs);
    }
    cmsDeleteContext(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    ConvertSettings settings = SettingsFrom(data[0], data[1]);
    if ((data[1] & 0x20) != 0) ApplyFileOption(OptionId::kGrid, "10", settings);
    const std::string input(reinterpret_cast<const char *>(data + 2), size - 2);

    Shape converted;
    std::string error;
    const bool accepted = Convert(input, settings, converted, &error);

    ConvertSettings split = settings;
    split.threads = 1 + ((data[1] >> 3) & 3);
    split.chunkBytes = std::size_t{16} << (data[1] & 7);
    Shape inChunks;
    std::string chunkError;
    if (Convert(input, split, inChunks, &chunkError) != accepted || chunkError != error ||
        inChunks.output != converted.output) {
        Fail("threads and chunks change the result");
    }
    if (!accepted) return 0;

    ConvertSettings copySettings = settings;
    copySettings.conversion = {settings.conversion.from, settings.conversion.from, 0};
    Shape copied;
    if (!Convert(input, copySettings, copied)) Fail("a file converts but does not copy");
    if (copied.rows != converted.rows) Fail("copy and conversion count different records");

    // The output must read back as the same kind of file with the same
    // records; its own record names the standard it is in now.
    ConvertSettings reread = settings;
    reread.conversion = {settings.conversion.to, settings.conversion.to, 0};
    reread.fromSetting.fromRecord = true;
    reread.wantPatch = false;
    Shape again;
    bool readBack = false;
    try {
        readBack = Convert(converted.output, reread, again);
    } catch (const StandardNeeded &) {
        // A CSV file keeps its record in its rows: without one, --from is
        // needed, as the program says.
        if (converted.rows != 0) Fail("the converted output does not name its standard");
        reread.fromSetting.fromRecord = false;
        readBack = Convert(converted.output, reread, again);
    }
    if (!readBack) Fail("the converted output does not read back");
    if (again.rows != converted.rows) Fail("the converted output has other records");

    // In any case: the converter takes a record keyword so.
    const bool hadRecord =
        AsciiLowercase(input).find(AsciiLowercase(kRecordKeyword)) != std::string::npos;
    if (!hadRecord) {
        const bool cgats = converted.cgats;
        // Bands that --grid 10 dropped are gone from the copy too.
        const std::string kept = WithoutRecord(copied.output, cgats);
        if (settings.grid == 0 && kept != input) Fail("a copy changed the file");
        if (Masked(WithoutRecord(converted.output, cgats)) != Masked(kept)) {
            Fail("the conversion changed more than numbers");
        }
        if (cgats && !LittleCmsReadsOtherwise(input)) {
            CrossReadWithLittleCms(settings.grid == 0 ? input : copied.output, converted.output,
                                   converted.rows);
        }
    }
    return 0;
}
