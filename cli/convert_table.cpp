/*
 * Converts the spectral values of a table held in memory and records the result as text edits and
 * as curves for each patch. CheckConversionOffered asks the library whether it accepts a set of
 * codes before real values are involved. ConvertTable then parses each row, passes the bands in
 * range to the library and turns the results into edits, leaving the table's own text untouched.
 * DescribeConversion words the note on what was done.
 */
#include "convert_table.h"

#include "TarvikStandard.h"
#include "errors.h"
#include "sample_text.h"

namespace tarvik_convert {

void CheckConversionOffered(const Conversion &conversion, const SupportedRange &range,
                            const std::string &where) {
    // The library is asked by a trial call on zeros, as long as the supported range, whose result
    // is thrown away. Only the return value matters, and anything but 1 is a refusal.
    std::vector<double> probe(static_cast<std::size_t>(range.count), 0.0);
    std::vector<double> result(probe.size());
    if (TarvikCalTransform(probe.data(), range.count, conversion.from, conversion.to,
                           conversion.condition, result.data()) != 1) {
        throw DataError(where, "the conversion from standard " + std::to_string(conversion.from) +
                                   " to standard " + std::to_string(conversion.to) +
                                   " under condition " + std::to_string(conversion.condition) +
                                   " is not offered (standards are 0, 1 and 2; conditions are 0 "
                                   "and 1)");
    }
}

ConvertedTable ConvertTable(const TextTable &table, const BandLayout &layout,
                            const Conversion &conversion, const std::string &fileName) {
    ConvertedTable converted;
    const std::size_t count = layout.converted.size();
    std::vector<double> source(count), result(count);
    const bool copy = conversion.from == conversion.to;

    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const Row &row = table.rows[r];
        PatchCurves patch;
        patch.row = static_cast<int>(r + 1);
        patch.line = row.line;
        patch.id = table.patchIdField >= 0
                       ? row.cells[static_cast<std::size_t>(table.patchIdField)].text
                       : std::to_string(r + 1);
        const std::string rowText =
            "data row " + std::to_string(r + 1) +
            (table.patchIdField >= 0 ? " (patch " + patch.id + ")" : std::string());

        for (const SpectralBand &band : layout.all) {
            const Cell &cell = row.cells[static_cast<std::size_t>(band.field)];
            const ParsedSample parsed = ParseSample(cell.text);
            // Bands outside the converted range are parsed too, so an unreadable value there also
            // stops the conversion.
            if (!parsed.value) {
                throw DataError(fileName + ":" + std::to_string(row.line),
                                rowText + ", field '" +
                                    table.fieldNames[static_cast<std::size_t>(band.field)] +
                                    "': " + parsed.problem);
            }
            patch.wavelengths.push_back(band.wavelength);
            patch.before.push_back(*parsed.value);
        }
        // Starting from a full copy leaves the bands outside the converted range equal before and
        // after.
        patch.after = patch.before;

        // Bands lie 10 apart, so the distance between the two first wavelengths gives an index.
        // With fields from 360 and a conversion from 380, the offset is (380 - 360) / 10 = 2, and
        // source[0] is before[2].
        const std::size_t offset = static_cast<std::size_t>(
            (layout.converted.front().wavelength - layout.all.front().wavelength) / 10);
        for (std::size_t i = 0; i < count; ++i) source[i] = patch.before[offset + i];
        if (TarvikCalTransform(source.data(), static_cast<std::int32_t>(count), conversion.from,
                               conversion.to, conversion.condition, result.data()) != 1) {
            throw DataError(fileName, "the library refused the conversion");
        }
        for (std::size_t i = 0; i < count; ++i) {
            patch.after[offset + i] = result[i];
            // With equal codes the curve still takes the library's result, but no edit is made, so
            // the cell keeps its digits as written.
            if (copy) continue;
            const Cell &cell = row.cells[static_cast<std::size_t>(layout.converted[i].field)];
            // The edit carries the place of the cell in the original text, so edits don't shift
            // one another while they are collected.
            converted.edits.push_back({cell.offset, cell.length, FormatSample(result[i])});
        }
        converted.patches.push_back(std::move(patch));
    }
    return converted;
}

std::string DescribeConversion(const Conversion &conversion, const BandLayout &layout) {
    std::string text = "tarvik-convert " TARVIK_CONVERT_VERSION ": standard " +
                       std::to_string(conversion.from) + " to " + std::to_string(conversion.to) +
                       ", condition " + std::to_string(conversion.condition) + ", " +
                       RangeText(layout.range.first, layout.range.last);
    if (conversion.from == conversion.to) text += " copied";
    if (layout.Partial()) text += ", other bands unchanged";
    return text;
}

}  // namespace tarvik_convert
