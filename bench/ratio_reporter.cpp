/*
 * Prints the library's usual console table while keeping the best figure of each benchmark, then
 * turns those into ratios once everything has run. ReportRuns fills two maps, one of lowest times
 * and one of highest thread rates, and Finalize reads them, so it has to come last. The benchmark
 * names and grid sizes looked up here must match those registered in tarvik_bench.cpp.
 */
#include "ratio_reporter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tarvik::bench {

namespace {

// The adjusted time is per iteration but in the run's own unit, so 1.5 in microseconds becomes
// 1500.
double Nanoseconds(const benchmark::BenchmarkReporter::Run &run) {
    const double perIteration = run.GetAdjustedRealTime();
    switch (run.time_unit) {
    case benchmark::kSecond:
        return perIteration * 1e9;
    case benchmark::kMillisecond:
        return perIteration * 1e6;
    case benchmark::kMicrosecond:
        return perIteration * 1e3;
    default:
        return perIteration;
    }
}

}  // namespace

RatioReporter::RatioReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // Aggregates such as mean or median would otherwise compete with real repetitions for the
        // fastest time.
        if (run.run_type != Run::RT_Iteration || run.iterations == 0) {
            continue;
        }
        if (run.run_name.function_name == "Threads") {
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) {
                // A new thread count starts at 0, so its first rate replaces it.
                double &best = throughput_[run.threads];
                best = std::max(best, static_cast<double>(rate->second));
            }
            continue;
        }
        // The argument arrives as text: "36" gives the key {family, 36}.
        const std::pair<std::string, std::int64_t> key{
            run.run_name.function_name, std::strtoll(run.run_name.args.c_str(), nullptr, 10)};
        const double ns = Nanoseconds(run);
        const auto found = fastest_.find(key);
        if (found == fastest_.end() || ns < found->second) {
            fastest_[key] = ns;
        }
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::FILE *out = stdout;
    std::fprintf(out, "\nPer call, fastest of the repetitions (ns), and ratios:\n");
    std::fprintf(out, "%5s %10s %8s %8s %9s %8s %18s %16s %20s %13s\n", "grid", "conversion",
                 "memcpy", "copy", "baseline", "refused", "conversion/memcpy", "conversion/copy",
                 "conversion/baseline", "refused/copy");
    for (std::int64_t n : {31, 36, 40}) {
        const auto get = [&](const char *family) {
            const auto found = fastest_.find({family, n});
            // Zero stands for a family that did not run, for instance one filtered out; the row is
            // then dropped whole, which also avoids dividing by zero.
            return found == fastest_.end() ? 0.0 : found->second;
        };
        const double conversion = get("Convert"), memcpy = get("Memcpy"), copy = get("Copy");
        const double baseline = get("Baseline"), refused = get("Refused");
        if (conversion == 0.0 || memcpy == 0.0 || copy == 0.0 || baseline == 0.0 ||
            refused == 0.0) {
            continue;
        }
        std::fprintf(out, "%5lld %10.2f %8.2f %8.2f %9.2f %8.2f %18.2f %16.2f %20.2f %13.2f\n",
                     static_cast<long long>(n), conversion, memcpy, copy, baseline, refused,
                     conversion / memcpy, conversion / copy, conversion / baseline,
                     refused / copy);
    }
    // Scaling needs the one-thread rate as its base. With 100 calls/s on one thread and 360 on
    // four, it is 360 / (4 * 100) = 0.90.
    const auto single = throughput_.find(1);
    if (single != throughput_.end() && single->second > 0.0) {
        std::fprintf(out, "\n%7s %16s %20s\n", "threads", "calls/s", "scaling (goal >= 0.9)");
        for (const auto &[threads, rate] : throughput_) {
            std::fprintf(out, "%7lld %16.4g %20.2f\n", static_cast<long long>(threads), rate,
                         rate / (static_cast<double>(threads) * single->second));
        }
    }
    std::fflush(out);
}

}  // namespace tarvik::bench
