#include <array>

#include "cal_catalogue.h"

namespace tarvik {

namespace {

// Every catalogued code is a standard 0-2 and a condition 0-1, so a scan of
// the catalogue can be done once, when compiling, into a small index of all
// 18 such triples; an uncatalogued triple indexes -1. The scan runs in table
// order and keeps the first match, so the answer is the one a scan at run
// time gives, without its loop and its unpredictable exit on each call.
constexpr std::int32_t StandardCodes = 3;
constexpr std::int32_t ConditionCodes = 2;

constexpr std::int32_t TripleIndex(std::int32_t from, std::int32_t to, std::int32_t condition) {
    return (from * StandardCodes + to) * ConditionCodes + condition;
}

constexpr bool InRange(std::int32_t code, std::int32_t count) {
    return static_cast<std::uint32_t>(code) < static_cast<std::uint32_t>(count);
}

constexpr auto BlockOfTriple = [] {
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

}  // namespace

const CalCoefficientRow *FindCalRows(std::int32_t from, std::int32_t to,
                                     std::int32_t condition,
                                     std::int32_t sampleCount) noexcept {
    if (!InRange(from, StandardCodes) || !InRange(to, StandardCodes) ||
        !InRange(condition, ConditionCodes)) {
        return nullptr;
    }
    const int block = BlockOfTriple[static_cast<std::size_t>(TripleIndex(from, to, condition))];
    if (block < 0) {
        return nullptr;
    }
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

}  // namespace tarvik
