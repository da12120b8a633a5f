// The --report file: one CSV row of colour differences for each converted
// patch, in the order of the rows, whatever thread measured them.
#pragma once

#include <string>
#include <string_view>

#include "byte_stream.h"
#include "conversion_differences.h"

namespace tarvik_convert {

class ReportWriter {
public:
    explicit ReportWriter(ByteSink &sink);  // writes the header row
    // A patch's row, appended to `rows` (a chunk's, on any thread).
    static void AddRow(const PatchDifference &difference, std::string &rows);
    // Rows made by AddRow, in order.
    void Write(std::string_view rows) { out_.Append(rows); }
    void Flush() { out_.Flush(); }

private:
    OutputBuffer out_;
};

}  // namespace tarvik_convert
