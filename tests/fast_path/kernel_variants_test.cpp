#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "cal_row_kernels.h"
#include "test_support.h"

namespace {

using namespace tarvik;
using tarvik::test::Bits;
using tarvik::test::Grids;
using tarvik::test::ReferenceSample;
using tarvik::test::Row;

bool CpuRunsAvx2() {
#if defined(TARVIK_CAL_ROWS_X86)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool CpuRunsAvx512() {
#if defined(TARVIK_CAL_ROWS_X86)
    return CpuRunsAvx2() && __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

struct Variant {
    const char *name;
    CalRowsKernel *kernel;
    bool (*runsHere)();
};

void PrintTo(const Variant &variant, std::ostream *os) { *os << variant.name; }

const Variant Variants[] = {
    {"portable", ApplyRowsPortable, [] { return true; }},
#if defined(TARVIK_CAL_ROWS_X86)
    {"sse2", ApplyRowsSse2, [] { return true; }},
    {"avx2", ApplyRowsAvx2, CpuRunsAvx2},
    {"avx512", ApplyRowsAvx512, CpuRunsAvx512},
#endif
};

const CalRowColumns *ColumnsFor(std::int32_t n, int block) {
    return ColumnsOfBlock(block, n);
}

// Compares one variant's output for `source` with the defining formula:
// bit for bit, except that any NaN matches any NaN.
void ExpectFormula(const Variant &variant, std::int32_t n, int block, const double *source,
                   const char *what) {
    double out[CalMaxSampleCount];
    variant.kernel(test::TableFor(n) + block * n, ColumnsFor(n, block), source, n, out);
    for (std::int32_t i = 0; i < n; ++i) {
        const double expected = ReferenceSample(Row(n, block, i), source);
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(out[i]))
                << what << ": n=" << n << " block " << block << " output " << i;
        } else {
            ASSERT_EQ(Bits(out[i]), Bits(expected))
                << what << ": n=" << n << " block " << block << " output " << i << " gave "
                << out[i] << ", the formula " << expected;
        }
    }
}

class KernelVariant : public testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        if (!GetParam().runsHere()) {
            GTEST_SKIP() << GetParam().name << " does not run on this CPU";
        }
    }
};

// Samples from many binades with either sign, so that products and sums
// round in every way, not only near 1.
std::vector<double> WideCurve(std::mt19937_64 &rng, std::int32_t n) {
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-60, 60);
    std::bernoulli_distribution negative(0.3);
    std::vector<double> curve(static_cast<std::size_t>(n));
    for (double &x : curve) {
        x = std::ldexp(mantissa(rng), exponent(rng)) * (negative(rng) ? -1.0 : 1.0);
    }
    return curve;
}

TEST_P(KernelVariant, RandomCurvesGiveTheFormulasBits) {
    std::mt19937_64 rng(0x7a2b1c);
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            for (int trial = 0; trial < 200; ++trial) {
                ExpectFormula(GetParam(), n, p, test::RandomCurve(rng, n).data(), "unit range");
                ExpectFormula(GetParam(), n, p, WideCurve(rng, n).data(), "wide range");
            }
        }
    }
}

// Each special value in turn at every position, in a curve of ordinary
// values: a lane or a clamped end row that mixed up its samples, or a
// variant that fused or reordered an operation, shows up as a wrong zero
// sign, a lost subnormal, an overflow or a NaN in the wrong place.
TEST_P(KernelVariant, SpecialValueAtEveryPositionGivesTheFormulasResult) {
    std::mt19937_64 rng(515);
    const std::vector<double> specials = test::SpecialValues();
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            std::vector<double> curve = test::RandomCurve(rng, n);
            for (double special : specials) {
                for (std::int32_t j = 0; j < n; ++j) {
                    const double saved = curve[static_cast<std::size_t>(j)];
                    curve[static_cast<std::size_t>(j)] = special;
                    ExpectFormula(GetParam(), n, p, curve.data(), "special at one place");
                    curve[static_cast<std::size_t>(j)] = saved;
                }
            }
        }
    }
}

