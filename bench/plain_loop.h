// The straightforward implementation, compiled into the benchmark: lookup,
// then one row after another. The ratios in the report compare against it.
#ifndef TARVIK_BENCH_PLAIN_LOOP_H
#define TARVIK_BENCH_PLAIN_LOOP_H

#include <cstdint>

namespace tarvik::bench {

std::int32_t PlainTransform(const double *source, std::int32_t sampleCount,
                            std::int32_t fromStandard, std::int32_t toStandard,
                            std::int32_t condition, double *result);

}  // namespace tarvik::bench

#endif
