// When a report says it was written: SOURCE_DATE_EPOCH when it is a number
// of seconds, so that a report can be made again byte for byte; else now.
#pragma once

namespace tarvik_convert {

long long ReportTime();

}  // namespace tarvik_convert
