#include "cal_row_kernels.h"

#if defined(TARVIK_CAL_ROWS_X86)
#include <immintrin.h>

// AVX2 only, never FMA: the target names no fused instruction, so none can
// be emitted here whatever the host's flags (contraction is off as well).
#define TARVIK_AVX2 __attribute__((target("avx2")))

namespace tarvik {

namespace {

// Rows i .. i+3 of the run: their windows are neighbours, so each tap is one
// unaligned load of four samples.
TARVIK_AVX2 inline __m256d FourRows(const CalRowColumns *columns, std::int32_t i,
                                    const double *source) {
    const double *x = source + i + columns->offset;
    const __m256d p0 = _mm256_mul_pd(_mm256_loadu_pd(&columns->w[0][i]), _mm256_loadu_pd(x));
    const __m256d p1 =
        _mm256_mul_pd(_mm256_loadu_pd(&columns->w[1][i]), _mm256_loadu_pd(x + 1));
    const __m256d p2 =
        _mm256_mul_pd(_mm256_loadu_pd(&columns->w[2][i]), _mm256_loadu_pd(x + 2));
    const __m256d p3 =
        _mm256_mul_pd(_mm256_loadu_pd(&columns->w[3][i]), _mm256_loadu_pd(x + 3));
    return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(p0, p1), p2), p3);
}

}  // namespace

// Four rows of the run per step, as ApplyRowsSse2 takes two; lane by lane the
// operations and their order are those of the plain loop. The few rows left
// (the clamped ones at the ends and what the run leaves over) go through the
// plain formula; vector forms of them measured slower, as their windows do
// not line up with their neighbours'.
TARVIK_AVX2 void ApplyRowsAvx2(const CalCoefficientRow *rows, const CalRowColumns *columns,
                               const double *source, std::int32_t count, double *result) {
    const std::int32_t first = columns->first;
    const std::int32_t last = columns->last;
    std::int32_t i = 0;
    for (; i < first; ++i) {
        result[i] = ApplyRow(rows[i], source);
    }
    for (; i + 4 <= last; i += 4) {
        _mm256_storeu_pd(result + i, FourRows(columns, i, source));
    }
    for (; i < count; ++i) {
        result[i] = ApplyRow(rows[i], source);
    }
}

}  // namespace tarvik
#endif
