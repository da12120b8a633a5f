/*
 * Reads a measurement file into tables of text cells, along with the line number where each row
 * starts. ReadTables settles the format and hands one LineReader to ReadCgats, which may find
 * several tables, or to ReadCsv, which yields exactly one. Both take the field names first, run
 * NameFields on them and then hold every row to that number of fields. Values stay text here, and
 * a row of the wrong width ends in a DataError.
 */
#include "read_tables.h"

#include "cgats_tokens.h"
#include "colorimetric_fields.h"
#include "convert_stream.h"
#include "csv_records.h"
#include "errors.h"
#include "text_case.h"
#include "wavelength_bands.h"

namespace tarvik_convert {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A quoted token is data even when it spells a keyword, so a quoted END_DATA does not end the
// section.
bool IsWord(const CellView &token, std::string_view word) {
    return !token.quoted && EqualsIgnoringCase(token.text, word);
}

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
    // wavelengths and colours both end up with one entry per field and share its index. The
    // spectral fields are gathered first because ClassifyFields takes their positions as input.
    std::vector<int> spectral;
    for (std::size_t f = 0; f < table.fields.size(); ++f) {
        table.wavelengths.push_back(WavelengthInName(table.fields[f]));
        if (table.wavelengths.back()) spectral.push_back(static_cast<int>(f));
    }
    table.colours.resize(table.fields.size());
    for (const ColorimetricField &field : ClassifyFields(table.fields, spectral).recomputable) {
        table.colours[static_cast<std::size_t>(field.field)] = ColourOf(field.quantity);
    }
}

std::string RowWidthError(std::size_t row, std::size_t values, std::size_t fields) {
    return "data row " + std::to_string(row) + " has " + std::to_string(values) +
           " values but the format has " + std::to_string(fields) + " fields";
}

void ReadCgats(LineReader &reader, ReadFile &file) {
    const std::string &name = reader.Name();
    // Lines outside a data section are read token by token, so a format may start, name its fields
    // and end on a single line; inside one, a line is a row. END_DATA_FORMAT goes back to kHeader,
    // where keywords or BEGIN_DATA may follow.
    enum class Part { kHeader, kFormat, kData } part = Part::kHeader;
    ReadTable table;
    std::vector<CellView> tokens;
    bool anyText = false;
    int formatLine = 0;
    for (std::string_view line = reader.NextLine(); !line.empty(); line = reader.NextLine()) {
        // The mark would otherwise stick to the first word and hide a keyword.
        if (reader.Line() == 1 && line.substr(0, 3) == kByteOrderMark) line.remove_prefix(3);
        TokenizeCgatsLine(line, name, reader.Line(), tokens, kMaxFields);
        if (tokens.empty()) continue;
        if (tokens.size() > kMaxFields) {
            throw DataError(ErrorPlace{name, reader.Line()},
                            "a line holds more than " + std::to_string(kMaxFields) + " values");
        }
        for (const CellView &token : tokens) {
            if (IsWord(token, ".INCLUDE") || IsWord(token, "$INCLUDE")) {
                throw DataError(ErrorPlace{name, reader.Line()},
                                "include directives are not supported: the file must hold all of "
                                "its own data");
            }
        }
        if (part == Part::kData) {
            if (IsWord(tokens[0], "END_DATA")) {
                file.tables.push_back(std::move(table));
                // A fresh table, so the next one needs a format of its own, and keywords after
                // END_DATA belong to it.
                table = ReadTable{};
                part = Part::kHeader;
                continue;
            }
            if (tokens.size() != table.fields.size()) {
                throw DataError(ErrorPlace{name, reader.Line()},
                                RowWidthError(table.lines.size() + 1, tokens.size(), table.fields.size()));
            }
            // Cells lie row after row in one list: with 10 fields, and counting from 0, field 3 of
            // row 2 is cells[23].
            for (const CellView &token : tokens) table.cells.emplace_back(token.text);
            table.lines.push_back(reader.Line());
            continue;
        }
        for (std::size_t t = 0; t < tokens.size(); ++t) {
            const CellView &token = tokens[t];
            if (part == Part::kFormat) {
                if (IsWord(token, "END_DATA_FORMAT")) {
                    part = Part::kHeader;
                } else if (table.fields.size() == kMaxFields) {
                    throw DataError(ErrorPlace{name, reader.Line()},
                                    "the data format names more than " + std::to_string(kMaxFields) + " fields");
                } else {
                    table.fields.emplace_back(token.text);
                }
            } else if (IsWord(token, "BEGIN_DATA_FORMAT")) {
                part = Part::kFormat;
                formatLine = reader.Line();
            } else if (IsWord(token, "BEGIN_DATA")) {
                // formatLine stays nonzero from BEGIN_DATA_FORMAT to BEGIN_DATA, so a section that
                // names no fields still counts as a format.
                if (table.fields.empty() && formatLine == 0) {
                    throw DataError(ErrorPlace{name, reader.Line()},
                                    "BEGIN_DATA without a BEGIN_DATA_FORMAT section before it");
                }
                NameFields(table);
                formatLine = 0;
                part = Part::kData;
                break;
            } else if (t == 0 && tokens.size() == 1 && !anyText && !token.quoted) {
                // Only a single bare word on the first line with any text, such as CGATS.17, is
                // kept as the sheet; later single words are left alone.
                file.sheet = std::string(token.text);
            } else if (t == 0 && tokens.size() > 1 && !token.quoted && !IsWord(token, "KEYWORD")) {
                table.keywords.emplace_back(std::string(token.text), std::string(tokens[1].text));
                break;
            } else {
                break;  // a declaration, or words the converter leaves alone
            }
        }
        anyText = true;
    }
    if (part == Part::kData) {
        throw DataError(ErrorPlace{name, reader.Line()},
                        "the data section has no END_DATA: the file is truncated");
    }
    if (part == Part::kFormat) {
        throw DataError(ErrorPlace{name, formatLine},
                        "BEGIN_DATA_FORMAT has no END_DATA_FORMAT: the file is truncated");
    }
    if (!anyText) throw DataError(name, "the file is empty");
    // Tables are stored at END_DATA, so a file with a format but no data section ends up here too.
    if (file.tables.empty()) {
        throw DataError(name, "there is no BEGIN_DATA_FORMAT section: the file is truncated or holds "
                              "no measurements");
    }
}

