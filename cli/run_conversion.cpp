#include "run_conversion.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cgats_table.h"
#include "csv_table.h"
#include "errors.h"
#include "input_file.h"
#include "output_file.h"
#include "patch_views.h"

namespace tarvik_convert {
namespace {

struct Converted {
    std::string bytes;
    std::vector<PatchCurves> patches;
    std::vector<std::string> warnings;
};

// A CGATS file names its sheet type first (CGATS.17, IT8.7/2, ...) and always
// has a data format; either one tells it from a CSV file.
bool LooksLikeCgats(const InputText &input) {
    const auto firstText = input.bytes.find_first_not_of(" \t\r\n", input.bodyStart);
    for (const char *sheet : {"CGATS.", "IT8."}) {
        if (firstText != std::string::npos &&
            input.bytes.compare(firstText, std::strlen(sheet), sheet) == 0) {
            return true;
        }
    }
    std::size_t at = input.bodyStart;
    while (at < input.bytes.size()) {
        std::size_t end = input.bytes.find('\n', at);
        if (end == std::string::npos) end = input.bytes.size();
        std::string line = input.bytes.substr(at, end - at);
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos) {
            line = line.substr(first, 17);
            for (char &c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (line == "BEGIN_DATA_FORMAT") return true;
        }
        at = end + 1;
    }
    return false;
}

std::string NoSpectralFields(const std::string &exampleNames) {
    return "no spectral fields: no field name carries a wavelength (such as " + exampleNames + ")";
}

std::optional<std::string> PartialWarning(const BandLayout &layout) {
    if (!layout.Partial()) return std::nullopt;
    std::vector<std::string> outside;
    const int first = layout.all.front().wavelength, last = layout.all.back().wavelength;
    if (first < layout.range.first) outside.push_back(RangeText(first, layout.range.first - 10));
    if (last > layout.range.last) outside.push_back(RangeText(layout.range.last + 10, last));
    std::string text = "converted " + RangeText(layout.range.first, layout.range.last) + " only; ";
    for (std::size_t i = 0; i < outside.size(); ++i) text += (i ? " and " : "") + outside[i];
    return text + " carried through unchanged";
}

Converted ConvertCgats(const InputText &input, const Options &options) {
    const CgatsFile file = ReadCgats(input);
    Converted converted;
    std::vector<Edit> edits;
    bool declare = !file.recordKeywordDeclared;
    bool any = false;
    for (std::size_t t = 0; t < file.tables.size(); ++t) {
        const CgatsTable &table = file.tables[t];
        const std::string where =
            input.name + (file.tables.size() > 1 ? " (table " + std::to_string(t + 1) + ")" : "");
        const auto layout = FindBands(table.table.fieldNames, options.range, where);
        if (!layout) continue;
        any = true;
        CheckConversionOffered(options.conversion, layout->range, where);
        ConvertedTable result = ConvertTable(table.table, *layout, options.conversion, input.name);
        edits.insert(edits.end(), result.edits.begin(), result.edits.end());
        for (PatchCurves &patch : result.patches) converted.patches.push_back(std::move(patch));
        if (auto warning = PartialWarning(*layout))
            converted.warnings.push_back(where + ": " + *warning);

        const std::string record = DescribeConversion(options.conversion, *layout);
        if (table.recordedBefore) {
            edits.push_back({table.recordedBefore->offset, table.recordedBefore->length,
                             CgatsString(table.recordedBefore->text + "; " + record)});
        } else {
            std::string lines;
            if (declare)
                lines += "KEYWORD \"" + std::string(kRecordKeyword) + "\"" + file.lineEnding;
            declare = false;
            lines += std::string(kRecordKeyword) + " " + CgatsString(record) + file.lineEnding;
            edits.push_back({table.formatLineStart, 0, lines});
        }
    }
    if (!any) throw DataError(input.name, NoSpectralFields("SPECTRAL_NM380 or nm380"));
    converted.bytes = ApplyEdits(input.bytes, std::move(edits));
    CheckCgatsReadsBack(converted.bytes, file, input.name);
    return converted;
}

Converted ConvertCsv(const InputText &input, const Options &options) {
    const char delimiter = options.format == InputFormat::kTsv ? '\t' : 0;
    const CsvTable csv = ReadCsv(input, delimiter);
    const auto layout = FindBands(csv.table.fieldNames, options.range, input.name);
    if (!layout) throw DataError(input.name, NoSpectralFields("380, 380nm or nm380"));
    CheckConversionOffered(options.conversion, layout->range, input.name);
    ConvertedTable result = ConvertTable(csv.table, *layout, options.conversion, input.name);

    Converted converted;
    converted.patches = std::move(result.patches);
    if (auto warning = PartialWarning(*layout))
        converted.warnings.push_back(input.name + ": " + *warning);

    // The record is a last column: every CSV reader copes with one more field.
    const std::string record = DescribeConversion(options.conversion, *layout);
    std::vector<Edit> &edits = result.edits;
    int recordField = -1;
    for (std::size_t f = 0; f < csv.table.fieldNames.size(); ++f) {
        if (csv.table.fieldNames[f] == kRecordKeyword) recordField = static_cast<int>(f);
    }
    const std::string separator(1, csv.delimiter);
    if (recordField >= 0) {
        for (const Row &row : csv.table.rows) {
            const Cell &cell = row.cells[static_cast<std::size_t>(recordField)];
            const std::string value = cell.text.empty() ? record : cell.text + "; " + record;
            edits.push_back({cell.offset, cell.length, CsvField(value, csv.delimiter)});
        }
    } else {
        edits.push_back({csv.header.endOffset, 0, separator + kRecordKeyword});
        for (const Row &row : csv.table.rows) {
            edits.push_back({row.endOffset, 0, separator + CsvField(record, csv.delimiter)});
        }
    }
    converted.bytes = ApplyEdits(input.bytes, std::move(edits));

    InputText reread{converted.bytes, input.bodyStart, input.name};
    const CsvTable check = ReadCsv(reread, csv.delimiter);
    if (check.table.rows.size() != csv.table.rows.size()) {
        throw std::logic_error("the converted CSV does not read back with the same rows");
    }
    return converted;
}

const PatchCurves &SelectPatch(const std::vector<PatchCurves> &patches,
                               const std::optional<std::string> &wanted, const std::string &name) {
    if (patches.empty()) throw DataError(name, "there is no patch to plot or show: no data rows");
    if (!wanted) return patches.front();
    for (const PatchCurves &patch : patches) {
        if (patch.id == *wanted) return patch;
    }
    for (const PatchCurves &patch : patches) {
        if (std::to_string(patch.row) == *wanted) return patch;
    }
    std::string known;
    for (std::size_t i = 0; i < patches.size() && i < 5; ++i) {
        known += (i ? ", " : "") + patches[i].id;
    }
    if (patches.size() > 5) known += ", ...";
    throw DataError(name, "no patch '" + *wanted + "' (patches are " + known +
                              "; a data row number also works)");
}

std::string PatchTitle(const PatchCurves &patch, const Conversion &conversion) {
    return "patch " + patch.id + " (data row " + std::to_string(patch.row) + "): standard " +
           std::to_string(conversion.from) + " to " + std::to_string(conversion.to) +
           ", condition " + std::to_string(conversion.condition);
}

void CheckPaths(const Options &options) {
    if (!options.inPlace && options.input != "-" && options.output != "-" &&
        (options.input == options.output || SameFile(options.input, options.output))) {
        throw UsageError("the output " + options.output +
                         " is the input file; give --in-place to replace it");
    }
    if (!options.plotPath.empty()) {
        if (options.plotPath == "-") throw UsageError("--plot needs a file name, not -");
        if (options.plotPath == options.input || SameFile(options.plotPath, options.input)) {
            throw UsageError("the plot " + options.plotPath + " would overwrite the input file");
        }
        if (options.plotPath == options.output || SameFile(options.plotPath, options.output)) {
            throw UsageError("the plot and the output are the same file, " + options.plotPath);
        }
    }
}

}  // namespace

void RunConversion(const Options &options) {
    CheckPaths(options);
    const InputText input = ReadInput(options.input);
    const bool cgats = options.format == InputFormat::kCgats ||
                       (options.format == InputFormat::kDetect && LooksLikeCgats(input));
    const Converted converted = cgats ? ConvertCgats(input, options) : ConvertCsv(input, options);

    const bool wantPatch = options.show || !options.plotPath.empty();
    const PatchCurves *patch =
        wantPatch ? &SelectPatch(converted.patches, options.patch, input.name) : nullptr;

    // Everything is ready before anything appears.
    PendingOutput output(options.output, converted.bytes);
    std::optional<PendingOutput> plot;
    if (!options.plotPath.empty()) {
        plot.emplace(options.plotPath,
                     PlotPatchSvg(*patch, PatchTitle(*patch, options.conversion)));
    }
    output.Commit();
    if (plot) plot->Commit();

    for (const std::string &warning : converted.warnings) {
        std::fprintf(stderr, "tarvik-convert: warning: %s\n", warning.c_str());
    }
    if (options.show) {
        const std::string table = PatchTable(*patch, PatchTitle(*patch, options.conversion));
        std::fputs(table.c_str(), options.output == "-" ? stderr : stdout);
    }
}

}  // namespace tarvik_convert
