// Converting the spectral values of a table, one data row at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion.h"
#include "decimal_mark.h"
#include "decimal_text.h"
#include "errors.h"
#include "sample_text.h"
#include "wavelength_bands.h"

namespace tarvik_convert {

// Fields a header or data format may name: no real table comes near it, and
// a header of more must not take memory many times its length.
inline constexpr std::size_t kMaxFields = std::size_t{1} << 16;

// One cell of a data row: where its raw token (quotes included) sits in the
// row's text, and its value.
struct CellView {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::string_view text;  // without quotes
    bool quoted = false;
    bool escaped = false;  // `text` still holds doubled CSV quotes
};

// Where a splitter puts the spectral values it reads as it passes their
// cells, so that no second scan of the text reads them: for each field its
// band (an index into BandLayout::all, -1: none), and for each band its
// value and whether it was read (1) or must be read from its cell's text (0),
// and for a band read, its cell's decimals where it is a plain decimal (-1:
// another form), which --decimals keep and own then need not scan for
// (`places` is empty where nobody needs them).
// A splitter writes the flag of every band whose cell it passes.
struct ValueReading {
    std::span<const int> bandOfField;
    std::span<double> values;
    std::span<unsigned char> read;
    std::span<signed char> places;

    int BandOf(std::size_t field) const {
        return field < bandOfField.size() ? bandOfField[field] : -1;
    }
};

// The cell's value with CSV escapes undone.
std::string CellText(const CellView &cell);

// --grid 10 leaves cells out of rows and headers. Dropping cell `field`
// cuts [first, second) of the text: the cell and the separator before it,
// or after it for one of the `leading` first cells (which all go).
std::pair<std::size_t, std::size_t> DropSpan(std::span<const CellView> cells, std::size_t field,
                                             std::size_t leading);
// How many of `dropped` (ascending) are the first fields, 0, 1, ...
std::size_t LeadingDropped(std::span<const int> dropped);
// `text` without the cells `dropped` (ascending indices into `cells`).
std::string WithoutCells(std::string_view text, std::span<const CellView> cells,
                         std::span<const int> dropped);

// The field that identifies patches: the first of `names`, in their order,
// that a field has (in any case); -1 when none does.
int FindPatchIdField(const std::vector<std::string> &fieldNames,
                     std::span<const char *const> names);

// The text of a data row's id field; nothing when the table has none.
std::optional<std::string> PatchId(std::span<const CellView> cells, int patchIdField);
// A data row's patch: the text of its id field, else its data row number.
std::string PatchName(std::span<const CellView> cells, int patchIdField, long row);
// "data row 3 (patch A3)", for messages.
std::string DataRowText(std::span<const CellView> cells, int patchIdField, long row);

// The refusal of a spectral cell that is no sample value (ParseMarkedSample
// refused it): a DataError naming the file, the line, the row, its patch
// and the field, in the words of MarkedSampleProblem.
DataError SampleRefusal(const std::string &file, int line, std::span<const CellView> cells, int patchIdField,
                        long row, const std::string &field, const CellView &cell,
                        const DecimalMark &mark = {});

// Keeps the one patch --plot or --show asked for (by its name, else by its
// data row number, else the first) and nothing else, whatever the file size.
class PatchPicker {
public:
    PatchPicker() = default;  // wants no patch
    explicit PatchPicker(std::optional<std::string> wanted);

    bool Active() const { return active_; }
    // Whether row `row` (from 1) named `id` may be the one; `id` is only
    // looked at when the patch is wanted by name.
    bool Wants(int row, std::string_view id);
    // Keeps `patch` when it is the one; returns where it is kept, else null.
    PatchCurves *Offer(PatchCurves patch);
    // The chosen patch, or a DataError naming `fileName`.
    const PatchCurves &Chosen(const std::string &fileName) const;

private:
    bool active_ = false;
    std::optional<std::string> wanted_;
    std::optional<int> wantedRow_;
    std::optional<PatchCurves> byName_, byRow_;
    std::vector<std::string> firstNames_;  // for the message when nothing matches
    bool more_ = false;
    bool anyRow_ = false;
};

// A replacement for one cell of the current row: `text`, or the converted
// value of band `band` (an index into the converted bands) when that is set;
// `drop`: the cell goes, with the separator before it (after it, for the
// first cells).
struct CellEdit {
    int field = 0;
    std::string_view text;
    int band = -1;
    bool drop = false;
    bool readPast = false;  // 16 bytes past `text` may be read (a rounded value's)
};

class TableConverter {
public:
    TableConverter(const std::vector<std::string> &fieldNames, const BandLayout &layout,
                   const Conversion &conversion, int patchIdField, std::string fileName,
                   PatchPicker &picker, const DecimalsChoice &decimals = {});
    TableConverter(const TableConverter &) = delete;  // Reading() points into it
    TableConverter &operator=(const TableConverter &) = delete;

