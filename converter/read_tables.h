// The tables of a measurement file as the converter reads them, converting
// nothing: field names, keywords and the cells of every data row. For hosts
// that load a file's data (the Python binding's read_measurements): the
// formats' own readers find the tables and split the records, so a file
// reads as the converter reads it, and its values are read, and refused,
// by the converter's own rules.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "byte_stream.h"
#include "facts.h"
#include "row_converter.h"

namespace tarvik_convert {

struct ReadTable {
    std::vector<std::string> fields;
    // The wavelength (nm) each field's name carries, as the converter finds
    // its spectral fields; nothing for other fields.
    std::vector<std::optional<double>> wavelengths;
    // The colour each colorimetric field holds, as the converter recomputes
    // it: its space ("XYZ", "xyY", "Lab" or "LCh") and component ("X", "L",
    // "h", ...); empty for other fields and for incomplete groups.
    std::vector<std::pair<std::string, std::string>> colours;
    // Keyword and value of each header line, in the file's order; a later
    // CGATS table's follow the first header's, which speaks for the file.
    std::vector<std::pair<std::string, std::string>> keywords;
    std::optional<std::string> recorded;  // an earlier conversion's TARVIK_CONVERSION (CGATS)
    int patchIdField = -1;  // the field that names patches, in messages
    std::string file;       // the file's name, as messages give it
    std::string where;      // the file, and which table when there are more
    DecimalMark decimals;   // of its spectral values, as the converter finds it
};

// What a host takes of the tables as they are read.
class TableVisitor {
public:
    virtual ~TableVisitor() = default;
    // A table starts; false: its rows are read (and refused) but not handed over.
    virtual bool Table(const ReadTable &table) = 0;
    // A data row of a table taken, starting on `line`; `row` counts from 1.
    virtual void Row(std::span<const CellView> cells, int line, long row) = 0;
};

// Every table of `source`, in order. Throws DataError, naming `name`, the
// line and the fault, on what the converter could not read either; a table
// without a spectral field is read all the same. True for a CGATS file.
bool ReadTables(ByteSource &source, InputFormat format, const std::string &name, TableVisitor &visitor);

// The value of a row's spectral cell `field`, or the converter's refusal of
// it: a DataError naming the file, line, data row, patch and field.
double SpectralValue(const ReadTable &table, std::span<const CellView> cells, std::size_t field, int line,
                     long row);
// The same for a colorimetric cell, read as the converter reads those.
double ColorimetricValue(const ReadTable &table, std::span<const CellView> cells, std::size_t field, int line,
                         long row);

}  // namespace tarvik_convert