TEST_P(KernelVariant, CurvesOfSpecialValuesGiveTheFormulasResult) {
    std::vector<double> specials = test::SpecialValues();
    specials.push_back(std::numeric_limits<double>::quiet_NaN());
    specials.push_back(-std::numeric_limits<double>::quiet_NaN());
    std::mt19937_64 rng(77);
    std::uniform_int_distribution<std::size_t> pick(0, specials.size() - 1);
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            for (int trial = 0; trial < 100; ++trial) {
                std::vector<double> curve(static_cast<std::size_t>(n));
                for (double &x : curve) {
                    x = specials[pick(rng)];
                }
                ExpectFormula(GetParam(), n, p, curve.data(), "special values only");
            }
        }
    }
}

// Vector stores that ran past the last row, or started before the first,
// would overwrite the caller's neighbouring data.
TEST_P(KernelVariant, WritesExactlyTheOutputSamples) {
    constexpr int Guard = 16;
    constexpr double Sentinel = -123.25;
    std::mt19937_64 rng(3);
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            // Every alignment of the output relative to a vector's width.
            for (int shift = 0; shift < 8; ++shift) {
                const std::vector<double> source = test::RandomCurve(rng, n);
                std::vector<double> buffer(static_cast<std::size_t>(n + 2 * Guard + 8), Sentinel);
                double *out = buffer.data() + Guard + shift;
                GetParam().kernel(test::TableFor(n) + p * n, ColumnsFor(n, p), source.data(), n,
                                  out);
                for (std::size_t k = 0; k < buffer.size(); ++k) {
                    const double *at = buffer.data() + k;
                    if (at < out || at >= out + n) {
                        ASSERT_EQ(Bits(buffer[k]), Bits(Sentinel))
                            << "n=" << n << " block " << p << " shift " << shift << " slot "
                            << (at - out);
                    } else {
                        ASSERT_EQ(Bits(*at), Bits(ReferenceSample(Row(n, p, static_cast<int>(
                                                                              at - out)),
                                                                  source.data())));
                    }
                }
            }
        }
    }
}

#if defined(__linux__)
// A curve that ends at the last byte before an unmapped page, or starts at
// the first byte after one: a load of even one sample beyond the curve
// crashes the test.
TEST_P(KernelVariant, ReadsNothingOutsideTheCurve) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void *mapping = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    char *base = static_cast<char *>(mapping);
    ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_NONE), 0);
    double *lowest = reinterpret_cast<double *>(base + page);
    double *highestEnd = reinterpret_cast<double *>(base + 2 * page);

    std::mt19937_64 rng(9);
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            for (double *source : {lowest, highestEnd - n}) {
                const std::vector<double> curve = test::RandomCurve(rng, n);
                std::memcpy(source, curve.data(), curve.size() * sizeof(double));
                ExpectFormula(GetParam(), n, p, source, "curve against an unmapped page");
            }
        }
    }
    munmap(mapping, 3 * page);
}
#endif

INSTANTIATE_TEST_SUITE_P(EveryVariant, KernelVariant, testing::ValuesIn(Variants),
                         [](const testing::TestParamInfo<Variant> &info) {
                             return std::string(info.param.name);
                         });

// The loader binds the widest variant the CPU runs; a resolver that fell
// back to a narrower one would give the right bits at a fraction of the speed.
TEST(KernelChoice, IsTheWidestVariantThisBuildAndCpuRun) {
#if defined(TARVIK_CAL_ROWS_IFUNC)
    const CalRowsVariant expected = CpuRunsAvx512() ? CalRowsVariant::Avx512
                                    : CpuRunsAvx2() ? CalRowsVariant::Avx2
                                                    : CalRowsVariant::Sse2;
#elif defined(TARVIK_CAL_ROWS_X86) && defined(__AVX2__)
    const CalRowsVariant expected = CalRowsVariant::Avx2;
#elif defined(TARVIK_CAL_ROWS_X86)
    const CalRowsVariant expected = CalRowsVariant::Sse2;
#else
    const CalRowsVariant expected = CalRowsVariant::Portable;
#endif
    EXPECT_EQ(ChosenCalRowsVariant(), expected);
}

// The bound kernel itself, through the same entry the library calls.
TEST(KernelChoice, BoundKernelGivesTheFormulasBits) {
    std::mt19937_64 rng(12);
    const Variant bound{"bound", ApplyCalRows, [] { return true; }};
    for (std::int32_t n : Grids) {
        for (int p = 0; p < CalConversionCount; ++p) {
            ExpectFormula(bound, n, p, test::RandomCurve(rng, n).data(), "bound kernel");
        }
    }
}

}  // namespace
