// The N patches a conversion moved furthest, kept in a heap while the rows
// stream past: bounded memory for a file of any length.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "conversion.h"
#include "conversion_differences.h"

namespace tarvik_convert {

struct KeptPatch {
    std::string patch;
    int row = 0;
    long table = 0;  // the file's table it is of, from 0
    double de76 = 0, de2000 = 0;
    PatchColours colours;
    std::vector<double> before, after;  // the spectra, every band
};

class WorstPatches {
public:
    explicit WorstPatches(std::size_t keep) : keep_(keep) {}
    // Copies the patch's spectra only when it is among the worst so far.
    void Offer(const PatchDifference &patch, const cmsCIEXYZ &white, long table = 0);
    // Worst first: the largest ΔE2000 (NaN the largest of all), then the
    // earlier data row.
    std::vector<KeptPatch> Worst() const;
    const std::vector<KeptPatch> &Kept() const { return heap_; }  // in no order

private:
    std::size_t keep_;
    std::vector<KeptPatch> heap_;  // the best of the kept on top
};

// Whether `a` is worse than `b`, in the order of Worst(): then the earlier
// table, then the earlier row.
bool Worse(double de2000A, int rowA, double de2000B, int rowB);
bool Worse(double de2000A, long tableA, int rowA, double de2000B, long tableB, int rowB);

}  // namespace tarvik_convert
