// --report FILE.html of tarvik-compare (and of the bindings' compareFiles):
// one self-contained page, no script and nothing fetched, saying how far
// the two files disagree before and after conversion. It is made from the
// comparison alone (one record per patch), so it is bounded by the patch
// count and the page by the few pictures it draws.
#pragma once

#include <string>

#include "byte_stream.h"
#include "compare_files.h"

namespace tarvik_convert {

// What the page's header says of the two files, as the host knows it: the
// core reads no clock and no file of its own.
struct CompareReportFacts {
    std::string sha256A, sha256B;  // lower-case hex; empty: not known
    long long written = 0;         // seconds since 1970 UTC (SOURCE_DATE_EPOCH when set)
};

// The page, written to `sink` whole (a DataError from the sink passes through).
void WriteComparisonHtml(const Comparison &comparison, const CompareReportFacts &facts, ByteSink &sink);

}  // namespace tarvik_convert
