/*
 * Finds the standard a file records by running the ordinary table run with a pass that throws as
 * soon as it has an answer. BeginTable answers for a table with a record of its own; where the
 * rows carry the records it asks for them, and Record answers from the first. ReadRecordedFrom
 * catches the answer, and a run that ends without one becomes StandardNeeded.
 */
#include "settle_pass.h"

#include <optional>

#include "conversion.h"
#include "option_words.h"

namespace tarvik_convert {
namespace {

// Ends the run as soon as the record is read: nothing after it matters.
struct Found {
    RecordedFrom from;
};

class SettlePass final : public TablePass {
public:
    explicit SettlePass(const std::string &name) : name_(name) {}

    TableColour *BeginTable(const TableStart &table, const BandLayout *layout, bool &rows) override {
        // False for a table without bands too, so the run passes over its data and goes on to the
        // next table.
        rows = layout != nullptr && table.recordPerRow;
        if (layout != nullptr && !rows) {
            throw Found{{SettledStandard(table.record, table.recordWhere, table.part), table.part}};
        }
        recordField_ = table.recordField;
        return nullptr;
    }
    int Threads() const override { return 1; }
    std::unique_ptr<Worker> MakeWorker() override { return std::make_unique<Worker>(); }
    void BeginChunk(Chunk &, Worker &) override {}
    void Copy(Chunk &, std::string_view) override {}
    void Record(Chunk &, Worker &, const RecordView &record) override {
        // A missing record column (a negative index) and an empty cell both count as no record.
        const std::string_view text =
            recordField_ >= 0 ? record.cells[static_cast<std::size_t>(recordField_)].text : "";
        // The row number can be fixed at 1, since the first call throws.
        const std::string row = DataRowText(record.cells, record.table.PatchIdField(), 1);
        const ErrorPlace where{name_, record.line};
        throw Found{{SettledStandard(text.empty() ? std::nullopt : std::optional(text), where, row), row}};
    }
    void Deliver(Chunk &) override {}
    void EndTable(const std::vector<Worker *> &) override {}
    bool Final() const override { return false; }

private:
    // A reference, so the string given to the constructor must outlive the pass.
    const std::string &name_;
    int recordField_ = -1;
};

}  // namespace

RecordedFrom ReadRecordedFrom(FormatReader &format, LineReader &reader,
                              const ConvertSettings &settings) {
    SettlePass pass(reader.Name());
    ConvertOutcome ignored;
    try {
        RunTables(format, reader, settings, pass, ignored);
    } catch (const Found &found) {
        return found.from;
    }
    // A file without a data row, say.
    throw StandardNeeded(reader.Name() + ": the file records no standard it was converted to (no " +
                         kRecordKeyword + " record names one), so " + OptionWord(OptionId::kFrom) + " is needed" + SeeHelp(),
                         0);
}

}  // namespace tarvik_convert
