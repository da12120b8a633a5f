// Choice of the row kernel.
//
// The library does no set-up at load time, keeps no state and makes no system
// call during a call, so the usual ways of choosing at run time are out: a
// check on first call needs a flag, CPUID on every call costs more than the
// conversion (and traps to the hypervisor in a VM), and __builtin_cpu_supports
// links libgcc's CPU probe into the library as a load-time constructor that
// fills a table of ours.
//
// On x86-64 ELF systems with glibc the kernel is a GNU indirect function. The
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
#include "cal_row_kernels.h"


namespace tarvik {

#if defined(TARVIK_CAL_ROWS_IFUNC)

namespace {

// Runs inside the dynamic loader, before sanitizer runtimes are set up, so it
// must carry no instrumentation.
#if defined(__has_attribute) && __has_attribute(no_stack_protector)
#define TARVIK_NO_STACK_PROTECTOR no_stack_protector,
#else
#define TARVIK_NO_STACK_PROTECTOR
#endif
#define TARVIK_LOADER_CONTEXT                                                       \
    __attribute__((TARVIK_NO_STACK_PROTECTOR no_sanitize("address", "thread", "undefined"), \
                   no_instrument_function))

// CPUID by hand rather than through <cpuid.h>, whose helpers a sanitizer
// would instrument as functions of their own.
struct CpuidWords {
    unsigned eax, ebx, ecx, edx;
};

TARVIK_LOADER_CONTEXT inline CpuidWords Cpuid(unsigned leaf, unsigned subleaf) noexcept {
    CpuidWords words;
    __asm__("cpuid"
            : "=a"(words.eax), "=b"(words.ebx), "=c"(words.ecx), "=d"(words.edx)
            : "a"(leaf), "c"(subleaf));
    return words;
}

TARVIK_LOADER_CONTEXT inline bool CpuRunsAvx2() noexcept {
    constexpr unsigned osxsaveBit = 1U << 27, avxBit = 1U << 28, avx2Bit = 1U << 5;
    const unsigned highestLeaf = Cpuid(0, 0).eax;
    const CpuidWords features = Cpuid(1, 0);
    if (highestLeaf < 7 || (features.ecx & osxsaveBit) == 0 || (features.ecx & avxBit) == 0) {
        return false;
    }
    // The system must save the SSE and AVX register state on task switches.
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    constexpr unsigned sseAndAvxState = 0x6;
    if ((xcr0Low & sseAndAvxState) != sseAndAvxState) {
        return false;
    }
    return (Cpuid(7, 0).ebx & avx2Bit) != 0;
}

TARVIK_LOADER_CONTEXT inline CalRowsVariant BestVariant() noexcept {
    return CpuRunsAvx2() ? CalRowsVariant::Avx2 : CalRowsVariant::Sse2;
}

}  // namespace

// An unmangled name for the ifunc attribute; hidden, so not exported.
extern "C" {
__attribute__((visibility("hidden"))) TARVIK_LOADER_CONTEXT CalRowsKernel *TarvikResolveCalRows();
TARVIK_LOADER_CONTEXT CalRowsKernel *TarvikResolveCalRows() {
    return BestVariant() == CalRowsVariant::Avx2 ? ApplyRowsAvx2 : ApplyRowsSse2;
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
