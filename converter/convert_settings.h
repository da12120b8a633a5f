// What one conversion of a file is asked (ConvertSettings) and what it
// answers (ConvertOutcome): below the table run and the entry, so that every
// floor of the core reads them without including one above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "conversion.h"
#include "facts.h"
#include "file_colorimetry.h"
#include "file_options.h"
#include "patch_records.h"
#include "wavelength_bands.h"

namespace tarvik_convert {

// The file options (range, grid, format, colorimetry, patch, decimals), then
// what the host settles itself.
// Which reading of the input begins (ConvertSettings::passBegins).
enum class ReadingPass {
    kChecking,    // the colorimetry's check: writes nothing, and a kConverting reading follows
    kConverting,  // the conversion that writes (a file needing no check is read once)
};

struct ConvertSettings : FileOptions {
    Conversion conversion;
    FromSetting fromSetting;           // `from` left to the file's record
    int threads = 1;                   // for the data rows of one file
    std::size_t chunkBytes = 1 << 18;  // data rows handed to a thread at a time
    bool wantPatch = false;            // keep one patch for --plot or --show (one thread)
    ByteSink *report = nullptr;        // one CSV row of colour differences per patch (the run's ReportWriter)
    PatchRecords *records = nullptr;   // every patch's colours, for the pictures
    std::size_t maxLineBytes = kMaxLineBytes;  // a longer line (or CSV record) is refused
    BlockPool *buffers = nullptr;      // the reading's and the output's buffers, kept between files
    // Called on the calling thread as each chunk of rows is handed on and as
    // each table starts: it may throw to stop the conversion (a host's
    // interrupt), and what reached the sinks is then to be thrown away.
    std::function<void()> interrupt;
    // Called on the calling thread as each reading of the input begins, for
    // a host's progress: a file is read once, or checked and then read again
    // (a conversion that finds it needs the check starts again with it).
    // The reading of a record's start for `from` left out is not announced.
    std::function<void(ReadingPass)> passBegins;
};

struct ConvertOutcome {
    Conversion conversion;  // as done: `from` settled by the file's record when left out
    // Each names the options it suggests symbolically (option_words.h): InWords renders them for a host.
    std::vector<std::string> warnings;
    std::optional<PatchCurves> patch;  // when wanted
    std::uint64_t rows = 0;            // data rows converted (or copied)
    InputFormat format = InputFormat::kDetect;  // the format read
    std::vector<std::string> summaries;  // colour differences of each table, when measured
    // Lines past kOutcomeLines of either list are counted, not kept: a file
    // of a million tables would hold one for each (ConvertStream then ends
    // each list with a line that says how many were left out).
    std::uint64_t warningsLeftOut = 0, summariesLeftOut = 0;
};

inline constexpr std::size_t kOutcomeLines = 1000;
void AddWarning(ConvertOutcome &outcome, std::string warning);
void AddSummary(ConvertOutcome &outcome, std::string summary);

}  // namespace tarvik_convert
