/*
 * Runs a conversion from a byte source to a sink, choosing between the CGATS and the delimited
 * text converter. ConvertStream checks the codes first, then makes either one copying pass or two:
 * a survey that writes to a NullSink, a rewind, and a converting pass that uses the same vector of
 * tables. Each pass goes through RunPass, which builds its own reader and output buffer, so
 * nothing of the reading position carries over between them.
 */
#include "convert_stream.h"

#include <optional>
#include <stdexcept>

#include "cgats_stream.h"
#include "csv_stream.h"
#include "stream_pass.h"
#include "text_case.h"

namespace tarvik_convert {

// A sheet name counts only as the first text of the input and in exact case, while
// BEGIN_DATA_FORMAT may open any line, in any case. So "\n IT8.7/4" is CGATS at once, and
// "id,380,390" scans to the end and gives false.
bool LooksLikeCgats(std::string_view start) {
    if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);
    const auto firstText = start.find_first_not_of(" \t\r\n");
    if (firstText == std::string_view::npos) return false;
    for (std::string_view sheet : {"CGATS.", "IT8."}) {
        if (start.substr(firstText, sheet.size()) == sheet) return true;
    }
    std::size_t at = 0;
    while (at < start.size()) {
        std::size_t end = start.find('\n', at);
        if (end == std::string_view::npos) end = start.size();
        const std::string_view line = start.substr(at, end - at);
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos &&
            StartsWithIgnoringCase(line.substr(first), "BEGIN_DATA_FORMAT")) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

namespace {

ConvertOutcome RunPass(ByteSource &source, ByteSink &sink, const ConvertSettings &settings,
                       const std::string &name, StreamPass &pass) {
    LineReader reader(source, name, settings.maxLineBytes);
    OutputBuffer out(sink);
    ConvertOutcome outcome;
    outcome.cgats = settings.format == InputFormat::kCgats ||
                    (settings.format == InputFormat::kDetect &&
                     LooksLikeCgats(reader.Peek(kDetectionWindow)));
    if (outcome.cgats) {
        ConvertCgatsStream(reader, out, settings, outcome, pass);
    } else {
        // A delimiter of 0 makes ConvertCsvStream pick one from the header line, so only kTsv
        // forces the tab.
        ConvertCsvStream(reader, out, settings, settings.format == InputFormat::kTsv ? '\t' : 0,
                         outcome, pass);
    }
    out.Flush();
    return outcome;
}

}  // namespace

ConvertOutcome ConvertStream(ByteSource &source, ByteSink &sink, const ConvertSettings &settings,
                             const std::string &name) {
    CheckCodes(settings.conversion, name);
    if (InputPasses(settings.conversion) == 1) {
        StreamPass copy;
        return RunPass(source, sink, settings, name, copy);
    }
    // Both passes hold the address of this vector, so it has to outlive them.
    std::vector<std::unique_ptr<TableColour>> tables;
    StreamPass survey;
    survey.survey = true;
    survey.tables = &tables;
    NullSink nothing;
    // The outcome of the survey is dropped; otherwise its warnings would appear twice.
    RunPass(source, nothing, settings, name, survey);
    if (!source.Rewind()) throw std::logic_error("the input cannot be read a second time");

    StreamPass convert;
    convert.tables = &tables;
    std::optional<OutputBuffer> report;
    if (settings.report != nullptr) {
        report.emplace(*settings.report);
        report->Append(kReportHeader);
        convert.report = &*report;
    }
    ConvertOutcome outcome = RunPass(source, sink, settings, name, convert);
    if (report) report->Flush();
    return outcome;
}

std::string ConvertBuffer(const std::string &bytes, const ConvertSettings &settings,
                          const std::string &name, ConvertOutcome *outcome) {
    MemorySource source(bytes);
    StringSink sink;
    ConvertOutcome done = ConvertStream(source, sink, settings, name);
    if (outcome != nullptr) *outcome = std::move(done);
    return std::move(sink.text);
}

}  // namespace tarvik_convert
