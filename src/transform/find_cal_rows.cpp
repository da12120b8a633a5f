#include "cal_catalogue.h"

namespace tarvik {

const CalCoefficientRow *FindCalRows(std::int32_t from, std::int32_t to,
                                     std::int32_t condition,
                                     std::int32_t sampleCount) noexcept {
    int block = 0;
    while (block < CalConversionCount) {
        const CalTransformKey &key = CalKeyTable[block];
        if (key.from == from && key.to == to && key.condition == condition) {
            break;
        }
        ++block;
    }
    if (block == CalConversionCount) {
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
