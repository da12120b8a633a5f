// The two passes of a table run. The check reads the file's colorimetric
// values against its spectra (and settles the spectral scale) before
// anything is written; the conversion writes the converted file, rewriting
// those values from the converted spectra and measuring what it changed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "byte_stream.h"
#include "report_writer.h"
#include "table_colour.h"
#include "table_run.h"

namespace tarvik_convert {

// What the check settled of each converted table of a file, in order
// (TableColour::Settled): a pass holds only the table it is in, and the
// conversion makes each again from its header, so a file of any number of
// tables keeps a byte for each.
struct FileTables {
    std::vector<std::uint8_t> settled;
    std::size_t next = 0;  // the next converted table of the conversion
};

// Thrown by a conversion that runs without a check first, at a table that
// needs one: the run starts again with the check.
struct CheckNeeded {};

class CheckPass final : public TablePass {
public:
    CheckPass(const ConvertSettings &settings, FileTables &tables)
        : settings_(settings), tables_(tables) {}

    TableColour *BeginTable(const TableStart &table, const BandLayout *layout, bool &rows) override;
    int Threads() const override { return settings_.threads; }
    std::unique_ptr<Worker> MakeWorker() override;
    void BeginChunk(Chunk &chunk, Worker &worker) override;
    void Copy(Chunk &, std::string_view) override {}
    void Record(Chunk &chunk, Worker &worker, const RecordView &record) override;
    void Deliver(Chunk &chunk) override;
    void EndTable(const std::vector<Worker *> &workers) override;
    bool Final() const override { return false; }

private:
    const ConvertSettings &settings_;
    FileTables &tables_;
    std::unique_ptr<TableColour> colour_;  // the table's, till the next
};

class ConvertPass final : public TablePass {
public:
    // `tables` null: nothing is recomputed (equal standard codes).
    // `checked`: a check pass settled every table that needs one; otherwise
    // a table that does throws CheckNeeded. `report` may be null.
    ConvertPass(const ConvertSettings &settings, FileTables *tables, bool checked,
                OutputBuffer &out, ReportWriter *report, ConvertOutcome &outcome)
        : settings_(settings),
          tables_(tables),
          checked_(checked),
          out_(out),
          report_(report),
          outcome_(outcome) {}

    TableColour *BeginTable(const TableStart &table, const BandLayout *layout, bool &rows) override;
    // The patch picker sees the rows in order, on one thread.
    int Threads() const override { return settings_.wantPatch ? 1 : settings_.threads; }
    std::unique_ptr<Worker> MakeWorker() override;
    void BeginChunk(Chunk &chunk, Worker &worker) override;
    void Copy(Chunk &chunk, std::string_view text) override { chunk.output.append(text); }
    void Record(Chunk &chunk, Worker &worker, const RecordView &record) override;
    void Deliver(Chunk &chunk) override;
    void WriteOut(Chunk &chunk) override;
    void EndTable(const std::vector<Worker *> &workers) override;
    bool Final() const override { return true; }

private:
    const ConvertSettings &settings_;
    FileTables *tables_;
    bool checked_;
    OutputBuffer &out_;
    ReportWriter *report_;
    ConvertOutcome &outcome_;
    std::unique_ptr<TableColour> colour_;  // the table's, till it ends
    std::string where_;
};

}  // namespace tarvik_convert
