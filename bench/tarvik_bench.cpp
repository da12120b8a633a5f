// Cost of one TarvikCalTransform call through the shared library, against
// a memcpy of the same curve and the library's own same-standard copy (the
// cost of moving the bytes), a refused call and the plain loop compiled in
// here. Every family cycles through the twelve catalogued conversions, one
// per call, so each figure is the mean over all of them.
//
//   tarvik_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//                [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "TarvikStandard.h"
#include "cal_catalogue.h"
#include "plain_loop.h"
#include "ratio_reporter.h"

namespace {

using tarvik::CalConversionCount;
using tarvik::CalKeyTable;
using tarvik::CalTransformKey;

std::vector<double> Curve(std::int32_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> reflectance(0.02, 0.98);
    std::vector<double> curve(static_cast<std::size_t>(n));
    for (double &x : curve) {
        x = reflectance(rng);
    }
    return curve;
}

// The input and output curves of one benchmark, placed alike for every
// family: 16 bytes past a cache line, as malloc places them, and far enough
// apart that no line holds both (two small vectors allocated one after the
// other share one, which slows a copy between them by several times).
class Curves {
public:
    Curves(std::int32_t n, unsigned seed) : arena_(Stride * 2 + LineDoubles) {
        const auto line = reinterpret_cast<std::uintptr_t>(arena_.data()) % 64;
        double *aligned = arena_.data() + (line == 0 ? 0 : (64 - line) / sizeof(double));
        source_ = aligned + 2;
        result_ = aligned + Stride + 2;
        const std::vector<double> curve = Curve(n, seed);
        std::memcpy(source_, curve.data(), curve.size() * sizeof(double));
    }
    const double *source() const { return source_; }
    double *result() { return result_; }

private:
    static constexpr std::size_t LineDoubles = 8;
    static constexpr std::size_t Stride = 136;  // 1,088 bytes: no 4 KiB aliasing either
    std::vector<double> arena_;
    double *source_ = nullptr;
    double *result_ = nullptr;
};

// Calls `call(key)` once per iteration with the conversions in catalogue
// order, so the figure averages over all twelve.
template <typename Call>
void CycleConversions(benchmark::State &state, Call call) {
    int block = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(CalKeyTable[block]));
        benchmark::ClobberMemory();
        block = block + 1 == CalConversionCount ? 0 : block + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void Convert(benchmark::State &state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Curves curves(n, 1);
    const double *source = curves.source();
    double *result = curves.result();
    CycleConversions(state, [&](const CalTransformKey &key) {
        return TarvikCalTransform(source, n, key.from, key.to, key.condition,
                                  result);
    });
}

// The same standard on both sides: a copy, and the floor for a call.
void Copy(benchmark::State &state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Curves curves(n, 1);
    const double *source = curves.source();
    double *result = curves.result();
    CycleConversions(state, [&](const CalTransformKey &key) {
        return TarvikCalTransform(source, n, key.from, key.from, key.condition,
                                  result);
    });
}

// What any host pays to move the same bytes: glibc's memcpy, through the
// same loop as the calls.
void Memcpy(benchmark::State &state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Curves curves(n, 1);
    const double *source = curves.source();
    double *result = curves.result();
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(double);
    CycleConversions(state, [&](const CalTransformKey &) {
        return std::memcpy(result, source, bytes) != nullptr;
    });
}

// Condition 2 is catalogued nowhere: refused after the lookup.
void Refused(benchmark::State &state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Curves curves(n, 1);
    const double *source = curves.source();
    double *result = curves.result();
    CycleConversions(state, [&](const CalTransformKey &key) {
        return TarvikCalTransform(source, n, key.from, key.to, 2, result);
    });
}

void Baseline(benchmark::State &state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Curves curves(n, 1);
    const double *source = curves.source();
    double *result = curves.result();
    CycleConversions(state, [&](const CalTransformKey &key) {
        return tarvik::bench::PlainTransform(source, n, key.from, key.to, key.condition,
                                             result);
    });
}

// Conversions on the 36-sample grid, each thread with its own curves.
void Threads(benchmark::State &state) {
    Curves curves(36, 1 + static_cast<unsigned>(state.thread_index()));
    const double *source = curves.source();
    double *result = curves.result();
    CycleConversions(state, [&](const CalTransformKey &key) {
        return TarvikCalTransform(source, 36, key.from, key.to, key.condition,
                                  result);
    });
}

void RegisterAll() {
    struct Family {
        const char *name;
        void (*function)(benchmark::State &);
    };
    for (const Family &family : {Family{"Convert", Convert}, Family{"Memcpy", Memcpy},
                                 Family{"Copy", Copy},
                                 Family{"Refused", Refused}, Family{"Baseline", Baseline}}) {
        benchmark::RegisterBenchmark(family.name, family.function)->Arg(31)->Arg(36)->Arg(40);
    }
    const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    auto *threads = benchmark::RegisterBenchmark("Threads", Threads)->UseRealTime();
    for (int count = 1; count < cores; count *= 2) {
        threads->Threads(count);
    }
    threads->Threads(cores);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RegisterAll();
    tarvik::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
