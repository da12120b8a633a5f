// The catalogue of conversions and the layout of their coefficient rows.
#ifndef TARVIK_CAL_CATALOGUE_H
#define TARVIK_CAL_CATALOGUE_H

#include <array>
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
    {1, 2, 0, 0}, {1, 0, 0, 1}, {2, 1, 0, 2}, {2, 0, 0, 3}, {0, 1, 0, 4},  {0, 2, 0, 5},
    {1, 2, 1, 6}, {1, 0, 1, 7}, {2, 1, 1, 8}, {2, 0, 1, 9}, {0, 1, 1, 10}, {0, 2, 1, 11},
};

// The tables are the library's own: declared hidden, a call reaches them
// by their address relative to the code, not through the global offset table.
#if defined(__GNUC__) && defined(__ELF__)
#define TARVIK_INTERNAL_DATA __attribute__((visibility("hidden")))
#else
#define TARVIK_INTERNAL_DATA
#endif

// One block of n rows per catalogue position, in catalogue order.
TARVIK_INTERNAL_DATA extern const CalCoefficientRow CalRowTable31[CalConversionCount * 31];
TARVIK_INTERNAL_DATA extern const CalCoefficientRow CalRowTable36[CalConversionCount * 36];
TARVIK_INTERNAL_DATA extern const CalCoefficientRow CalRowTable40[CalConversionCount * 40];

namespace detail {

// Every catalogued code is a standard 0-2 and a condition 0-1, so a scan of
// the catalogue can be done once, when compiling, into a small index of all
// 18 such triples; an uncatalogued triple indexes -1. The scan runs in table
// order and keeps the first match, so the answer is the one a scan at run
// time gives, without its loop and its unpredictable exit on each call.
inline constexpr std::int32_t StandardCodes = 3;
inline constexpr std::int32_t ConditionCodes = 2;

constexpr std::int32_t TripleIndex(std::int32_t from, std::int32_t to, std::int32_t condition) {
    return (from * StandardCodes + to) * ConditionCodes + condition;
}

constexpr bool InRange(std::int32_t code, std::int32_t count) {
    return static_cast<std::uint32_t>(code) < static_cast<std::uint32_t>(count);
}

inline constexpr auto BlockOfTriple = [] {
    std::array<std::int8_t, StandardCodes * StandardCodes * ConditionCodes> blocks{};
    blocks.fill(-1);
    for (int p = CalConversionCount - 1; p >= 0; --p) {
        const CalTransformKey &key = CalKeyTable[p];
        if (InRange(key.from, StandardCodes) && InRange(key.to, StandardCodes) &&
            InRange(key.condition, ConditionCodes)) {
            blocks[TripleIndex(key.from, key.to, key.condition)] = static_cast<std::int8_t>(p);
        }
    }
    return blocks;
}();

constexpr bool EveryRecordIndexed() {
    for (const CalTransformKey &key : CalKeyTable) {
        if (!InRange(key.from, StandardCodes) || !InRange(key.to, StandardCodes) ||
            !InRange(key.condition, ConditionCodes)) {
            return false;
        }
    }
    return true;
}
static_assert(EveryRecordIndexed(), "a catalogued code lies outside the index");

}  // namespace detail

// Catalogue position of (from, to, condition), or -1 when it is not there.
inline std::int32_t FindCalBlock(std::int32_t from, std::int32_t to,
                                 std::int32_t condition) noexcept {
    using namespace detail;
    if (!InRange(from, StandardCodes) || !InRange(to, StandardCodes) ||
        !InRange(condition, ConditionCodes)) {
        return -1;
    }
    return BlockOfTriple[static_cast<std::size_t>(TripleIndex(from, to, condition))];
}

// First row of block `block` (a catalogue position) on a sampleCount grid, or
// nullptr when the grid is unsupported.
inline const CalCoefficientRow *CalBlockRows(std::int32_t block,
                                             std::int32_t sampleCount) noexcept {
    switch (sampleCount) {
    case 31:
        return CalRowTable31 + block * 31;
    case 36:
        return CalRowTable36 + block * 36;
    case 40:
        return CalRowTable40 + block * 40;
    default:
        return nullptr;
    }
}

// First row of the block serving (from, to, condition) on a sampleCount grid,
// or nullptr when the triple is not catalogued or the grid is unsupported.
// The catalogue is matched before the grid is, as both fail alike.
inline const CalCoefficientRow *FindCalRows(std::int32_t from, std::int32_t to,
                                            std::int32_t condition,
                                            std::int32_t sampleCount) noexcept {
    const std::int32_t block = FindCalBlock(from, to, condition);
    return block < 0 ? nullptr : CalBlockRows(block, sampleCount);
}

}  // namespace tarvik

#endif
