/*
 * Converts the spectral cells of one table row after another and writes each row back with its
 * other kept cells as they were. Convert takes the row's values, from the splitter where it has
 * read them and else by parsing, runs them through TarvikCalTransform and lists the changes in
 * edits_, sorted by field. WriteRow then walks that list once, copying the gaps between edited
 * cells from the old row. Edits may point into roundedText_, and the results are those of the last
 * row converted, so WriteRow has to run before the next Convert. PatchPicker keeps the curves of
 * the patch to plot.
 */
#include "row_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "TarvikStandard.h"
#include "colour_values.h"
#include "errors.h"
#include "sample_text.h"
#include "text_case.h"

namespace tarvik_convert {
namespace {

// Lays out a cell's new text, written at [text, end), as its old text
// `old` was: right-aligned in the old width when that had leading blanks
// (its trailing ones kept), left-aligned when it had only trailing ones, so
// columns padded to line up still do. A text too long for the width grows
// the cell from its start: a delimited cell's blanks are its padding (the
// blanks before a CGATS value are separators, never in `old`). Writes at
// most old.size() bytes more than the text; returns the new end.
char *AlignLikeCell(char *text, char *end, std::string_view old) {
    if (old.empty() || (old.front() != ' ' && old.back() != ' ')) return end;
    const std::size_t length = static_cast<std::size_t>(end - text);
    const std::size_t last = old.find_last_not_of(' ');
    const std::size_t trail = last == std::string_view::npos ? 0 : old.size() - 1 - last;
    if (old.front() != ' ') {
        const std::size_t fill = old.size() > length ? old.size() - length : 0;
        std::memset(end, ' ', fill);
        return end + fill;
    }
    // With old "  0.52 ", trail is 1 and room 6: a new "0.487" gets pad 1 and becomes " 0.487 ",
    // as wide as before. The text moves right within its own buffer, so the ranges can overlap and
    // memmove is needed; the blanks go in only after it.
    const std::size_t room = old.size() - trail;
    const std::size_t pad = room > length ? room - length : 0;
    std::memmove(text + pad, text, length);
    std::memset(text, ' ', pad);
    std::memset(text + pad + length, ' ', trail);
    return text + pad + length + trail;
}

}  // namespace

// Undoes the doubling of quotes in an escaped cell: a""b becomes a"b. The loop keeps the first
// quote of a pair and skips the second, so four in a row give two.
std::string CellText(const CellView &cell) {
    if (!cell.escaped) return std::string(cell.text);
    std::string text;
    for (std::size_t i = 0; i < cell.text.size(); ++i) {
        text += cell.text[i];
        if (cell.text[i] == '"' && i + 1 < cell.text.size() && cell.text[i + 1] == '"') ++i;
    }
    return text;
}

// A dropped cell takes one neighbouring delimiter with it. In "a,b,c", dropping field 1 removes
// ",b"; a field in the leading run has no kept cell before it and removes the delimiter after it
// instead, "a," for field 0. The leading run must leave at least one cell in the row, since
// cells[field + 1] is read.
std::pair<std::size_t, std::size_t> DropSpan(std::span<const CellView> cells, std::size_t field,
                                             std::size_t leading) {
    const CellView &cell = cells[field];
    if (field < leading) return {cell.offset, cells[field + 1].offset};
    return {cells[field - 1].offset + cells[field - 1].length, cell.offset + cell.length};
}

// Counts the dropped fields that form an unbroken run from field 0: {0, 1, 4} gives 2. The list
// has to be in ascending order.
std::size_t LeadingDropped(std::span<const int> dropped) {
    std::size_t leading = 0;
    while (leading < dropped.size() && dropped[leading] == static_cast<int>(leading)) ++leading;
    return leading;
}

std::string WithoutCells(std::string_view text, std::span<const CellView> cells,
                         std::span<const int> dropped) {
    const std::size_t leading = LeadingDropped(dropped);
    std::string kept;
    std::size_t position = 0;
    // The spans do not overlap because the fields ascend: for "a,b,c,d,e" without 0, 1 and 4 they
    // are bytes 0 to 2, 2 to 4 and 7 to 9, ends excluded, which leaves "c,d".
    for (const int field : dropped) {
        const auto [from, to] = DropSpan(cells, static_cast<std::size_t>(field), leading);
        kept.append(text.substr(position, from - position));
        position = to;
    }
    return kept.append(text.substr(position));
}

int FindPatchIdField(const std::vector<std::string> &fieldNames,
                     std::span<const char *const> names) {
    // The outer loop runs over the wanted names, so an earlier name wins even when a later one
    // stands further left in the table.
    for (const char *name : names) {
        for (std::size_t i = 0; i < fieldNames.size(); ++i) {
            if (EqualsIgnoringCase(fieldNames[i], name)) return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<std::string> PatchId(std::span<const CellView> cells, int patchIdField) {
    if (patchIdField < 0) return std::nullopt;
    return CellText(cells[static_cast<std::size_t>(patchIdField)]);
}

std::string PatchName(std::span<const CellView> cells, int patchIdField, long row) {
    return patchIdField >= 0 ? CellText(cells[static_cast<std::size_t>(patchIdField)])
                             : std::to_string(row);
}

std::string DataRowText(std::span<const CellView> cells, int patchIdField, long row) {
    std::string text = "data row " + std::to_string(row);
    if (patchIdField >= 0) {
        text += " (patch " + CellText(cells[static_cast<std::size_t>(patchIdField)]) + ")";
    }
    return text;
}

// The message quotes the cell as it stands in the file, so callers pass the original cells and not
// those of PointCells, whose marks are changed.
DataError SampleRefusal(const std::string &file, int line, std::span<const CellView> cells, int patchIdField,
                        long row, const std::string &field, const CellView &cell, const DecimalMark &mark) {
    DataError error(ErrorPlace{file, line}, DataRowText(cells, patchIdField, row) + ", field '" + field +
                                                "': " + MarkedSampleProblem(CellText(cell), mark));
    error.patch = PatchId(cells, patchIdField);
    error.field = field;
    return error;
}

PatchPicker::PatchPicker(std::optional<std::string> wanted)
    : active_(true), wanted_(std::move(wanted)) {
    // Only a wanted name made of digits alone may also mean a data row. The limit of nine digits
    // keeps stoi within int, at most 999999999.
    if (wanted_ && !wanted_->empty() &&
        wanted_->find_first_not_of("0123456789") == std::string::npos && wanted_->size() < 10) {
        wantedRow_ = std::stoi(*wanted_);
    }
}

// Has to be asked for each data row, chosen or not: it records that there was a row and collects
// the first five names for the message in Chosen. With no patch named, it wants rows until Offer
// has filled byRow_, so the first one is taken. Otherwise the name and the row number are looked
// for separately, each until its slot is filled.
bool PatchPicker::Wants(int row, std::string_view id) {
    if (!active_) return false;
    anyRow_ = true;
    if (!wanted_) return !byRow_;
    if (firstNames_.size() < 5) {
        firstNames_.emplace_back(id);
    } else {
        more_ = true;
    }
    return (!byName_ && id == *wanted_) || (!byRow_ && wantedRow_ && row == *wantedRow_);
}

// The name is tried before the row number, so a patch that matches both fills byName_ and leaves
// byRow_ open. The pointer returned is to the picker's own copy; null means the patch was not
// kept.
PatchCurves *PatchPicker::Offer(PatchCurves patch) {
    if (!wanted_) {
        byRow_ = std::move(patch);
        return &*byRow_;
    }
    if (!byName_ && patch.id == *wanted_) {
        byName_ = std::move(patch);
        return &*byName_;
    }
    if (!byRow_ && wantedRow_ && patch.row == *wantedRow_) {
        byRow_ = std::move(patch);
        return &*byRow_;
    }
    return nullptr;
}

const PatchCurves &PatchPicker::Chosen(const std::string &fileName) const {
    if (!anyRow_) throw DataError(fileName, "there is no patch to plot or show: no data rows");
    // A name beats a row number: for "3", a patch called 3 in row 10 is chosen over data row 3,
    // even though that row came first.
    if (byName_) return *byName_;
    if (byRow_) return *byRow_;
    std::string known;
    for (std::size_t i = 0; i < firstNames_.size(); ++i) known += (i ? ", " : "") + firstNames_[i];
    if (more_) known += ", ...";
    throw DataError(fileName, "no patch '" + *wanted_ + "' (patches are " + known +
                                  "; a data row number also works)");
}

// offset_ is where the converted bands start among all of them, counted in wavelength steps of 10:
// all from 380 and converted from 400 gives 2. One offset serves the whole run, so both lists need
// to ascend in that step without gaps, and neither may be empty.
TableConverter::TableConverter(const std::vector<std::string> &fieldNames,
                               const BandLayout &layout, const Conversion &conversion,
                               int patchIdField, std::string fileName, PatchPicker &picker,
                               const DecimalsChoice &decimals)
    : fieldNames_(fieldNames),
      layout_(layout),
      conversion_(conversion),
      patchIdField_(patchIdField),
      fileName_(std::move(fileName)),
      picker_(picker),
      copy_(conversion.from == conversion.to),
      offset_(static_cast<std::size_t>(
          (layout.converted.front().wavelength - layout.all.front().wavelength) / 10)),
      before_(layout.all.size()),
      after_(layout.all.size()),
      source_(layout.converted.size()),
      result_(layout.converted.size()),
      bandOfField_(fieldNames.size(), -1),
      read_(layout.all.size(), 0),
      places_(layout.all.size(), -1),
      decimals_(decimals) {
    for (std::size_t i = 0; i < layout.converted.size(); ++i) byField_.push_back(static_cast<int>(i));
    // byField_ lists the converted bands in the order of their columns, which can differ from
    // wavelength order: bands in fields 7, 5, 6 give {1, 2, 0}. Edits made in this order are
    // already sorted for WriteRow.
    std::sort(byField_.begin(), byField_.end(), [&](int a, int b) {
        return layout.converted[static_cast<std::size_t>(a)].field <
               layout.converted[static_cast<std::size_t>(b)].field;
    });
    for (int i : byField_) {
        bandEdits_.push_back({layout.converted[static_cast<std::size_t>(i)].field, {}, i});
    }
    for (std::size_t b = 0; b < layout.all.size(); ++b) {
        bandOfField_[static_cast<std::size_t>(layout.all[b].field)] = static_cast<int>(b);
    }
    const bool wantsPlaces =
        decimals_.mode == DecimalsChoice::Mode::kKeep || decimals_.mode == DecimalsChoice::Mode::kOwn;
    // Gives the splitter views of the vectors it fills while it scans a row, so these must not be
    // resized after this. Decimal places are asked for only in the modes that use them.
    reading_ = {bandOfField_, before_, read_, wantsPlaces ? std::span<signed char>(places_) : std::span<signed char>()};
    edits_.reserve(fieldNames.size());
    leadingDropped_ = LeadingDropped(layout.droppedFields);
}

std::string TableConverter::RowText(std::span<const CellView> cells) const {
    return DataRowText(cells, patchIdField_, rows_);
}

void TableConverter::UseDecimalMark(const DecimalMark &mark, std::vector<int> others) {
    mark_ = mark;
    if (mark_.commaReadable && !mark_.seen.empty()) markedOthers_ = std::move(others);
    // A splitter reads a point's number: a comma table's cells are read here.
    reading_.bandOfField = mark_.Comma() ? std::span<const int>() : std::span<const int>(bandOfField_);
}

std::span<const CellView> TableConverter::PointCells(std::span<const CellView> original, int line) {
    // The room for all cells is taken before the first is copied: the new views point into
    // pointText_, and a resize midway would leave them dangling. They last until the next row
    // overwrites the buffer.
    std::size_t room = 0;
    for (const SpectralBand &band : layout_.all) room += original[static_cast<std::size_t>(band.field)].text.size();
    if (pointText_.size() < room) pointText_.resize(room);
    pointCells_.assign(original.begin(), original.end());
    char *at = pointText_.data();
    for (const SpectralBand &band : layout_.all) {
        CellView &cell = pointCells_[static_cast<std::size_t>(band.field)];
        // In a comma table a point in a spectral cell is refused and not read as a second kind of
        // mark; after that, "0,52" becomes "0.52" for the parser.
        for (const char c : cell.text) {
            if (c == '.') {
                throw SampleRefusal(fileName_, line, original, patchIdField_, rows_,
                                    fieldNames_[static_cast<std::size_t>(band.field)], cell, mark_);
            }
        }
        for (std::size_t i = 0; i < cell.text.size(); ++i) at[i] = cell.text[i] == ',' ? '.' : cell.text[i];
        cell.text = std::string_view(at, cell.text.size());
        at += cell.text.size();
    }
    return pointCells_;
}

// Handles one data row: reads and checks the values, converts them and prepares edits_. The row is
// counted first because refusals and patch names use rows_. With parseOnly it returns after the
// checks, and edits_ and the results are then not this row's.
void TableConverter::Convert(std::span<const CellView> original, int line, bool parseOnly) {
    ++rows_;
    offered_ = nullptr;
    const std::span<const CellView> cells = mark_.Comma() ? PointCells(original, line) : original;
    for (std::size_t b = 0; b < layout_.all.size(); ++b) {
        if (read_[b] != 0) continue;  // the splitter read it
        const auto field = static_cast<std::size_t>(layout_.all[b].field);
        const auto value = ParseSampleValue(cells[field].text);
        if (!value) {
            throw SampleRefusal(fileName_, line, original, patchIdField_, rows_, fieldNames_[field],
                                original[field], mark_);
        }
        before_[b] = *value;
    }
    for (const int other : markedOthers_) {
        const CellView &cell = original[static_cast<std::size_t>(other)];
        const char wrong = mark_.Comma() ? '.' : ',';
        if (cell.text.find(wrong) != std::string_view::npos && MarkOf(cell.text) == wrong) {
            throw SampleRefusal(fileName_, line, original, patchIdField_, rows_,
                                fieldNames_[static_cast<std::size_t>(other)], cell, mark_);
        }
    }
    if (parseOnly) return;
    // Bands outside the converted range keep the value read; only the part from offset_ on, count
    // values long, is overwritten below.
    after_ = before_;
    writtenPending_ = false;
    const std::size_t count = source_.size();
    std::copy_n(before_.begin() + static_cast<std::ptrdiff_t>(offset_), count, source_.begin());
    if (TarvikCalTransform(source_.data(), static_cast<std::int32_t>(count), conversion_.from,
                           conversion_.to, conversion_.condition, result_.data()) != 1) {
        throw DataError(fileName_, "the library refused the conversion");
    }
    // Values near the top of binary64 may convert to infinity.
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(result_[i])) {
            DataError error = NonFiniteValue(
                fileName_ + ":" + std::to_string(line), RowText(cells),
                fieldNames_[static_cast<std::size_t>(layout_.converted[i].field)], "the converted value");
            error.line = line;
            error.patch = PatchId(cells, patchIdField_);
            throw error;
        }
    }
    std::copy(result_.begin(), result_.end(), after_.begin() + static_cast<std::ptrdiff_t>(offset_));

    // When from equals to, no band gets an edit, so WriteRow copies those cells byte for byte and
    // only the dropped fields change.
    edits_.clear();
    if (!copy_ && decimals_.mode != DecimalsChoice::Mode::kShortest) {
        WriteRounded(cells);
    } else if (!copy_) {
        // Their text is written by WriteRow, straight into the row.
        edits_.assign(bandEdits_.begin(), bandEdits_.end());
    }
    for (const int field : layout_.droppedFields) AddEdit(field, {}, true);

    if (picker_.Active()) {
        // Unquoted, as --patch names it and as the views show it.
        std::string id = PatchName(cells, patchIdField_, rows_);
        if (picker_.Wants(static_cast<int>(rows_), id)) {
            PatchCurves patch;
            patch.id = std::move(id);
            patch.row = static_cast<int>(rows_);
            patch.line = line;
            for (const SpectralBand &band : layout_.all) patch.wavelengths.push_back(band.wavelength);
            patch.before = before_;
            patch.after.assign(After().begin(), After().end());
            offered_ = picker_.Offer(std::move(patch));
        }
    }
}

void TableConverter::WriteRounded(std::span<const CellView> cells) {
    // A plain cell's decimals (--decimals keep) or N take the fixed form's
    // own path: all the row's values rounded, then all laid out, as the
    // shortest digits are. Any other layout takes the general one.
    if (fixed_.size() < byField_.size()) fixed_.resize(byField_.size());
    // A places of -1 marks a value that does not take the fixed form; the later loops then send it
    // through RoundedLayout and WriteInLayout.
    if (decimals_.mode == DecimalsChoice::Mode::kFixed) {
        for (std::size_t k = 0; k < byField_.size(); ++k) {
            const auto i = static_cast<std::size_t>(byField_[k]);
            if (!RoundFixed(result_[i], decimals_.places, fixed_[k])) fixed_[k].places = -1;
        }
    } else {
        // keep: each plain cell's decimals. own: the row's most among them, as
        // a re-saved "0.8" beside "0.8523" stands for 0.8000. An exponent
        // cell (or another form) keeps its own layout either way.
        // The splitter mostly found them as it read the value; in a comma
        // table the cells' text is another's (PointCells) and is scanned.
        // keep rounds each value as soon as its decimals are known.
        rowPlaces_ = -1;
        const bool split = !mark_.Comma();
        const bool own = decimals_.mode == DecimalsChoice::Mode::kOwn;
        // In own mode the rounding has to wait until the largest number of decimals in the row is
        // known, so this pass only stores each cell's count. With "0.8" beside "0.8523",
        // rowPlaces_ becomes 4 and a result of 0.79 is written "0.7900".
        for (std::size_t k = 0; k < byField_.size(); ++k) {
            const auto i = static_cast<std::size_t>(byField_[k]);
            const std::size_t b = offset_ + i;
            const int places =
                split && read_[b] != 0 && places_[b] >= 0
                    ? places_[b]
                    : PlainCellDecimals(cells[static_cast<std::size_t>(layout_.converted[i].field)].text);
            fixed_[k].places = places;
            rowPlaces_ = std::max(rowPlaces_, places);
            if (!own && places >= 0 && !RoundFixed(result_[i], places, fixed_[k])) fixed_[k].places = -1;
        }
        if (own) {
            rowPlaces_ = std::max(rowPlaces_, OtherFormPlaces(cells));
            for (std::size_t k = 0; k < byField_.size(); ++k) {
                if (fixed_[k].places < 0) continue;
                const auto i = static_cast<std::size_t>(byField_[k]);
                if (!RoundFixed(result_[i], rowPlaces_, fixed_[k])) fixed_[k].places = -1;
            }
        }
    }
    writtenPending_ = true;  // their values, for After(), when asked for
    // Each value's text follows the one before in roundedText_ (grown only:
    // the edits of the row before are written by now), 16 bytes past each
    // readable: LayoutRoom and kFixedRoom leave them after any text.
    std::size_t room = 16;
    // First pass for the size alone: edits_ will hold views into roundedText_, so it may not grow
    // once the first text is written.
    for (std::size_t k = 0; k < byField_.size(); ++k) {
        room += fixed_[k].places >= 0 ? kFixedRoom : LayoutRoom(RoundedLayout(cells, k)) + 16;
    }
    if (roundedText_.size() < room) roundedText_.resize(room);
    char *at = roundedText_.data();
    for (std::size_t k = 0; k < byField_.size(); ++k) {
        const auto i = static_cast<std::size_t>(byField_[k]);
        char *const end = fixed_[k].places >= 0
                              ? LayOutFixed(at, fixed_[k])
                              : WriteInLayout(at, result_[i], RoundedLayout(cells, k), after_[offset_ + i]);
        WriteMark(at, end, mark_.mark);
        edits_.push_back({layout_.converted[i].field, std::string_view(at, static_cast<std::size_t>(end - at)),
                          -1, false, true});
        at = end;
    }
}

DecimalLayout TableConverter::RoundedLayout(std::span<const CellView> cells, std::size_t k) const {
    const auto field = layout_.converted[static_cast<std::size_t>(byField_[k])].field;
    const std::string_view text = cells[static_cast<std::size_t>(field)].text;
    if (decimals_.mode != DecimalsChoice::Mode::kOwn) return ChosenLayout(decimals_, text);
    DecimalLayout layout = LayoutOfCell(text);
    if (!layout.exponent) layout.decimals = std::max(layout.decimals, rowPlaces_);
    return layout;
}

int TableConverter::OtherFormPlaces(std::span<const CellView> cells) const {
    int places = -1;
    for (std::size_t k = 0; k < byField_.size(); ++k) {
        // Cells with a count are already in rowPlaces_. The result is -1 when no other cell is
        // without an exponent, which leaves the caller's maximum unchanged.
        if (fixed_[k].places >= 0) continue;
        const auto field = layout_.converted[static_cast<std::size_t>(byField_[k])].field;
        const DecimalLayout layout = LayoutOfCell(cells[static_cast<std::size_t>(field)].text);
        if (!layout.exponent) places = std::max(places, layout.decimals);
    }
    return places;
}

// Puts the rounded numbers in after_ in place of the unrounded results. It reads fixed_, so it has
// to run before the next row is rounded. Values without a fixed form are passed over, as
// WriteInLayout was given their places in after_.
void TableConverter::FillWritten() const {
    for (std::size_t k = 0; k < byField_.size(); ++k) {
        if (fixed_[k].places >= 0) after_[offset_ + static_cast<std::size_t>(byField_[k])] = FixedValue(fixed_[k]);
    }
    writtenPending_ = false;
}

// Inserts at the place that keeps edits_ sorted by field, on which WriteRow's single pass depends.
// The text is held as a view, so its bytes have to last until the row is written.
void TableConverter::AddEdit(int field, std::string_view text, bool drop) {
    const auto at = std::lower_bound(edits_.begin(), edits_.end(), field,
                                     [](const CellEdit &edit, int f) { return edit.field < f; });
    edits_.insert(at, {field, text, -1, drop});
}

namespace {

// Copies the `count` bytes of `text` at `position` to `at`, which has room
// for as many bytes as are left of `text` (and more). Most gaps between
// edited cells are one delimiter: a fixed sixteen-byte copy where the text
// has them, rather than a call.
char *CopyGap(char *at, std::string_view text, std::size_t position, std::size_t count) {
    if (count <= 16 && text.size() - position >= 16) {
        std::memcpy(at, text.data() + position, 16);
    } else {
        std::memcpy(at, text.data() + position, count);
    }
    return at + count;
}

}  // namespace

void TableConverter::WriteRow(std::string_view rowText, std::span<const CellView> cells,
                              std::string &out) {
    // The row's own bytes hold the old cells, room enough for their padding.
    std::size_t room = rowText.size();
    // The sum is an upper bound of what the loop writes: the old row covers the gaps and the
    // padding, and each edit adds its text, with sixteen bytes more where a fixed copy may write
    // past it.
    for (const CellEdit &edit : edits_) {
        room += edit.band >= 0 ? kSampleTextRoom : edit.text.size() + (edit.readPast ? 16 : 0);
    }
    if (row_.size() < room) row_.resize(room);
    if (!copy_ && decimals_.mode == DecimalsChoice::Mode::kShortest) {  // the bands' edits
        if (digits_.size() < result_.size()) digits_.resize(result_.size());
        FindSampleDigits(result_, digits_.data());
    }
    char *at = row_.data();
    // position is the first byte of the old row not yet copied or skipped. In "P1,0.50,0.60" an
    // edit of field 1 copies "P1,", writes the new text and sets position to 7; cells without an
    // edit go along with the next gap.
    std::size_t position = 0;
    for (const CellEdit &edit : edits_) {
        const auto field = static_cast<std::size_t>(edit.field);
        const CellView &cell = cells[field];
        if (edit.drop) {
            const auto [from, to] = DropSpan(cells, field, leadingDropped_);
            std::memcpy(at, rowText.data() + position, from - position);
            at += from - position;
            position = to;
            continue;
        }
        at = CopyGap(at, rowText, position, cell.offset - position);
        char *const text = at;
        if (edit.band >= 0) {
            const auto band = static_cast<std::size_t>(edit.band);
            at = FormatSampleTo(at, result_[band], digits_[band]);
            WriteMark(text, at, mark_.mark);
        } else if (edit.readPast && edit.text.size() <= 16) {
            // One fixed copy: a call's branches on a length that varies mispredict.
            std::memcpy(at, edit.text.data(), 16);
            at += edit.text.size();
        } else {
            std::memcpy(at, edit.text.data(), edit.text.size());
            at += edit.text.size();
        }
        at = AlignLikeCell(text, at, rowText.substr(cell.offset, cell.length));
        position = cell.offset + cell.length;
    }
    // Copies what follows the last edit, which is the whole row when there are no edits.
    std::memcpy(at, rowText.data() + position, rowText.size() - position);
    at += rowText.size() - position;
    out.append(row_.data(), static_cast<std::size_t>(at - row_.data()));
}

}  // namespace tarvik_convert
