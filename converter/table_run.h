// One file converted table by table. Its format (table_syntax.h) finds the
// tables and splits their records; the run finds the bands, checks that the
// conversion is offered, records it, cuts the data into chunks for the
// workers and hands every record to a pass (the colorimetry's check, or the
// conversion), which says what becomes of it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "chunk_pipeline.h"
#include "convert_settings.h"
#include "table_syntax.h"

namespace tarvik_convert {

class TableColour;

// One record as a pass sees it, on a worker's thread.
struct RecordView {
    std::string_view text;  // its lines, line ending included
    std::span<const CellView> cells;
    int line = 0;
    TableConverter &table;        // the worker's, for the table's fields and bands
    const RecordSyntax &syntax;   // to write it back
    std::string &scratch;         // the worker's own
};

// What is done with the tables of one reading of the file.
class TablePass {
public:
    virtual ~TablePass() = default;
    // Each worker's own state.
    struct Worker {
        virtual ~Worker() = default;
    };

    // A table starts (`layout` null: it has no spectral fields and is
    // copied): its colorimetry, null for none. Sets `rows` false when the
    // pass has nothing to do with its rows, which are then only read past.
    virtual TableColour *BeginTable(const TableStart &table, const BandLayout *layout,
                                    bool &rows) = 0;
    virtual int Threads() const = 0;  // for the rows of the table
    virtual std::unique_ptr<Worker> MakeWorker() = 0;
    // On a worker's thread: a chunk starts, a line without a record, a record.
    virtual void BeginChunk(Chunk &chunk, Worker &worker) = 0;
    virtual void Copy(Chunk &chunk, std::string_view text) = 0;
    virtual void Record(Chunk &chunk, Worker &worker, const RecordView &record) = 0;
    // On one thread at a time, for each chunk in order once it is done.
    virtual void Deliver(Chunk &chunk) = 0;
    // After Deliver, on any thread, chunks in any order: the bytes Deliver
    // gave a place to.
    virtual void WriteOut(Chunk &) {}
    // After the table's last chunk, with the workers that ran.
    virtual void EndTable(const std::vector<Worker *> &workers) = 0;
    // Whether this reading makes the run's result (the patch for the views).
    virtual bool Final() const = 0;
};

// Reads `format`'s tables from `reader` through `pass`.
void RunTables(FormatReader &format, LineReader &reader, const ConvertSettings &settings,
               TablePass &pass, ConvertOutcome &outcome);

}  // namespace tarvik_convert
