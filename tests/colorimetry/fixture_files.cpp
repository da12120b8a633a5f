/*
 * Turns a measurement file into field names, text cells, keywords and a band layout that the
 * colorimetry tests can use. ReadFixture picks the CSV or the LittleCMS reader by extension,
 * rejects a file without rows, and then derives the layout from the column names. The accessors
 * afterwards serve one row at a time from that stored text, and the band values follow the
 * layout's order.
 */
#include "fixture_files.h"

#include <lcms2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvik_convert::testing {
namespace {

// SPECTRAL_NM400, SPEC_400 or 400.
int WavelengthOf(const std::string &name) {
    // What follows the prefix must be digits only, so SPEC_400 and a bare 400 both give 400, while
    // XYZ_X or a prefix with nothing after it matches none.
    for (std::string_view prefix : {"SPECTRAL_NM", "SPEC_", ""}) {
        if (name.starts_with(prefix) && name.size() > prefix.size() &&
            name.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
            return std::stoi(name.substr(prefix.size()));
        }
    }
    // Zero means the column is not spectral; FindLayout relies on it testing false.
    return 0;
}

// Needs at least one spectral column, since it reads the first and last band. Those two become the
// ends of the range, so the columns must stand in ascending wavelength order.
void FindLayout(FixtureFile &file) {
    for (int i = 0; i < static_cast<int>(file.fields.size()); ++i) {
        if (const int nm = WavelengthOf(file.fields[i])) file.layout.all.push_back({nm, i});
    }
    file.layout.converted = file.layout.all;
    const int first = file.layout.all.front().wavelength;
    file.layout.range = {first, file.layout.all.back().wavelength, static_cast<int>(file.layout.all.size())};
}

FixtureFile ReadCsv(const std::string &path) {
    std::ifstream in(path);
    FixtureFile file;
    std::string line;
    // Plain splitting with no quoting. An empty cell between two commas is kept, but nothing is
    // added after a trailing comma.
    auto split = [](const std::string &text) {
        std::vector<std::string> cells;
        std::stringstream stream(text);
        for (std::string cell; std::getline(stream, cell, ',');) cells.push_back(cell);
        return cells;
    };
    std::getline(in, line);
    file.fields = split(line);
    while (std::getline(in, line)) {
        if (!line.empty()) file.rows.push_back(split(line));
    }
    return file;
}

FixtureFile ReadCgats(const std::string &path) {
    cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, path.c_str());
    if (!it8) throw std::runtime_error("LittleCMS cannot read " + path);
    FixtureFile file;
    char **names = nullptr;
    const int count = cmsIT8EnumDataFormat(it8, &names);
    for (int i = 0; i < count; ++i) file.fields.emplace_back(names[i]);
    const int rows = static_cast<int>(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS"));
    for (int r = 0; r < rows; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < count; ++c) row.emplace_back(cmsIT8GetDataRowCol(it8, r, c));
        file.rows.push_back(std::move(row));
    }
    char **properties = nullptr;
    const int propertyCount = static_cast<int>(cmsIT8EnumProperties(it8, &properties));
    for (int p = 0; p < propertyCount; ++p) {
        file.keywords.emplace_back(properties[p], cmsIT8GetProperty(it8, properties[p]));
    }
    // LittleCMS owns the names, cells and property strings, so they are copied into std::string
    // before the handle is freed.
    cmsIT8Free(it8);
    return file;
}

}  // namespace

// The views point into this object's rows and hold only while that row is neither changed nor
// destroyed.
std::vector<std::string_view> FixtureFile::Cells(std::size_t row) const {
    return {rows.at(row).begin(), rows.at(row).end()};
}

std::vector<double> FixtureFile::Bands(std::size_t row) const {
    std::vector<double> values;
    for (const SpectralBand &band : layout.all) values.push_back(std::stod(rows.at(row).at(band.field)));
    return values;
}

// Throws for an unknown name, so a misspelt field fails the test instead of yielding an index that
// callers would have to check.
int FixtureFile::Field(std::string_view name) const {
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
        if (fields[i] == name) return i;
    }
    throw std::runtime_error("no field " + std::string(name));
}

std::string FixturePath(const std::string &name) {
    const char *dir = std::getenv("TARVIK_COLOUR_FIXTURES");
    return std::string(dir ? dir : TARVIK_COLOUR_FIXTURES_DEFAULT) + "/" + name;
}

FixtureFile ReadFixture(const std::string &name) {
    const std::string path = FixturePath(name);
    FixtureFile file = name.ends_with(".csv") ? ReadCsv(path) : ReadCgats(path);
    // Must come before FindLayout: a CSV that cannot be opened yields no fields and no rows, and
    // the layout needs at least one band.
    if (file.rows.empty()) throw std::runtime_error("no rows in " + path + " (run the tests through ctest)");
    FindLayout(file);
    return file;
}

}  // namespace tarvik_convert::testing
