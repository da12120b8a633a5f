#include "convert_stream.h"

#include <optional>
#include <stdexcept>

#include "formats.h"
#include "settle_pass.h"
#include "table_passes.h"
#include "table_run.h"

namespace tarvik_convert {
namespace {

enum class Pass {
    kCopy,       // equal codes: nothing is recomputed
    kCheck,      // the colorimetry's check; writes nothing
    kUnchecked,  // the conversion, until a table needs the check
    kConvert,    // the conversion after the check
};

ConvertOutcome Read(ByteSource &source, ByteSink &sink, const ConvertSettings &settings,
                    const std::string &name, Pass pass, FileTables &tables) {
    if (settings.passBegins) {
        settings.passBegins(pass == Pass::kCheck ? ReadingPass::kChecking : ReadingPass::kConverting);
    }
    LineReader reader(source, name, settings.maxLineBytes, settings.buffers);
    NullSink nothing;
    OutputBuffer out(pass == Pass::kCheck ? nothing : sink, source.SizeHint(), settings.buffers);
    std::optional<ReportWriter> report;
    if (settings.report != nullptr && (pass == Pass::kUnchecked || pass == Pass::kConvert)) {
        report.emplace(*settings.report);
    }
    ConvertOutcome outcome;
    OpenedFormat opened = OpenFormat(settings.format, reader, out);
    outcome.format = opened.format;
    FormatReader *format = opened.reader.get();
    if (pass == Pass::kCheck) {
        CheckPass check(settings, tables);
        RunTables(*format, reader, settings, check, outcome);
    } else {
        ConvertPass convert(settings, pass == Pass::kCopy ? nullptr : &tables,
                            pass != Pass::kUnchecked, out, report ? &*report : nullptr, outcome);
        RunTables(*format, reader, settings, convert, outcome);
    }
    out.Flush();
    if (report) report->Flush();
    return outcome;
}

// Back to the start of the input and an empty output.
bool StartAgain(ByteSource &source, ByteSink &sink, const ConvertSettings &settings) {
    return source.Rewind() && sink.Restart() &&
           (settings.report == nullptr || settings.report->Restart());
}

// `settings` with `from` as the file's record names it, when left out.
ConvertSettings SettleFrom(ByteSource &source, const ConvertSettings &settings,
                           const std::string &name) {
    if (!settings.fromSetting.fromRecord) return settings;
    // A copy, whose record is not yet checked: the run finds the record and no more.
    ConvertSettings probe = settings;
    probe.conversion.from = probe.conversion.to;
    probe.fromSetting.settledBy.clear();
    probe.wantPatch = false;
    RecordedFrom recorded;
    {
        LineReader reader(source, name, settings.maxLineBytes, settings.buffers);
        NullSink nothing;
        OutputBuffer out(nothing, source.SizeHint(), settings.buffers);
        const OpenedFormat opened = OpenFormat(settings.format, reader, out);
        recorded = ReadRecordedFrom(*opened.reader, reader, probe);
    }
    if (!source.Rewind()) throw std::logic_error("the input cannot be read a second time");
    ConvertSettings settled = settings;
    settled.conversion.from = recorded.standard;
    settled.fromSetting.settledBy = recorded.by;
    return settled;
}

ConvertOutcome ConvertSettled(ByteSource &source, ByteSink &sink, const ConvertSettings &settings,
                              const std::string &name) {
    CheckCodes(settings.conversion, name);
    FileTables tables;
    if (settings.conversion.from == settings.conversion.to) {
        return Read(source, sink, settings, name, Pass::kCopy, tables);
    }
    // The conversion first, read once, when its output can be thrown away:
    // only a table with colorimetric values (or a report, or a view) needs
    // the check, which must see every row before any is written.
    if (!TableColour::MeasuresDifferences(settings) && sink.Restart() &&
        (settings.report == nullptr || settings.report->Restart())) {
        try {
            return Read(source, sink, settings, name, Pass::kUnchecked, tables);
        } catch (const CheckNeeded &) {
        } catch (const DataError &) {
            // The check, had it come first, may have found another fault
            // first: it reads the file as a whole before any row is converted.
            if (!StartAgain(source, sink, settings)) throw;
            tables = FileTables{};
            Read(source, sink, settings, name, Pass::kCheck, tables);
            throw;
        }
        if (!StartAgain(source, sink, settings)) {
            throw std::logic_error("the input cannot be read a second time");
        }
        tables = FileTables{};
    }
    Read(source, sink, settings, name, Pass::kCheck, tables);
    if (!source.Rewind()) throw std::logic_error("the input cannot be read a second time");
    tables.next = 0;
    return Read(source, sink, settings, name, Pass::kConvert, tables);
}

void SayLeftOut(std::vector<std::string> &lines, std::uint64_t leftOut, const char *what) {
    if (leftOut > 0) lines.push_back("and " + std::to_string(leftOut) + " more " + what + ", left out");
}

}  // namespace

ConvertOutcome ConvertStream(ByteSource &source, ByteSink &sink, const ConvertSettings &settings,
                             const std::string &name) {
    const ConvertSettings settled = SettleFrom(source, settings, name);
    ConvertOutcome outcome = ConvertSettled(source, sink, settled, name);
    outcome.conversion = settled.conversion;
    SayLeftOut(outcome.warnings, outcome.warningsLeftOut, "warnings of later tables");
    SayLeftOut(outcome.summaries, outcome.summariesLeftOut, "tables' colour differences");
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
