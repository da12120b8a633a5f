// The loops that apply a block of coefficient rows to a curve. Every variant
// computes each output as ((w0*x0 + w1*x1) + w2*x2) + w3*x3 in binary64
// without fused multiply-add, so all of them give the same bits; they differ
// only in how many rows they compute at once.
#ifndef TARVIK_CAL_ROW_KERNELS_H
#define TARVIK_CAL_ROW_KERNELS_H

#include <cstdint>

#include "cal_catalogue.h"
#include "cal_row_columns.h"

#if defined(__GNUC__) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
#define TARVIK_CAL_ROWS_X86 1
#endif

// Where the dynamic loader chooses the kernel (see cal_row_dispatch.cpp);
// elsewhere the choice is fixed when compiling.
#if defined(TARVIK_CAL_ROWS_X86) && defined(__x86_64__) && defined(__ELF__) && \
    defined(__GLIBC__)
#define TARVIK_CAL_ROWS_IFUNC 1
#endif

namespace tarvik {

// `rows` and `columns` describe the same block of `count` rows; `result`
// must not overlap `source`.
using CalRowsKernel = void(const CalCoefficientRow *rows, const CalRowColumns *columns,
                           const double *source, std::int32_t count, double *result);

// The plain loop over the rows: the reference for every other variant and
// the one used where no vector variant applies.
CalRowsKernel ApplyRowsPortable;
#if defined(TARVIK_CAL_ROWS_X86)
CalRowsKernel ApplyRowsSse2;  // two rows at a time; any x86-64 CPU
CalRowsKernel ApplyRowsAvx2;  // four rows at a time; only on CPUs with AVX2
// Eight rows at a time; only on CPUs with AVX-512F (and AVX2, for a block
// laid out otherwise than the tables' are).
CalRowsKernel ApplyRowsAvx512;
#endif

// The best variant this CPU runs, chosen once (see cal_row_dispatch.cpp)
// with no state of the library's own and no test on each call.
CalRowsKernel ApplyCalRows;

enum class CalRowsVariant { Portable, Sse2, Avx2, Avx512 };

#if defined(TARVIK_CAL_ROWS_IFUNC)
// The whole exported call (cal_transform_body.h) with each x86 kernel
// inlined, for the loader to bind TarvikCalTransform to.
using CalTransformFunction = std::int32_t(const double *source, std::int32_t sampleCount,
                                          std::int32_t fromStandard, std::int32_t toStandard,
                                          std::int32_t condition, double *result);
CalTransformFunction CalTransformSse2;
CalTransformFunction CalTransformAvx2;
CalTransformFunction CalTransformAvx512;
#endif

// Which variant ApplyCalRows runs on this CPU.
CalRowsVariant ChosenCalRowsVariant() noexcept;

// One row by the plain formula. The separate statements keep the order of
// evaluation visible; contraction is off for the library, so nothing fuses.
inline double ApplyRow(const CalCoefficientRow &row, const double *source) {
    const double *x = source + static_cast<std::int32_t>(row.start);
    const double p0 = row.w0 * x[0];
    const double p1 = row.w1 * x[1];
    const double p2 = row.w2 * x[2];
    const double p3 = row.w3 * x[3];
    return ((p0 + p1) + p2) + p3;
}

}  // namespace tarvik

#endif
