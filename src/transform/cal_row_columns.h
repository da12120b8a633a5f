// The coefficient rows again, weight by weight in columns, for kernels that
// compute several output samples with one vector operation per tap.
#ifndef TARVIK_CAL_ROW_COLUMNS_H
#define TARVIK_CAL_ROW_COLUMNS_H

#include <cstdint>

#include "cal_catalogue.h"

namespace tarvik {

inline constexpr std::int32_t CalMaxSampleCount = 40;

// One block of a row table, weight by weight: `w[m][i]` is weight m of row i.
// Rows first .. last - 1 (the run) read the four samples from i + offset on,
// so neighbouring rows read neighbouring windows. The rows before the run
// have their windows clamped to the start of the curve, those after it to
// the end. For vector kernels that take the four rows at each end together,
// `head` and `tail` give the lanes (as vpermps pairs) that put each of those
// rows' first sample in place: out of samples 0 .. 3 for rows 0 .. 3, out of
// samples n - 7 .. n - 4 for rows n - 4 .. n - 1, and likewise for the later
// taps. Columns start on a 64-byte boundary and are zero past the last row.
struct CalRowColumns {
    std::int32_t first;
    std::int32_t last;
    std::int32_t offset;
    alignas(32) std::int32_t head[8];
    alignas(32) std::int32_t tail[8];
    alignas(64) double w[4][CalMaxSampleCount];
};

// Block p of CalRowColumnsN holds the weights of block p of CalRowTableN.
TARVIK_INTERNAL_DATA extern const CalRowColumns CalRowColumns31[CalConversionCount];
TARVIK_INTERNAL_DATA extern const CalRowColumns CalRowColumns36[CalConversionCount];
TARVIK_INTERNAL_DATA extern const CalRowColumns CalRowColumns40[CalConversionCount];

// The columns of block `block` (a catalogue position) on a supported grid.
inline const CalRowColumns *ColumnsOfBlock(std::int32_t block, std::int32_t sampleCount) noexcept {
    switch (sampleCount) {
    case 31:
        return CalRowColumns31 + block;
    case 36:
        return CalRowColumns36 + block;
    default:
        return CalRowColumns40 + block;
    }
}

}  // namespace tarvik

#endif
