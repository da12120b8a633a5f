// What a file format supplies to the table run (table_run.h): where its
// tables are, how a data record splits into cells and how a converted one
// is written back. Everything else (the bands, the check that the
// conversion is offered, the colorimetry, the threads, the text of the
// conversion record) is the run's, the same for every format.
//
// The protocol. The run calls a FormatReader on one thread, in this order:
//
//   file:   NextTable ... (true for each table) ... NextTable (false: the end)
//   table:  NextTable true; DropFields (only with --grid 10 dropping fields);
//           WriteHeader; then its data:
//   data:   { NextRecords | NextData }* until NextData returns empty, asking
//           InputEnded(false) as each chunk is handed on; InputEnded(true);
//           EndData(rows, false); AfterData(false)
//   skipped data (the pass wants no rows): NextData until empty;
//           EndData(0, true); AfterData(true). A table marked `last` whose
//           rows are not wanted ends the file there: nothing more is called.
//
// A table begins with NextTable returning true and ends with AfterData; the
// file begins with the first NextTable and ends with the one that returns
// false, which has checked the file as a whole and written its last lines.
// Only NextTable, WriteHeader, Records, NextData and EndData must be given:
// every other step has a default here (no blocks, no input end to report,
// nothing after the data, --grid 10 refused).
//
// Lifetimes. A view NextData or NextRecords returns, and the reader's
// Current() and Line() with it, stays valid until the run's next call of the
// reader: the run copies it into a chunk before it asks anything more.
// Line() is then the number of the view's first line. A TableStart's fields
// stay as they are until the table ends.
//
// A table's start from its first record: a format without a header line
// (each record names its own fields) may read the table's first record in
// NextTable to fill `fields`, leave it as the reader's current view, and
// hand that same view out as its first NextData. Nothing reads in between,
// so the view and its line number still hold.
//
// Cells. RecordSyntax::Split (and SplitReading) give one CellView per field,
// in field order, each the extent of its raw token in the record's text
// (quotes included) with ascending, non-overlapping offsets: WriteRow copies
// the text between cells as it stands and DropSpan cuts between them. A
// RecordSyntax is shared by every worker at once, so it holds no state that
// changes while the data is read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "colour_conditions.h"
#include "errors.h"
#include "option_words.h"
#include "row_converter.h"

namespace tarvik_convert {

// A table's header, as its format found it.
struct TableStart {
    std::vector<std::string> fields;  // the names, in the order of a record's cells
    Keywords keywords;                // what the header states (conditions, scale)
    std::string where;                // the file, and which table when there are more
    std::span<const char *const> patchIdNames;  // fields that name patches, best first
    // The refusal of a table without spectral fields; empty: such a table is copied.
    std::string withoutBands;
    bool last = false;  // nothing can follow its data
    // What the table records of the standard it is in: the text of the
    // header's TARVIK_CONVERSION (CGATS), with `recordWhere` naming its line
    // (else the data format's) and `part` the table in messages ("table 2");
    // or, where each row records its conversion (CSV), the field of its
    // record cell (-1: none yet).
    std::optional<std::string> record;
    ErrorPlace recordWhere;
    std::string part;
    bool recordPerRow = false;
    int recordField = -1;
    // The decimal mark: whether the layout may write a comma, and the mark
    // when the format has found it in the values (`seen` set); else the run
    // finds it in the DataWindow.
    DecimalMark decimals;
};

// The data records of one table. Every worker uses it at once, so it holds
// nothing that changes while the data is read.
class RecordSyntax {
public:
    virtual ~RecordSyntax() = default;
    // The record `text` (whole lines of the table's data) starts with: its
    // length, line ending included, its cells (none for a line that holds no
    // record) and how many line breaks it spans. `line` is the number of its
    // first line; splitting stops one cell past `width`.
    virtual std::size_t Split(std::string_view text, int line, std::size_t width,
                              std::vector<CellView> &cells, int &lines) const = 0;
    // Split, reading the spectral values (`reading`) of the cells it passes
    // where it can: the table run's path for a converted table. A format
    // that reads none as it splits need not override it.
    virtual std::size_t SplitReading(std::string_view text, int line, std::size_t width,
                                     std::vector<CellView> &cells, int &lines,
                                     const ValueReading &reading) const {
        std::fill(reading.read.begin(), reading.read.end(), 0);
        return Split(text, line, width, cells, lines);
    }
    // Whether a line of a block (FormatReader::NextRecords) holds a record,
    // as NextData would say: only formats that hand out blocks are asked.
    virtual bool HoldsRecord(std::string_view line) const {
        (void)line;
        throw std::logic_error("this format hands out no blocks of records");
    }
    // The refusal of data row `row` with `count` cells in a table of `width`
    // fields; `endsInput`: nothing follows it, so it may be cut short.
    virtual DataError WrongWidth(long row, std::size_t count, std::size_t width, int line,
                                 bool endsInput) const = 0;
    // Appends `record` converted: with `table`'s edits, and the conversion
    // record where the format keeps one in each record. `scratch` is the
    // worker's own.
    virtual void Write(std::string_view record, std::span<const CellView> cells,
                       TableConverter &table, std::string &scratch, std::string &out) const = 0;
};

// One file's tables, read in order. What is not data goes to the output
// as it stands, apart from the conversion record.
class FormatReader {
public:
    virtual ~FormatReader() = default;
    // Reads up to the next table's data. False at the end of the input,
    // with the file as a whole checked and its last lines written;
    // `anyConverted`: some table had spectral fields.
    virtual bool NextTable(TableStart &table, bool anyConverted) = 0;
    // Writes what comes before the data, with `record` (what records the
    // conversion) when the table is converted.
    virtual void WriteHeader(const std::optional<std::string> &record) = 0;
    // --grid 10, before WriteHeader: `layout.droppedFields` leave `table`'s
    // header (and what it states they number) and each record. A format
    // that cannot leave fields out refuses.
    virtual void DropFields(const TableStart &table, const BandLayout &layout) {
        (void)layout;
        throw DataError(table.where, OptionWord(OptionId::kGrid, "10") + " cannot leave bands out of a file in this format");
    }
    virtual const RecordSyntax &Records() const = 0;
    // The data ahead, as whole lines and more (the last may be cut short),
    // for the run to find the decimal mark in, from line `line`: asked
    // between NextTable and WriteHeader, of a table whose values may hold a
    // comma. Bounded; may move the reader's current view. Empty: nothing to
    // show (the values are then read with a point).
    virtual std::string_view DataWindow(int &line) {
        (void)line;
        return {};
    }
    // The next line (or lines) of data: one record, or a line that holds
    // none (`record` false). Empty once the data has ended.
    virtual std::string_view NextData(bool &record) = 0;
    // Whole lines of data in at most `wanted` bytes, each one record or a
    // line that holds none: the common case, cut without looking at each
    // line (the workers count the records). Empty where the next line needs
    // NextData: it may end the data, or a record may span lines.
    virtual std::string_view NextRecords(std::size_t wanted) {
        (void)wanted;
        return {};
    }
    // Whether the input ends with the data read so far, so that its last
    // record may be cut short: asked as a chunk is handed on, and (`over`)
    // once the data has ended.
    virtual bool InputEnded(bool over) { (void)over; return false; }
    // After the data: checks it held `rows` records and writes what ends
    // it. `skipped`: the run did not look at the rows, so checks nothing.
    virtual void EndData(long rows, bool skipped) = 0;
    // After the pass has finished the table: what must come last.
    virtual void AfterData(bool skipped) { (void)skipped; }
};

}  // namespace tarvik_convert
