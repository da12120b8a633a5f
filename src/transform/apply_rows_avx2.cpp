#include "cal_row_kernels.h"

#include "cal_transform_body.h"

#if defined(TARVIK_CAL_ROWS_X86)
#include <immintrin.h>

// AVX2 only, never FMA: the target names no fused instruction, so none can
// be emitted here whatever the host's flags (contraction is off as well).
#define TARVIK_AVX2 __attribute__((target("avx2")))

namespace tarvik {

namespace {

// Rows i .. i + 3 from the four samples each tap starts with; lane by lane
// the four products, then their sums in order, as in the plain loop.
TARVIK_AVX2 inline __m256d FourRows(const CalRowColumns *columns, std::int32_t i, __m256d tap0,
                                    __m256d tap1, __m256d tap2, __m256d tap3) {
    const __m256d p0 = _mm256_mul_pd(_mm256_loadu_pd(&columns->w[0][i]), tap0);
    const __m256d p1 = _mm256_mul_pd(_mm256_loadu_pd(&columns->w[1][i]), tap1);
    const __m256d p2 = _mm256_mul_pd(_mm256_loadu_pd(&columns->w[2][i]), tap2);
    const __m256d p3 = _mm256_mul_pd(_mm256_loadu_pd(&columns->w[3][i]), tap3);
    return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(p0, p1), p2), p3);
}

// Four rows of the run from row i, whose windows are neighbours: with `low`
// the samples x[0 .. 3] that row i starts from and `high` the next four, the
// taps starting one and three places on are lane shuffles of those and the
// one loaded from x + 2, which keeps the loads (the bottleneck here) to two
// per step besides the weights.
TARVIK_AVX2 inline void RunRows(const CalRowColumns *columns, const double *x, std::int32_t i,
                                __m256d low, __m256d high, double *result) {
    const __m256d tap2 = _mm256_loadu_pd(x + 2);
    const __m256d tap1 = _mm256_shuffle_pd(low, tap2, 0x5);
    const __m256d tap3 = _mm256_shuffle_pd(tap2, high, 0x5);
    _mm256_storeu_pd(result + i, FourRows(columns, i, low, tap1, tap2, tap3));
}

// The four rows at one end, some of them clamped to a shared window: each tap
// is four samples from `x` on, with every row's lane picked by `lanes`.
TARVIK_AVX2 inline void EndRows(const CalRowColumns *columns, const double *x,
                                const std::int32_t *lanes, std::int32_t i, double *result) {
    const __m256i pick = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes));
    const auto tap = [pick](const double *from) TARVIK_AVX2 {
        return _mm256_castps_pd(
            _mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(from)), pick));
    };
    _mm256_storeu_pd(result + i, FourRows(columns, i, tap(x), tap(x + 1), tap(x + 2), tap(x + 3)));
}

}  // namespace

// Four rows per step with no row left to scalar code: the first and last four
// rows take their clamped windows by a lane permutation, the rows between in
// steps of four, the last of which overlaps the one before when the rows do
// not divide by four (it computes the same rows again, to the same bits).
// Nothing depends on the conversion but the data, so no branch does either.
// The highest sample any step loads is the curve's last.
TARVIK_AVX2 void ApplyRowsAvx2(const CalCoefficientRow *, const CalRowColumns *columns,
                               const double *source, std::int32_t count, double *result) {
    EndRows(columns, source, columns->head, 0, result);
    const std::int32_t lastRunStep = count - 8;
    const double *x = source + (4 + columns->offset);
    __m256d low = _mm256_loadu_pd(x);
    for (std::int32_t i = 4; i < lastRunStep; i += 4, x += 4) {
        const __m256d high = _mm256_loadu_pd(x + 4);
        RunRows(columns, x, i, low, high, result);
        low = high;
    }
    x = source + (lastRunStep + columns->offset);
    RunRows(columns, x, lastRunStep, _mm256_loadu_pd(x), _mm256_loadu_pd(x + 4), result);
    EndRows(columns, source + (count - 7), columns->tail, count - 4, result);
}

#if defined(TARVIK_CAL_ROWS_IFUNC)
TARVIK_AVX2 std::int32_t CalTransformAvx2(const double *source, std::int32_t sampleCount,
                                         std::int32_t fromStandard, std::int32_t toStandard,
                                         std::int32_t condition, double *result) {
    return CalTransformWith<ApplyRowsAvx2>(source, sampleCount, fromStandard, toStandard, condition,
                                       result);
}
#endif

}  // namespace tarvik
#endif
