/*
 * Applies coefficient rows one at a time, needing no column layout.
 */
#include "cal_row_kernels.h"

namespace tarvik {

void ApplyRowsPortable(const CalCoefficientRow *rows, const CalRowColumns *,
                       const double *source, std::int32_t count, double *result) {
    for (std::int32_t i = 0; i < count; ++i) {
        // Later rows still read source, so an overlapping result could corrupt them.
        result[i] = ApplyRow(rows[i], source);
    }
}

}  // namespace tarvik
