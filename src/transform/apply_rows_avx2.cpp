#include "cal_row_kernels.h"

#if defined(TARVIK_CAL_ROWS_X86)
#include <immintrin.h>

// AVX2 only, never FMA: the target names no fused instruction, so none can
// be emitted here whatever the host's flags (contraction is off as well).
#define TARVIK_AVX2 __attribute__((target("avx2")))

namespace tarvik {

namespace {

// Four rows of the run from run row j on, given the four samples each tap
// starts with.
TARVIK_AVX2 inline __m256d FourRows(const CalRowColumns *columns, std::int32_t j, __m256d tap0,
                                    __m256d tap1, __m256d tap2, __m256d tap3) {
    const __m256d p0 = _mm256_mul_pd(_mm256_load_pd(&columns->w[0][j]), tap0);
    const __m256d p1 = _mm256_mul_pd(_mm256_load_pd(&columns->w[1][j]), tap1);
    const __m256d p2 = _mm256_mul_pd(_mm256_load_pd(&columns->w[2][j]), tap2);
    const __m256d p3 = _mm256_mul_pd(_mm256_load_pd(&columns->w[3][j]), tap3);
    return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(p0, p1), p2), p3);
}

}  // namespace

// Four rows of the run per step, as ApplyRowsSse2 takes two; lane by lane the
// operations and their order are those of the plain loop. Neighbouring rows
// read neighbouring windows, so a step's taps are the samples x[j .. j+3]
// shifted by 0 to 3 places into x[j+4 .. j+7], which the next step starts
// from: one load of samples per step instead of four. The last step loads its
// taps directly, as x[j+7] may lie past the curve. The few rows left (the
// clamped ones at the ends and what the run leaves over) go through the plain
// formula; vector forms of them measured slower.
TARVIK_AVX2 void ApplyRowsAvx2(const CalCoefficientRow *rows, const CalRowColumns *columns,
                               const double *source, std::int32_t count, double *result) {
    const std::int32_t first = columns->first;
    const std::int32_t run = columns->last - first;
    for (std::int32_t i = 0; i < first; ++i) {
        result[i] = ApplyRow(rows[i], source);
    }
    const double *x = source + first + columns->offset;
    double *out = result + first;
    std::int32_t j = 0;
    if (run >= 4) {
        __m256d low = _mm256_loadu_pd(x);
        for (; j + 8 <= run; j += 4) {
            const __m256d high = _mm256_loadu_pd(x + j + 4);
            const __m256d tap2 = _mm256_permute2f128_pd(low, high, 0x21);
            const __m256d tap1 = _mm256_shuffle_pd(low, tap2, 0x5);
            const __m256d tap3 = _mm256_shuffle_pd(tap2, high, 0x5);
            _mm256_storeu_pd(out + j, FourRows(columns, j, low, tap1, tap2, tap3));
            low = high;
        }
        _mm256_storeu_pd(out + j, FourRows(columns, j, low, _mm256_loadu_pd(x + j + 1),
                                           _mm256_loadu_pd(x + j + 2),
                                           _mm256_loadu_pd(x + j + 3)));
        j += 4;
    }
    for (std::int32_t i = first + j; i < count; ++i) {
        result[i] = ApplyRow(rows[i], source);
    }
}

}  // namespace tarvik
#endif
