// Choice of the row kernel.
//
// The library does no set-up at load time, keeps no state and makes no system
// call during a call, so the usual ways of choosing at run time are out: a
// check on first call needs a flag, CPUID on every call costs more than the
// conversion (and traps to the hypervisor in a VM), and __builtin_cpu_supports
// links libgcc's CPU probe into the library as a load-time constructor that
// fills a table of ours.
//
// On x86-64 ELF systems with glibc the kernel is a GNU indirect function,
// AVX-512 where the CPU has it, else AVX2, else SSE2. The
// dynamic loader, while it binds the library's symbols, asks the resolver
// below once which variant to bind, exactly as it binds glibc's own memmove
// that the copy path calls. The binding lives in the loader's relocation slot
// like every other symbol, so a call costs one indirect jump and no test, and
// the library holds nothing of its own. The resolver is the only code of the
// library that ever runs at load: it asks the CPU (CPUID, and XGETBV for
// whether the system saves the AVX registers) and returns; it writes no
// memory and calls nothing, as it runs before other libraries may be bound.
//
// Elsewhere (Windows, other C libraries, other CPUs) the choice is made when
// compiling: AVX2 if the compiler targets it, SSE2 on any other x86 (always
// there on x86-64, required on 32-bit x86), otherwise the plain loop.
#include "cal_row_cpu.h"
#include "cal_row_kernels.h"

namespace tarvik {

#if defined(TARVIK_CAL_ROWS_IFUNC)

// An unmangled name for the ifunc attribute; hidden, so not exported.
extern "C" {
__attribute__((visibility("hidden"))) TARVIK_LOADER_CONTEXT CalRowsKernel *TarvikResolveCalRows();
TARVIK_LOADER_CONTEXT CalRowsKernel *TarvikResolveCalRows() {
    switch (BestVariant()) {
    case CalRowsVariant::Avx512:
        return ApplyRowsAvx512;
    case CalRowsVariant::Avx2:
        return ApplyRowsAvx2;
    default:
        return ApplyRowsSse2;
    }
}
}

void ApplyCalRows(const CalCoefficientRow *rows, const CalRowColumns *columns,
                  const double *source, std::int32_t count, double *result)
    __attribute__((ifunc("TarvikResolveCalRows")));

CalRowsVariant ChosenCalRowsVariant() noexcept { return BestVariant(); }

#else

namespace {
#if defined(TARVIK_CAL_ROWS_X86) && defined(__AVX2__)
constexpr CalRowsVariant Chosen = CalRowsVariant::Avx2;
#elif defined(TARVIK_CAL_ROWS_X86)
constexpr CalRowsVariant Chosen = CalRowsVariant::Sse2;
#else
constexpr CalRowsVariant Chosen = CalRowsVariant::Portable;
#endif
}  // namespace

void ApplyCalRows(const CalCoefficientRow *rows, const CalRowColumns *columns,
                  const double *source, std::int32_t count, double *result) {
#if defined(TARVIK_CAL_ROWS_X86) && defined(__AVX2__)
    ApplyRowsAvx2(rows, columns, source, count, result);
#elif defined(TARVIK_CAL_ROWS_X86)
    ApplyRowsSse2(rows, columns, source, count, result);
#else
    ApplyRowsPortable(rows, columns, source, count, result);
#endif
}

CalRowsVariant ChosenCalRowsVariant() noexcept { return Chosen; }

#endif

}  // namespace tarvik
