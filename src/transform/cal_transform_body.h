// The exported call's steps, with the row kernel as a parameter: each
// variant's whole call is compiled with its kernel inlined (see
// cal_row_dispatch.cpp), so choosing the variant costs nothing per call.
#ifndef TARVIK_CAL_TRANSFORM_BODY_H
#define TARVIK_CAL_TRANSFORM_BODY_H

#include <cstdint>
#include <cstring>
#include <functional>

#include "cal_catalogue.h"
#include "cal_row_columns.h"
#include "cal_row_kernels.h"

namespace tarvik {

inline bool CurvesOverlap(const double *a, const double *b, std::int32_t count) {
    // std::less gives a total order even for pointers into unrelated arrays.
    const std::less<const double *> before;
    return before(a, b + count) && before(b, a + count);
}

// A row reads up to three samples below its output index, so an output
// array overlapping the input would feed written values back in: the input
// is copied first. Kept out of line so that the common call needs no stack
// frame for the copy.
template <CalRowsKernel *Kernel>
[[gnu::noinline, gnu::cold]] void ApplyToCopy(const CalCoefficientRow *rows,
                                              const CalRowColumns *columns,
                                              const double *source, std::int32_t count,
                                              double *result) {
    double copy[CalMaxSampleCount];
    std::memcpy(copy, source, static_cast<std::size_t>(count) * sizeof(double));
    Kernel(rows, columns, copy, count, result);
}

template <CalRowsKernel *Kernel>
inline std::int32_t CalTransformWith(const double *source, std::int32_t sampleCount,
                                     std::int32_t fromStandard, std::int32_t toStandard,
                                     std::int32_t condition, double *result) {
    if (fromStandard == toStandard) {
        if (sampleCount <= 0) {
            return 1;
        }
        if (source == nullptr || result == nullptr) {
            return 0;
        }
        std::memmove(result, source, static_cast<std::size_t>(sampleCount) * sizeof(double));
        return 1;
    }

    // FindCalRows in its two steps, keeping the block number, from which the
    // column layout of the same weights is found without a division.
    const std::int32_t block = FindCalBlock(fromStandard, toStandard, condition);
    const CalCoefficientRow *rows = block < 0 ? nullptr : CalBlockRows(block, sampleCount);
    if (rows == nullptr || source == nullptr || result == nullptr) {
        return 0;
    }

    const CalRowColumns *columns = ColumnsOfBlock(block, sampleCount);
    if (CurvesOverlap(source, result, sampleCount)) {
        ApplyToCopy<Kernel>(rows, columns, source, sampleCount, result);
    } else {
        Kernel(rows, columns, source, sampleCount, result);
    }
    return 1;
}

}  // namespace tarvik

#endif
