#include "TarvikStandard.h"

#include <cfloat>
#include <cstdint>

#include "cal_row_cpu.h"
#include "cal_row_kernels.h"
#include "cal_transform_body.h"

// Results are defined bit for bit; these builds could not honour that.
#if defined(__FAST_MATH__)
#error "TarvikStandard must not be compiled with fast-math"
#endif
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "TarvikStandard needs binary64 arithmetic without excess precision (use SSE2 on x86)"
#endif

#if defined(TARVIK_CAL_ROWS_IFUNC)

// The export itself is the indirect function: the loader binds it to the
// whole call compiled for the widest kernel this CPU runs, so a call pays no
// second indirect jump into the kernel and the kernel is inlined into it.
extern "C" {
__attribute__((visibility("hidden"))) TARVIK_LOADER_CONTEXT tarvik::CalTransformFunction *
TarvikResolveCalTransform();
TARVIK_LOADER_CONTEXT tarvik::CalTransformFunction *TarvikResolveCalTransform() {
    switch (tarvik::BestVariant()) {
    case tarvik::CalRowsVariant::Avx512:
        return tarvik::CalTransformAvx512;
    case tarvik::CalRowsVariant::Avx2:
        return tarvik::CalTransformAvx2;
    default:
        return tarvik::CalTransformSse2;
    }
}

TARVIK_STANDARD_API std::int32_t TarvikCalTransform(const double *source, std::int32_t sampleCount,
                                                    std::int32_t fromStandard,
                                                    std::int32_t toStandard,
                                                    std::int32_t condition, double *result)
    __attribute__((ifunc("TarvikResolveCalTransform")));
}

#else

extern "C" TARVIK_STANDARD_API std::int32_t
TarvikCalTransform(const double *source, std::int32_t sampleCount,
                   std::int32_t fromStandard, std::int32_t toStandard,
                   std::int32_t condition, double *result) {
    return tarvik::CalTransformWith<tarvik::ApplyCalRows>(source, sampleCount, fromStandard,
                                                         toStandard, condition, result);
}

#endif
