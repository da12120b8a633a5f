// The converter's core: a measurement file in, the converted file out, as a
// stream of bytes. No files, terminals or clocks here, so the same code runs
// in the command-line tool, the fuzzer and a browser.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "conversion.h"
#include "facts.h"
#include "file_colorimetry.h"
#include "patch_records.h"
#include "wavelength_bands.h"

namespace tarvik_convert {

struct ConvertSettings {
    Conversion conversion;
    FromSetting fromSetting;           // `from` left to the file's record
    DecimalsChoice decimals;           // how converted values are written
    RangeRequest range;
    int grid = kGridNone;  // --grid
    InputFormat format = InputFormat::kDetect;
    int threads = 1;                   // for the data rows of one file
    std::size_t chunkBytes = 1 << 18;  // data rows handed to a thread at a time
    bool wantPatch = false;            // keep one patch for --plot or --show (one thread)
    std::optional<std::string> patch;  // which: its name or data row; the first by default
    ColorimetryOptions colorimetry;
    ByteSink *report = nullptr;        // one CSV row of colour differences per patch (the run's ReportWriter)
    PatchRecords *records = nullptr;   // every patch's colours, for the pictures
    std::size_t maxLineBytes = kMaxLineBytes;  // a longer line (or CSV record) is refused
    BlockPool *buffers = nullptr;      // the reading's and the output's buffers, kept between files
    // Called on the calling thread as each chunk of rows is handed on and as
    // each table starts: it may throw to stop the conversion (a host's
    // interrupt), and what reached the sinks is then to be thrown away.
    std::function<void()> interrupt;
};

struct ConvertOutcome {
    Conversion conversion;  // as done: `from` settled by the file's record when left out
    std::vector<std::string> warnings;
    std::optional<PatchCurves> patch;  // when wanted
    std::uint64_t rows = 0;            // data rows converted (or copied)
    bool cgats = false;
    std::vector<std::string> summaries;  // colour differences of each table, when measured
    // Lines past kOutcomeLines of either list are counted, not kept: a file
    // of a million tables would hold one for each (ConvertStream then ends
    // each list with a line that says how many were left out).
    std::uint64_t warningsLeftOut = 0, summariesLeftOut = 0;
};

inline constexpr std::size_t kOutcomeLines = 1000;
void AddWarning(ConvertOutcome &outcome, std::string warning);
void AddSummary(ConvertOutcome &outcome, std::string summary);

// Converts everything `source` holds into `sink`, record by record. Throws
// DataError (naming `name`, the line, data row and field) on anything it
// cannot convert; what reached `sink` by then is to be thrown away.
// Equal codes copy the curves and read the input once. Any other conversion
// reads it once when no table needs its colorimetry checked and the sinks
// can start again (ByteSink::Restart). A table that needs the check (or a
// report, or a patch for the views) makes it start again (ByteSource::Rewind)
// and read the input twice more: the check of the file's colorimetry against
// its spectra first, before anything is written, then the conversion. With
// `from` left to the file's record, the start of the input is read once
// before, up to the record (StandardNeeded when there is none).
ConvertOutcome ConvertStream(ByteSource &source, ByteSink &sink, const ConvertSettings &settings,
                             const std::string &name);

// Whether a conversion may read its input more than once, so that a host
// must keep a pipe's bytes for a rewind.
inline bool MayReadAgain(const Conversion &conversion) { return conversion.from != conversion.to; }

// ConvertStream over a buffer held in memory, returning the converted bytes.
std::string ConvertBuffer(const std::string &bytes, const ConvertSettings &settings,
                          const std::string &name, ConvertOutcome *outcome = nullptr);

}  // namespace tarvik_convert