void ReadCsv(LineReader &reader, char delimiter, ReadFile &file) {
    const std::string &name = reader.Name();
    std::string_view line = reader.NextLine();
    std::size_t skip = line.substr(0, 3) == kByteOrderMark ? 3 : 0;
    // Moves past blank lines to the header. The mark can stand only at the start of the file, so
    // skip falls to 0 after the first line.
    while (!line.empty() && IsBlankLine(line.substr(skip))) {
        line = reader.NextLine();
        skip = 0;
    }
    if (line.empty()) throw DataError(name, "the file is empty");
    // 0 means undecided: the header line then settles the delimiter for the whole file.
    if (delimiter == 0) delimiter = PickDelimiter(line.substr(skip, line.find('\n')));

    ReadTable table;
    Record record;
    ReadRecord(reader, delimiter, record, skip);
    if (record.cells.size() > kMaxFields) {
        throw DataError(ErrorPlace{name, reader.Line()},
                        "the header has more than " + std::to_string(kMaxFields) + " fields");
    }
    for (const CellView &cell : record.cells) table.fields.push_back(Trim(CellText(cell)));
    NameFields(table);
    for (line = reader.NextLine(); !line.empty(); line = reader.NextLine()) {
        if (IsBlankLine(line)) continue;
        // Taken before ReadRecord, which is handed the reader and may move it on, so errors and
        // table.lines name the line where the record begins.
        const int first = reader.Line();
        ReadRecord(reader, delimiter, record);
        if (record.cells.size() != table.fields.size()) {
            throw DataError(ErrorPlace{name, first},
                            RowWidthError(table.lines.size() + 1, record.cells.size(), table.fields.size()));
        }
        for (const CellView &cell : record.cells) table.cells.push_back(CellText(cell));
        table.lines.push_back(first);
    }
    // A header with no rows under it is still stored as a table.
    file.tables.push_back(std::move(table));
}

}  // namespace

ReadFile ReadTables(ByteSource &source, InputFormat format, const std::string &name) {
    LineReader reader(source, name);
    ReadFile file;
    // Only kDetect looks at the content; a format named by the caller is taken at its word.
    file.cgats = format == InputFormat::kCgats ||
                 (format == InputFormat::kDetect && LooksLikeCgats(reader.Peek(kDetectionWindow)));
    if (file.cgats) {
        ReadCgats(reader, file);
    } else {
        ReadCsv(reader, format == InputFormat::kTsv ? '\t' : 0, file);
    }
    return file;
}

}  // namespace tarvik_convert