    // Reads the row's spectral values and converts them; errors name the
    // file, `line`, the data row and the field. Fills Before(), After() and
    // the edits, valid until the next row. `parseOnly` reads the values and
    // no more (the first pass, which checks colorimetry).
    void Convert(std::span<const CellView> cells, int line, bool parseOnly = false);

    // The table's decimal mark, before the first row. A comma table's
    // values are read from their cells (the splitters read a point's).
    // Once a value has shown the mark, `others` (colorimetric fields) must
    // not show the other one either.
    void UseDecimalMark(const DecimalMark &mark, std::vector<int> others = {});

    // Where the next row's splitter may read its spectral values; Convert
    // reads the ones it left.
    const ValueReading &Reading() const { return reading_; }

    // Appends `rowText` with every edited cell replaced, in one piece.
    void WriteRow(std::string_view rowText, std::span<const CellView> cells, std::string &out);
    // Data rows before the next one: rows are numbered across chunks.
    void StartAt(long rowsBefore) { rows_ = rowsBefore; }

    std::span<const double> Before() const { return before_; }  // every band, ascending
    std::span<const double> After() const {
        if (writtenPending_) FillWritten();
        return after_;
    }
    // Adds an edit of another field (or drops it), keeping the edits in field order.
    void AddEdit(int field, std::string_view text, bool drop = false);
    long Rows() const { return rows_; }
    // "data row 3 (patch A3)", for messages.
    std::string RowText(std::span<const CellView> cells) const;
    int PatchIdField() const { return patchIdField_; }
    // The current row's colour difference and colours, for the patch --plot shows.
    void NoteDeltaE(double deltaE2000, const PatchColours &colours) {
        if (offered_ == nullptr) return;
        offered_->deltaE2000 = deltaE2000;
        offered_->colours = colours;
    }

private:
    // The converted values' edits to --decimals keep or N; After() then
    // holds the values as written, which the colorimetry is computed from.
    void WriteRounded(std::span<const CellView> cells);
    // The layout of the k-th converted value in field order.
    DecimalLayout RoundedLayout(std::span<const CellView> cells, std::size_t k) const;
    // The most decimals of the row's converted cells that are neither plain
    // (fixed_ marks those) nor in exponent form; -1 for none.
    int OtherFormPlaces(std::span<const CellView> cells) const;
    // A comma table's row as a point table's: its converted cells' texts
    // with points, so that their decimals are counted as a point's are.
    // Refuses a value that holds a point.
    std::span<const CellView> PointCells(std::span<const CellView> cells, int line);
    // After()'s rounded values from fixed_, which only colorimetry and views read.
    void FillWritten() const;

    const std::vector<std::string> &fieldNames_;
    const BandLayout &layout_;
    Conversion conversion_;
    int patchIdField_;
    std::string fileName_;
    PatchPicker &picker_;
    bool copy_;
    std::size_t offset_;  // first converted band within every band
    std::size_t leadingDropped_ = 0;  // dropped fields that are the row's first cells
    std::vector<double> before_;
    mutable std::vector<double> after_;
    std::vector<double> source_, result_;
    std::vector<int> byField_;  // converted bands in field order, as indices into `converted`
    std::vector<CellEdit> bandEdits_;  // their edits, for the shortest text
    std::vector<int> bandOfField_;     // for reading_
    std::vector<unsigned char> read_;  // for reading_
    std::vector<signed char> places_;  // for reading_
    ValueReading reading_;
    std::vector<char> row_;  // the row being written
    std::vector<SampleDigits> digits_;  // of result_
    DecimalsChoice decimals_;
    std::vector<FixedDigits> fixed_;       // --decimals: the converted values rounded, in field order
    std::string roundedText_;              // and their text
    int rowPlaces_ = -1;                   // --decimals own: the row's most decimals
    mutable bool writtenPending_ = false;  // after_ still lacks fixed_'s values
    std::vector<CellEdit> edits_;
    DecimalMark mark_;
    std::vector<int> markedOthers_;  // other value fields whose cells the mark holds for
    std::vector<CellView> pointCells_;  // a comma table's row, its values' marks written as points
    std::string pointText_;             // their text
    PatchCurves *offered_ = nullptr;  // the current row, when the picker kept it
    long rows_ = 0;
};

}  // namespace tarvik_convert
