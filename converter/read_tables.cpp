/*
 * Walks a measurement file table by table, converting nothing, and hands its fields, keywords and
 * data rows to a visitor. ReadTables describes each table in a ReadTable, settles its decimal mark
 * and shows it to the visitor; ReadData then splits that table's records before the next table is
 * looked for, since all of them come from one LineReader. SpectralValue and ColorimetricValue turn
 * single cells into numbers by the mark stored in the ReadTable, or throw an error that names the
 * cell.
 */
#include "read_tables.h"

#include "colorimetric_fields.h"
#include "colour_values.h"
#include "decimal_mark_scan.h"
#include "errors.h"
#include "formats.h"
#include "number_text.h"
#include "wavelength_bands.h"

namespace tarvik_convert {
namespace {

std::pair<std::string, std::string> ColourOf(Quantity quantity) {
    switch (quantity) {
        case Quantity::kX: return {"XYZ", "X"};
        case Quantity::kY: return {"XYZ", "Y"};
        case Quantity::kZ: return {"XYZ", "Z"};
        case Quantity::kChromaX: return {"xyY", "x"};
        case Quantity::kChromaY: return {"xyY", "y"};
        case Quantity::kLumaY: return {"xyY", "Y"};
        case Quantity::kL: return {"Lab", "L"};  // LCh's L too
        case Quantity::kA: return {"Lab", "a"};
        case Quantity::kB: return {"Lab", "b"};
        case Quantity::kChroma: return {"LCh", "C"};
        case Quantity::kHue: return {"LCh", "h"};
    }
    return {};
}

// The spectral and colorimetric fields, found as the converter finds them.
void NameFields(ReadTable &table) {
    std::vector<int> spectral;
    for (std::size_t f = 0; f < table.fields.size(); ++f) {
        table.wavelengths.push_back(WavelengthInName(table.fields[f]));
        if (table.wavelengths.back()) spectral.push_back(static_cast<int>(f));
    }
    // Sized to the fields first, so that a field the classification leaves out keeps a pair of
    // empty strings and the indexes match those of `fields`.
    table.colours.resize(table.fields.size());
    for (const ColorimetricField &field : ClassifyFields(table.fields, spectral).recomputable) {
        table.colours[static_cast<std::size_t>(field.field)] = ColourOf(field.quantity);
    }
}

void ReadData(FormatReader &format, LineReader &reader, std::size_t width, TableVisitor *visitor) {
    const RecordSyntax &syntax = format.Records();
    std::vector<CellView> cells;
    long rows = 0;
    bool isRecord = false;
    for (std::string_view data = format.NextData(isRecord); !data.empty(); data = format.NextData(isRecord)) {
        if (!isRecord) continue;
        const int line = reader.Line();
        int lines = 0;
        syntax.Split(data, line, width, cells, lines);
        // A record that splits into no cells is passed over before the count, so row numbers run
        // over records with cells only.
        if (cells.empty()) continue;
        ++rows;
        // Checked before the visitor is called: Row gets exactly one cell for each field, and an
        // index into `fields` is valid for its cells too.
        if (cells.size() != width) throw syntax.WrongWidth(rows, cells.size(), width, line, format.InputEnded(false));
        if (visitor != nullptr) visitor->Row(cells, line, rows);
    }
    format.InputEnded(true);
    format.EndData(rows, false);
    format.AfterData(false);
}

}  // namespace

bool ReadTables(ByteSource &source, InputFormat format, const std::string &name, TableVisitor &visitor) {
    LineReader reader(source, name);
    NullSink nothing;  // what a conversion would write
    OutputBuffer out(nothing);
    const OpenedFormat opened = OpenFormat(format, reader, out);
    FormatReader *tables = opened.reader.get();
    TableStart start;
    // Read as if some table were converted: a file without spectral fields
    // is no fault here.
    while (tables->NextTable(start, true)) {
        ReadTable table;
        table.fields = start.fields;
        table.keywords.assign(start.keywords.begin(), start.keywords.end());
        table.recorded = start.record;
        table.patchIdField = FindPatchIdField(start.fields, start.patchIdNames);
        table.file = name;
        table.where = start.where;
        NameFields(table);
        table.decimals = start.decimals;
        // The data is searched for a mark only where a comma may be one and none has been seen
        // yet. This comes before ReadData, which uses the records up.
        if (table.decimals.commaReadable && table.decimals.seen.empty()) {
            std::vector<int> spectral;
            for (std::size_t f = 0; f < table.wavelengths.size(); ++f) {
                if (table.wavelengths[f]) spectral.push_back(static_cast<int>(f));
            }
            int line = 0;
            const std::string_view window = tables->DataWindow(line);
            FindDecimalMark(table.decimals, window, line, tables->Records(), table.fields, spectral);
        }
        // Called once the ReadTable is complete, its decimal mark included. The table lives for
        // this turn of the loop only, so a visitor that needs it later must copy it.
        const bool taken = visitor.Table(table);
        tables->WriteHeader(std::nullopt);
        // A declined table is still read through with a null visitor, so a record of the wrong
        // width throws there as well.
        ReadData(*tables, reader, table.fields.size(), taken ? &visitor : nullptr);
        start = TableStart{};
    }
    return opened.format == InputFormat::kCgats;
}

double SpectralValue(const ReadTable &table, std::span<const CellView> cells, std::size_t field, int line,
                     long row) {
    if (const auto value = ParseMarkedSample(cells[field].text, table.decimals.mark)) return *value;
    throw SampleRefusal(table.file, line, cells, table.patchIdField, row, table.fields[field], cells[field],
                        table.decimals);
}

double ColorimetricValue(const ReadTable &table, std::span<const CellView> cells, std::size_t field, int line,
                         long row) {
    const std::string_view text = cells[field].text;
    // Once a spectral value has shown the table's mark, these hold it too, as the converter has it.
    const DecimalMark &mark = table.decimals;
    const char wrong = mark.Comma() ? '.' : ',';
    // Refused only when the table's mark is known and the cell uses the other one: with a comma as
    // the mark, a cell that MarkOf finds written with a point throws here instead of being read as
    // a number.
    if (mark.commaReadable && !mark.seen.empty() && text.find(wrong) != std::string_view::npos &&
        MarkOf(text) == wrong) {
        throw SampleRefusal(table.file, line, cells, table.patchIdField, row, table.fields[field], cells[field], mark);
    }
    if (const auto value = ValueOf(text)) return *value;
    DataError error(table.where + ":" + std::to_string(line),
                    NotANumberText(DataRowText(cells, table.patchIdField, row), table.fields[field],
                                   cells[field].text));
    // The place is set as separate members besides the message, so a host can use line, patch and
    // field without parsing the text.
    error.line = line;
    error.patch = PatchId(cells, table.patchIdField);
    error.field = table.fields[field];
    throw error;
}

}  // namespace tarvik_convert
