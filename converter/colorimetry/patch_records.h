// Every patch's colour difference and colours, for pictures of a whole file
// (the HTML report, the page's table): what a --report CSV row says, and the
// two colours and spectra besides.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <string>
#include <vector>

#include "colour_conditions.h"
#include "conversion_differences.h"

namespace tarvik_convert {

// What the colours of one table are computed for.
struct TableConditions {
    std::string where;  // the file's name, as the summary line names it
    Illuminant illuminant{};
    Observer observer{};
    cmsCIEXYZ white{};             // Y = 100
    std::vector<int> wavelengths;  // of the spectra PatchDifference carries
};

class PatchRecords {
public:
    virtual ~PatchRecords() = default;
    // A table of the file, as its conversion starts (after the check of its
    // rows). Tables come one at a time: a table's patches and totals come
    // before the next table begins. Returns the number the other calls name
    // it by.
    virtual std::size_t BeginTable(const TableConditions &table) = 0;
    // From the converting threads, in no particular order: implementations
    // that keep anything lock.
    virtual void Patch(std::size_t table, const PatchDifference &patch) = 0;
    // The table's differences gathered so far; the last call holds them all.
    virtual void Totals(std::size_t table, const ConversionDifferences &totals) = 0;
};

}  // namespace tarvik_convert
