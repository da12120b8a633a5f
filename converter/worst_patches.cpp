/*
 * Keeps a bounded set of the patches a conversion changed most, in a heap ordered by Worse whose
 * front is the mildest one kept. Offer compares a newcomer with that front once the heap is full
 * and replaces it only if the newcomer ranks worse. Worst sorts a copy, so offers can go on
 * afterwards.
 */
#include "worst_patches.h"

#include <algorithm>
#include <cmath>

namespace tarvik_convert {
namespace {

bool KeptWorse(const KeptPatch &a, const KeptPatch &b) { return Worse(a.de2000, a.row, b.de2000, b.row); }

std::array<double, 3> Triple(const cmsCIEXYZ &xyz) { return {xyz.X, xyz.Y, xyz.Z}; }

}  // namespace

bool Worse(double de2000A, int rowA, double de2000B, int rowB) {
    // NaN is settled first: it compares false with every number, which would break the strict
    // ordering that the heap and the sort rely on.
    const bool nanA = std::isnan(de2000A), nanB = std::isnan(de2000B);
    if (nanA != nanB) return nanA;
    if (!nanA && de2000A != de2000B) return de2000A > de2000B;
    return rowA < rowB;
}

void WorstPatches::Offer(const PatchDifference &patch, const cmsCIEXYZ &white) {
    if (keep_ == 0) return;
    if (heap_.size() == keep_) {
        if (!Worse(patch.de2000, patch.row, heap_.front().de2000, heap_.front().row)) return;
        // With two places holding 3.0 and 1.0, an offer of 2.0 evicts 1.0.
        std::pop_heap(heap_.begin(), heap_.end(), KeptWorse);
        heap_.pop_back();
    }
    heap_.push_back({patch.patch,
                     patch.row,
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
