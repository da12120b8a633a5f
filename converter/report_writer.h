// The --report file's rows: one CSV row of colour differences for each converted
// patch, in the order of the rows, whatever thread measured them.
#pragma once

#include <string>
#include <string_view>

#include "byte_stream.h"
#include "conversion_differences.h"

namespace tarvik_convert {

class ReportWriter {
public:
    // The columns of the header row; the host writes that row, with the
    // run's facts (report_facts.h), once the output is complete.
    static constexpr std::string_view kColumns = "patch,data_row,DE76,DE2000";
    explicit ReportWriter(ByteSink &sink) : out_(sink) {}
    // `text` as one comma-separated field.
    static void AddField(std::string_view text, std::string &rows);
    // A patch's row, appended to `rows` (a chunk's, on any thread).
    static void AddRow(const PatchDifference &difference, std::string &rows);
    // Rows made by AddRow, in order.
    void Write(std::string_view rows) { out_.Append(rows); }
    void Flush() { out_.Flush(); }

private:
    OutputBuffer out_;
};

}  // namespace tarvik_convert
