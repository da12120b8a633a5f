// Console output of Google Benchmark, followed by the figures that matter
// here as ratios of timings taken in the same run.
#ifndef TARVIK_BENCH_RATIO_REPORTER_H
#define TARVIK_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarvik::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, as Google Benchmark's own console output.
    RatioReporter();

    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

private:
    // Fastest nanoseconds per call by (family, argument), over repetitions:
    // on a shared machine the fastest run is the least disturbed one.
    std::map<std::pair<std::string, std::int64_t>, double> fastest_;
    // Calls per second by thread count.
    std::map<std::int64_t, double> throughput_;
};

}  // namespace tarvik::bench

#endif
