// Cost of one TarvikCalTransform call through the shared library, against
// the library's own same-standard copy of the same length (the cost of moving
// the bytes), a refused call and the plain loop compiled in here. Every
// family cycles through the twelve catalogued conversions, one per call, so
// each figure is the mean over all of them.
//
//   tarvik_bench [--benchmark_repetitions=5] [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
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
    const std::vector<double> source = Curve(n, 1);
    std::vector<double> result(source.size());
    CycleConversions(state, [&](const CalTransformKey &key) {
        return TarvikCalTransform(source.data(), n, key.from, key.to, key.condition,
                                  result.data());
    });
}

// The same standard on both sides: a copy, and the floor for a call.
void Copy(benchmark::State &state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const std::vector<double> source = Curve(n, 1);
    std::vector<double> result(source.size());
    CycleConversions(state, [&](const CalTransformKey &key) {
        return TarvikCalTransform(source.data(), n, key.from, key.from, key.condition,
                                  result.data());
    });
}

// Condition 2 is catalogued nowhere: refused after the lookup.
void Refused(benchmark::State &state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const std::vector<double> source = Curve(n, 1);
    std::vector<double> result(source.size());
    CycleConversions(state, [&](const CalTransformKey &key) {
        return TarvikCalTransform(source.data(), n, key.from, key.to, 2, result.data());
    });
}

void Baseline(benchmark::State &state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const std::vector<double> source = Curve(n, 1);
    std::vector<double> result(source.size());
    CycleConversions(state, [&](const CalTransformKey &key) {
        return tarvik::bench::PlainTransform(source.data(), n, key.from, key.to, key.condition,
                                             result.data());
    });
}

// Conversions on the 36-sample grid, each thread with its own curves.
void Threads(benchmark::State &state) {
    const std::vector<double> source = Curve(36, 1 + static_cast<unsigned>(state.thread_index()));
    std::vector<double> result(source.size());
    CycleConversions(state, [&](const CalTransformKey &key) {
        return TarvikCalTransform(source.data(), 36, key.from, key.to, key.condition,
                                  result.data());
    });
}

void RegisterAll() {
    struct Family {
        const char *name;
        void (*function)(benchmark::State &);
    };
    for (const Family &family : {Family{"Convert", Convert}, Family{"Copy", Copy},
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
