// The converter's core: a measurement file in, the converted file out, as a
// stream of bytes. No files, terminals or clocks here, so the same code runs
// in the command-line tool, the fuzzer and a browser.
#pragma once

#include <string>

#include "byte_stream.h"
#include "conversion.h"
#include "convert_settings.h"

namespace tarvik_convert {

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
