/*
 * The JavaScript package's batch entry: converts `curveCount` curves of
 * `bands` samples each, back to back, in place. One call from JavaScript
 * covers a whole batch, so the cost of crossing into WebAssembly is paid
 * once rather than per curve. Belongs to the binding, not to the library.
 *
 * Returns 1 when every curve was converted, 0 when the library refused (all
 * curves share the length and codes, so it refuses the first or none).
 */
#include <stdint.h>

#include "TarvikStandard.h"

int32_t TarvikJsConvertCurves(double *curves, int32_t bands, int32_t curveCount,
                              int32_t fromStandard, int32_t toStandard, int32_t condition) {
    for (int32_t i = 0; i < curveCount; ++i) {
        double *curve = curves + (intptr_t)i * bands;
        if (TarvikCalTransform(curve, bands, fromStandard, toStandard, condition, curve) != 1) {
            return 0;
        }
    }
    return 1;
}
