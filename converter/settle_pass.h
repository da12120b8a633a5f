// For `from` left out: a reading of the file up to what it records of the
// standard it is in, before the passes that convert it.
#pragma once

#include <cstdint>
#include <string>

#include "table_run.h"

namespace tarvik_convert {

struct RecordedFrom {
    std::int32_t standard = 0;
    std::string by;  // the part whose record names it: "table 1", "data row 1 (patch A1)"
};

// The first converted table's record (CGATS), or its first data row's
// (CSV); StandardNeeded when that records no standard. `settings` must
// leave the run nothing to check: `from` equal to `to`, not yet settled.
RecordedFrom ReadRecordedFrom(FormatReader &format, LineReader &reader,
                              const ConvertSettings &settings);

}  // namespace tarvik_convert
