#include "compare_report_html.h"

namespace tarvik_convert {

void WriteComparisonHtml(const Comparison &, const CompareReportFacts &, ByteSink &sink) {
    sink.Write("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head><title>comparison</title></head><body></body></html>\n");
}

}  // namespace tarvik_convert
