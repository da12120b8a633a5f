// What the CPU runs, asked while the dynamic loader binds the library's
// indirect functions (see cal_row_dispatch.cpp).
#ifndef TARVIK_CAL_ROW_CPU_H
#define TARVIK_CAL_ROW_CPU_H

#include "cal_row_kernels.h"

#if defined(TARVIK_CAL_ROWS_IFUNC)

namespace tarvik {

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

// AVX-512F, and the system saving the opmask and all 512-bit registers.
TARVIK_LOADER_CONTEXT inline bool CpuRunsAvx512() noexcept {
    constexpr unsigned avx512fBit = 1U << 16;
    if ((Cpuid(7, 0).ebx & avx512fBit) == 0) {
        return false;
    }
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    constexpr unsigned opmaskAndZmmState = 0xE0;
    return (xcr0Low & opmaskAndZmmState) == opmaskAndZmmState;
}

TARVIK_LOADER_CONTEXT inline CalRowsVariant BestVariant() noexcept {
    if (!CpuRunsAvx2()) {
        return CalRowsVariant::Sse2;
    }
    return CpuRunsAvx512() ? CalRowsVariant::Avx512 : CalRowsVariant::Avx2;
}

}  // namespace tarvik

#endif
#endif
