#include "cal_row_kernels.h"

#include "cal_transform_body.h"

#if defined(TARVIK_CAL_ROWS_X86)
#include <emmintrin.h>

namespace tarvik {

// Two rows of the run per step: their windows are neighbours, so each tap is
// one unaligned load of two samples. Lane by lane the operations are those
// of the plain loop (four products, then the sums in order), and SSE2
// arithmetic rounds each one to binary64 exactly as scalar code does. The
// clamped rows at the ends, and an odd row left at the end of the run, go
// through the plain formula.
void ApplyRowsSse2(const CalCoefficientRow *rows, const CalRowColumns *columns,
                   const double *source, std::int32_t count, double *result) {
    const std::int32_t first = columns->first;
    const std::int32_t last = columns->last;
    std::int32_t i = 0;
    for (; i < first; ++i) {
        result[i] = ApplyRow(rows[i], source);
    }
    const double *x = source + first + columns->offset;
    for (std::int32_t j = 0; i + 2 <= last; i += 2, j += 2) {
        const __m128d p0 = _mm_mul_pd(_mm_loadu_pd(&columns->w[0][i]), _mm_loadu_pd(x + j));
        const __m128d p1 = _mm_mul_pd(_mm_loadu_pd(&columns->w[1][i]), _mm_loadu_pd(x + j + 1));
        const __m128d p2 = _mm_mul_pd(_mm_loadu_pd(&columns->w[2][i]), _mm_loadu_pd(x + j + 2));
        const __m128d p3 = _mm_mul_pd(_mm_loadu_pd(&columns->w[3][i]), _mm_loadu_pd(x + j + 3));
        _mm_storeu_pd(result + i, _mm_add_pd(_mm_add_pd(_mm_add_pd(p0, p1), p2), p3));
    }
    for (; i < count; ++i) {
        result[i] = ApplyRow(rows[i], source);
    }
}

#if defined(TARVIK_CAL_ROWS_IFUNC)
std::int32_t CalTransformSse2(const double *source, std::int32_t sampleCount,
                             std::int32_t fromStandard, std::int32_t toStandard,
                             std::int32_t condition, double *result) {
    return CalTransformWith<ApplyRowsSse2>(source, sampleCount, fromStandard, toStandard, condition,
                                       result);
}
#endif

}  // namespace tarvik
#endif
