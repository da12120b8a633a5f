// The text of CSV and TSV tables (RFC 4180 quoting), shared by the layouts
// that read them: a record a row, or a wavelength a row.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "row_converter.h"

namespace tarvik_convert {

std::string Trim(std::string_view text);

// Tab, comma or semicolon, by which one `line` (outside quotes) uses most.
char PickDelimiter(std::string_view line);

// Stands for the delimiter of a table whose columns are aligned with runs of
// blanks (a space is never a delimiter otherwise). A cell's extent there is
// its token with the padding before it, less the one blank (or the tabs)
// that separates it from the cell before, and its text the token alone: a
// right-aligned column keeps its width when a value is rewritten.
inline constexpr char kBlankColumns = ' ';

// The delimiter of the table whose header is the first line of `start`:
// kBlankColumns when that line holds no tab, comma or semicolon (outside
// quotes) and it and every whole line after it in `start` split into the
// same number (two or more) of blank-separated cells; else the tab, comma or
// semicolon whose cells in the header name the most wavelengths; else, of
// those, one that splits the rows as it splits the header; else
// PickDelimiter's. Names may hold another delimiter's bytes, and may
// outnumber the true one's once a conversion drops fields.
// Rows past `start` that split otherwise are refused for their width.
char PickTableDelimiter(std::string_view start);

// `window` (a header line and what follows) without the quoted record cell
// that ends a converted file's header: the rows have no cell below it, so
// columns aligned with blanks would seem ragged. The cell is read as a
// record, by its grammar, once the header splits.
std::string WithoutRecordCell(std::string_view window);

// What PickTableDelimiter finds: whether the header holds no delimiter and
// splits at blanks into two or more cells (`width`), and the first line
// (from 1, the header's; 0: none) that splits otherwise, into `cells`.
struct BlankColumnsScan {
    bool headerSplits = false;
    std::size_t width = 0;
    int line = 0;
    std::size_t cells = 0;
};
BlankColumnsScan ScanBlankColumns(std::string_view start);
// The refusal's words when a scan found a line that splits otherwise,
// `line` its number in the file.
std::string BlankColumnsMismatch(const BlankColumnsScan &scan, int line);

// Whether a line (its ending included) holds nothing but blanks.
bool IsBlankLine(std::string_view line);

// Whether a line before the header is a comment, kept as it is and passed
// over: it starts with '#', and that '#' is no header cell of its own
// ("#,400nm,..." names a column '#').
bool IsCommentLine(std::string_view line);

int LinesBefore(std::string_view text, std::size_t at);

// How many lines at `start` (a window of whole lines) come before a header
// that names wavelengths when each is a key and a value, blank or a comment:
// an instrument's export often opens so. 0 when the first line is the header
// or the lines before it are anything else.
std::size_t PreambleLines(std::string_view start);

// Whether a number's text can hold the delimiter: then a number read
// where a cell starts may not end where the cell does.
bool NumbersHold(char delimiter);

// Splits `text` into fields. False when a quoted field runs past the end of
// the view, which then needs the next line. Stops after `maxCells` + 1
// fields: a row with more is refused, and a line of nothing but delimiters
// must not take memory many times its length. With `reading`, the spectral
// cells' values are read as they are passed (NumbersHold(delimiter) false).
bool SplitRecord(std::string_view text, char delimiter, bool atEnd, const std::string &name,
                 int line, std::vector<CellView> &cells,
                 std::size_t maxCells = std::string_view::npos,
                 const ValueReading *reading = nullptr);

// Whether a view holds a whole record, by the quoting rules SplitRecord
// follows; never throws, so that a broken record is reported in its turn.
// The view grows a line at a time while it does not: the scan goes on
// where it stopped, so a record of many lines is read in linear time.
class RecordScan {
public:
    explicit RecordScan(char delimiter) : delimiter_(delimiter) {}

    // `text` is the view so far: the one scanned before and more after it.
    bool Complete(std::string_view text);

private:
    char delimiter_;
    std::size_t at_ = 0;
    bool quoted_ = false;
    bool fieldStart_ = true;
};

// Where the record whose fields end at `end` ends in `text`, line ending included.
std::size_t PastLineEnding(std::string_view text, std::size_t end);

// The header line (the reader's current view) and what follows it within
// the window that detection reads, for PickTableDelimiter.
std::string_view HeaderWindow(LineReader &reader);

// The next record from the reader, over as many lines as its quotes need.
std::string_view ReadRecord(LineReader &reader, char delimiter, std::vector<CellView> &record);

// `text` as a field of a table with this delimiter, quoted when it has to be.
std::string CsvField(const std::string &text, char delimiter);

}  // namespace tarvik_convert
