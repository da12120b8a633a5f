#include "TarvikStandard.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <functional>

#include "cal_catalogue.h"
#include "cal_row_columns.h"
#include "cal_row_kernels.h"

// Results are defined bit for bit; these builds could not honour that.
#if defined(__FAST_MATH__)
#error "TarvikStandard must not be compiled with fast-math"
#endif
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "TarvikStandard needs binary64 arithmetic without excess precision (use SSE2 on x86)"
#endif

namespace {

bool Overlaps(const double *a, const double *b, std::int32_t count) {
    // std::less gives a total order even for pointers into unrelated arrays.
    const std::less<const double *> before;
    return before(a, b + count) && before(b, a + count);
}

}  // namespace

extern "C" TARVIK_STANDARD_API std::int32_t
TarvikCalTransform(const double *source, std::int32_t sampleCount,
                   std::int32_t fromStandard, std::int32_t toStandard,
                   std::int32_t condition, double *result) {
    if (fromStandard == toStandard) {
        if (sampleCount <= 0) {
            return 1;
        }
        if (source == nullptr || result == nullptr) {
            return 0;
        }
        std::memmove(result, source,
                     static_cast<std::size_t>(sampleCount) * sizeof(double));
        return 1;
    }

    // FindCalRows in its two steps, keeping the block number, from which the
    // column layout of the same weights is found without a division.
    const std::int32_t block = tarvik::FindCalBlock(fromStandard, toStandard, condition);
    const tarvik::CalCoefficientRow *rows =
        block < 0 ? nullptr : tarvik::CalBlockRows(block, sampleCount);
    if (rows == nullptr || source == nullptr || result == nullptr) {
        return 0;
    }

    // A row reads up to three samples below its output index, so an output
    // array overlapping the input would feed written values back in.
    double copy[tarvik::CalMaxSampleCount];
    if (Overlaps(source, result, sampleCount)) {
        std::memcpy(copy, source,
                    static_cast<std::size_t>(sampleCount) * sizeof(double));
        source = copy;
    }
    tarvik::ApplyCalRows(rows, tarvik::ColumnsOfBlock(block, sampleCount), source, sampleCount,
                         result);
    return 1;
}
