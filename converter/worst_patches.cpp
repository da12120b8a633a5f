/*
 * Ranks patches by colour difference and holds a bounded set of the worst. The same ordering
 * drives the heap and the final sort, so the least bad kept patch sits at the front, where Offer
 * measures a newcomer against it. Worst sorts a copy, leaving the heap intact for further offers.
 */
#include "worst_patches.h"

#include <algorithm>
#include <cmath>

namespace tarvik_convert {
namespace {

bool KeptWorse(const KeptPatch &a, const KeptPatch &b) {
    return Worse(a.de2000, a.table, a.row, b.de2000, b.table, b.row);
}

std::array<double, 3> Triple(const cmsCIEXYZ &xyz) { return {xyz.X, xyz.Y, xyz.Z}; }

}  // namespace

bool Worse(double de2000A, int rowA, double de2000B, int rowB) {
    return Worse(de2000A, 0, rowA, de2000B, 0, rowB);
}

bool Worse(double de2000A, long tableA, int rowA, double de2000B, long tableB, int rowB) {
    const bool nanA = std::isnan(de2000A), nanB = std::isnan(de2000B);
    // NaN is settled first, since > is false both ways for it and would break the strict weak
    // ordering the heap needs.
    if (nanA != nanB) return nanA;
    if (!nanA && de2000A != de2000B) return de2000A > de2000B;
    if (tableA != tableB) return tableA < tableB;
    return rowA < rowB;
}

void WorstPatches::Offer(const PatchDifference &patch, const cmsCIEXYZ &white, long table) {
    // Otherwise front() below would read an empty heap.
    if (keep_ == 0) return;
    if (heap_.size() == keep_) {
        const KeptPatch &best = heap_.front();
        // With 9, 5 and 3 kept, a 2 stops here uncopied, while a 4 replaces the 3.
        if (!Worse(patch.de2000, table, patch.row, best.de2000, best.table, best.row)) return;
        std::pop_heap(heap_.begin(), heap_.end(), KeptWorse);
        heap_.pop_back();
    }
    heap_.push_back({patch.patch,
                     patch.row,
                     table,
                     patch.de76,
                     patch.de2000,
                     {Triple(patch.before), Triple(patch.after), Triple(white)},
                     {patch.spectraBefore.begin(), patch.spectraBefore.end()},
                     {patch.spectraAfter.begin(), patch.spectraAfter.end()}});
    std::push_heap(heap_.begin(), heap_.end(), KeptWorse);
}

std::vector<KeptPatch> WorstPatches::Worst() const {
    std::vector<KeptPatch> worst = heap_;
    std::sort(worst.begin(), worst.end(), KeptWorse);
    return worst;
}

}  // namespace tarvik_convert
