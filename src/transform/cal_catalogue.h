// The catalogue of conversions and the layout of their coefficient rows.
#ifndef TARVIK_CAL_CATALOGUE_H
#define TARVIK_CAL_CATALOGUE_H

#include <cstdint>

namespace tarvik {

// One catalogue record. `position` mirrors the record's place in
// CalKeyTable; the lookup relies on the place, never on this field.
struct CalTransformKey {
    std::int32_t from;
    std::int32_t to;
    std::int32_t condition;
    std::int32_t position;
};

// Output sample i = w0*x[start] + w1*x[start+1] + w2*x[start+2] + w3*x[start+3].
// `start` is a whole number kept as a double to match the table format.
struct CalCoefficientRow {
    double start;
    double w0;
    double w1;
    double w2;
    double w3;
};

inline constexpr int CalConversionCount = 12;

// The order fixes each conversion's block number in every row table.
inline constexpr CalTransformKey CalKeyTable[CalConversionCount] = {
    {1, 2, 0, 0},  {1, 0, 0, 1},  {2, 1, 0, 2},  {2, 0, 0, 3},
    {0, 1, 0, 4},  {0, 2, 0, 5},  {1, 2, 1, 6},  {1, 0, 1, 7},
    {2, 1, 1, 8},  {2, 0, 1, 9},  {0, 1, 1, 10}, {0, 2, 1, 11},
};

// One block of n rows per catalogue position, in catalogue order.
extern const CalCoefficientRow CalRowTable31[CalConversionCount * 31];
extern const CalCoefficientRow CalRowTable36[CalConversionCount * 36];
extern const CalCoefficientRow CalRowTable40[CalConversionCount * 40];

// First row of the block serving (from, to, condition) on a sampleCount grid,
// or nullptr when the triple is not catalogued or the grid is unsupported.
const CalCoefficientRow *FindCalRows(std::int32_t from, std::int32_t to,
                                     std::int32_t condition,
                                     std::int32_t sampleCount) noexcept;

}  // namespace tarvik

#endif
