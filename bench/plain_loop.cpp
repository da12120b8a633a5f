/*
 * Computes each output sample as a weighted sum of four consecutive source samples, taking weights
 * and starting position from the catalogue row of the same index.
 */
#include "plain_loop.h"

#include "cal_catalogue.h"

namespace tarvik::bench {

std::int32_t PlainTransform(const double *source, std::int32_t sampleCount,
                            std::int32_t fromStandard, std::int32_t toStandard,
                            std::int32_t condition, double *result) {
    const CalCoefficientRow *rows =
        FindCalRows(fromStandard, toStandard, condition, sampleCount);
    if (rows == nullptr) {
        return 0;
    }
    for (std::int32_t i = 0; i < sampleCount; ++i) {
        const CalCoefficientRow &row = rows[i];
        // The row reads x[0] to x[3], so with 31 samples start may be at most 27.
        const double *x = source + static_cast<std::int32_t>(row.start);
        const double p0 = row.w0 * x[0];
        const double p1 = row.w1 * x[1];
        const double p2 = row.w2 * x[2];
        const double p3 = row.w3 * x[3];
        result[i] = ((p0 + p1) + p2) + p3;
    }
    return 1;
}

}  // namespace tarvik::bench
