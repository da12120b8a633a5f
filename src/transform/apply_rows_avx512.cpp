#include "cal_row_kernels.h"

#include "cal_transform_body.h"

#if defined(TARVIK_CAL_ROWS_X86)
#include <immintrin.h>

// AVX-512F only. The foundation set includes fused multiply-add, so the
// products and sums go through the builtins behind the masked *_round_pd
// forms (all lanes, the current rounding mode: plain vmulpd and vaddpd),
// which the compiler never contracts, whatever the flags. The unmasked forms
// of these and of valignq pass GCC an undefined vector that it warns about.
#define TARVIK_AVX512 __attribute__((target("avx512f")))
#define TARVIK_AVX512_INLINE __attribute__((target("avx512f"), always_inline)) inline

namespace tarvik {

namespace {

// Eight rows per step. On CPUs that load two vectors a cycle whatever their
// width, the weights (four loads a step) set the pace, so the curve is
// loaded once, eight samples a register, and every tap is formed from those
// registers: a lane shift (valignq) between neighbours for the rows whose
// windows are neighbours, a two-register permutation for the eight rows at
// each end, some of which are clamped. The window offset decides which
// registers and shifts a tap needs, so it is a template argument and the
// addresses of the loads do not wait for the table.

// Window start of row i on an n-sample grid whose run reads from i + Offset:
// the rows before it clamp to 0, those after it to n - 4.
constexpr int WindowStart(int n, int offset, int i) {
    const int start = i + offset;
    return start < 0 ? 0 : start > n - 4 ? n - 4 : start;
}

// Permutation indices for eight rows out of two registers holding samples
// base .. base + 15: byte m of each 64-bit lane is the index of tap m, and
// vpermt2pd reads only the low four bits of a lane, so tap m's indices are
// the vector shifted right by 8m bits.
struct alignas(64) EndLanes {
    std::uint64_t lane[8];
};

constexpr EndLanes LanesFor(int n, int offset, int firstRow, int base) {
    EndLanes lanes{};
    for (int j = 0; j < 8; ++j) {
        const int start = WindowStart(n, offset, firstRow + j) - base;
        for (int m = 0; m < 4; ++m) {
            lanes.lane[j] |= static_cast<std::uint64_t>(start + m) << (8 * m);
        }
    }
    return lanes;
}

template <int N, int Offset>
struct Plan {
    static constexpr int Registers = (N + 7) / 8;
    // The tail rows read samples N - 16 .. N - 1.
    static constexpr int TailBase = N - 16;
    alignas(64) static constexpr EndLanes Head = LanesFor(N, Offset, 0, 0);
    alignas(64) static constexpr EndLanes Tail = LanesFor(N, Offset, N - 8, TailBase);
};

constexpr __mmask8 AllLanes = 0xFF;

TARVIK_AVX512_INLINE __m512d Mul(__m512d a, __m512d b) {
    return _mm512_maskz_mul_round_pd(AllLanes, a, b, _MM_FROUND_CUR_DIRECTION);
}

TARVIK_AVX512_INLINE __m512d Add(__m512d a, __m512d b) {
    return _mm512_maskz_add_round_pd(AllLanes, a, b, _MM_FROUND_CUR_DIRECTION);
}

// Rows r .. r + 7 from their four taps; lane by lane the plain formula.
TARVIK_AVX512_INLINE void Rows(const CalRowColumns *columns, int r, __m512d tap0, __m512d tap1,
                               __m512d tap2, __m512d tap3, double *result) {
    const __m512d p0 = Mul(_mm512_loadu_pd(&columns->w[0][r]), tap0);
    const __m512d p1 = Mul(_mm512_loadu_pd(&columns->w[1][r]), tap1);
    const __m512d p2 = Mul(_mm512_loadu_pd(&columns->w[2][r]), tap2);
    const __m512d p3 = Mul(_mm512_loadu_pd(&columns->w[3][r]), tap3);
    _mm512_storeu_pd(result + r, Add(Add(Add(p0, p1), p2), p3));
}

TARVIK_AVX512_INLINE void EndRows(const CalRowColumns *columns, int r, __m512d low, __m512d high,
                                  const EndLanes &lanes, double *result) {
    __m512i pick = _mm512_load_si512(lanes.lane);
    // Loads are what this loop is short of: keep the compiler from folding
    // the shifts below into three more constant vectors to load.
    __asm__("" : "+v"(pick));
    Rows(columns, r, _mm512_permutex2var_pd(low, pick, high),
         _mm512_permutex2var_pd(low, _mm512_maskz_srli_epi64(AllLanes, pick, 8), high),
         _mm512_permutex2var_pd(low, _mm512_maskz_srli_epi64(AllLanes, pick, 16), high),
         _mm512_permutex2var_pd(low, _mm512_maskz_srli_epi64(AllLanes, pick, 24), high), result);
}

// Samples 8q .. 8q + 7, the lanes past the curve's end zero and never read.
template <int N>
TARVIK_AVX512_INLINE __m512d Samples(const double *source, int q) {
    if (8 * q + 8 <= N) {
        return _mm512_loadu_pd(source + 8 * q);
    }
    return _mm512_maskz_loadu_pd(static_cast<__mmask8>((1U << (N - 8 * q)) - 1), source + 8 * q);
}

// The eight samples from Start on, out of the registers of the curve (the
// shift must be known when compiling, whatever the optimisation level).
template <int Start>
TARVIK_AVX512_INLINE __m512d Window(const __m512d *x) {
    constexpr int q = Start / 8, shift = Start % 8;
    if constexpr (shift == 0) {
        return x[q];
    } else {
        return _mm512_castsi512_pd(_mm512_maskz_alignr_epi64(
            AllLanes, _mm512_castpd_si512(x[q + 1]), _mm512_castpd_si512(x[q]), shift));
    }
}

// The run's steps from row R on; the last may overlap the tail, computing
// rows again to the same bits. Their windows end at least two samples
// before the curve's, so no lane they use comes from past the end.
template <int N, int Offset, int R>
TARVIK_AVX512_INLINE void RunRows(const CalRowColumns *columns, const __m512d *x,
                                  double *result) {
    if constexpr (R < N - 8) {
        Rows(columns, R, Window<R + Offset>(x), Window<R + Offset + 1>(x),
             Window<R + Offset + 2>(x), Window<R + Offset + 3>(x), result);
        RunRows<N, Offset, R + 8>(columns, x, result);
    }
}

template <int N, int Offset>
TARVIK_AVX512_INLINE void ApplyRows(const CalRowColumns *columns, const double *source,
                                    double *result) {
    using P = Plan<N, Offset>;
    __m512d x[P::Registers + 1];
#pragma GCC unroll 8
    for (int q = 0; q < P::Registers; ++q) {
        x[q] = Samples<N>(source, q);
    }
    x[P::Registers] = _mm512_setzero_pd();
    EndRows(columns, 0, x[0], x[1], P::Head, result);
    RunRows<N, Offset, 8>(columns, x, result);
    if constexpr (N % 8 == 0) {
        EndRows(columns, N - 8, x[P::Registers - 2], x[P::Registers - 1], P::Tail, result);
    } else {
        EndRows(columns, N - 8, _mm512_loadu_pd(source + P::TailBase),
                _mm512_loadu_pd(source + N - 8), P::Tail, result);
    }
}

template <int N>
TARVIK_AVX512_INLINE bool Apply(const CalRowColumns *columns, const double *source,
                                double *result) {
    // Every block clamps its end rows' windows to the curve's ends, its run
    // covering all but three rows (tests/fast_path checks both), so the run
    // starts at row -offset. An offset the loops are not compiled for is
    // left to the AVX2 loop, which reads its layout from the columns.
    switch (columns->offset) {
    case -1:
        ApplyRows<N, -1>(columns, source, result);
        return true;
    case -2:
        ApplyRows<N, -2>(columns, source, result);
        return true;
    default:
        return false;
    }
}

}  // namespace

namespace {

TARVIK_AVX512 inline void ApplyRowsInline(const CalCoefficientRow *rows,
                                          const CalRowColumns *columns, const double *source,
                                          std::int32_t count, double *result) {
    bool done = false;
    switch (count) {
    case 31:
        done = Apply<31>(columns, source, result);
        break;
    case 36:
        done = Apply<36>(columns, source, result);
        break;
    case 40:
        done = Apply<40>(columns, source, result);
        break;
    default:
        break;
    }
    if (!done) {
        ApplyRowsAvx2(rows, columns, source, count, result);
    }
}

}  // namespace

TARVIK_AVX512 void ApplyRowsAvx512(const CalCoefficientRow *rows, const CalRowColumns *columns,
                                   const double *source, std::int32_t count, double *result) {
    ApplyRowsInline(rows, columns, source, count, result);
}

#if defined(TARVIK_CAL_ROWS_IFUNC)
// Flattened: the steps of the call and the kernel become one function, so
// nothing is called on the way but the copy path's memmove.
__attribute__((target("avx512f"), flatten)) std::int32_t CalTransformAvx512(const double *source, std::int32_t sampleCount,
                                              std::int32_t fromStandard, std::int32_t toStandard,
                                              std::int32_t condition, double *result) {
    return CalTransformWith<ApplyRowsInline>(source, sampleCount, fromStandard, toStandard,
                                             condition, result);
}
#endif

}  // namespace tarvik
#endif
