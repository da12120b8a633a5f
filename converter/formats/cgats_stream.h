// CGATS.17 / IT8 files (CTI3 and other sheet types too), converted as they
// stream past. Each table's header is held until its BEGIN_DATA, because the
// record of the conversion goes before its data format; the data rows stream.
#pragma once

#include "byte_stream.h"
#include "convert_stream.h"
#include "stream_pass.h"

namespace tarvik_convert {

void ConvertCgatsStream(LineReader &reader, OutputBuffer &out, const ConvertSettings &settings,
                        ConvertOutcome &outcome, StreamPass &pass);

}  // namespace tarvik_convert
