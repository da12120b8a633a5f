/*
 * TarvikStandard: conversion of spectral measurement curves between
 * instrument calibration standards.
 *
 * The library exports one function, TarvikCalTransform. It keeps no state,
 * allocates nothing, reads no files, settings or environment and prints
 * nothing. Any number of threads may call it at once.
 *
 * This header is plain C99 and is the only one a host needs.
 */
#ifndef TARVIK_STANDARD_H
#define TARVIK_STANDARD_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(TARVIK_STANDARD_BUILDING)
#    define TARVIK_STANDARD_API __declspec(dllexport)
#  else
#    define TARVIK_STANDARD_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define TARVIK_STANDARD_API __attribute__((visibility("default")))
#else
#  define TARVIK_STANDARD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Converts `source`, a spectral curve measured under standard `fromStandard`,
 * into the curve standard `toStandard` would report, under `condition`, and
 * stores it in `result`.
 *
 * A curve is `sampleCount` binary64 samples in ascending wavelength on one
 * uniform grid. The supported grids are 31 samples (400-700 nm on a 10 nm
 * grid), 36 samples (380-730 nm) and 40 samples (360-750 nm).
 *
 * Standards are 0, 1 and 2; conditions are 0 and 1.
 *
 * Returns 1 when `result` was written, 0 when the request was refused.
 *
 * Equal standard codes: `result[0 .. sampleCount-1]` becomes a copy of
 *   `source[0 .. sampleCount-1]` and 1 is returned. Nothing else is examined:
 *   the codes need not be 0-2, `condition` is ignored, and a `sampleCount` of
 *   zero or less copies nothing (the pointers are then not used at all).
 *   Overlapping arrays are copied as memmove would.
 *
 * Different standard codes: each output sample is a fixed four-tap weighted
 *   sum of neighbouring input samples,
 *       result[i] = ((w0*x0 + w1*x1) + w2*x2) + w3*x3
 *   evaluated in binary64 in exactly that order, without fused multiply-add,
 *   so results are bit-identical on every platform. The call is refused when
 *   (fromStandard, toStandard, condition) is not one of the twelve supported
 *   conversions or when `sampleCount` is not 31, 36 or 40.
 *
 * Refusals: 0 is returned and `result` is left exactly as it was. A null
 *   `source` or `result` is refused whenever samples would be read or written.
 *
 * Memory: `source` is only read and `result` is only written, each within its
 *   first `sampleCount` values; no pointer is kept after the call returns.
 *   `result` may be the same array as `source`, or overlap it: the output is
 *   then exactly what a separate array would have received.
 *
 * Threads: re-entrant and thread-safe; the only shared data are read-only
 *   tables, so there are no locks.
 */
TARVIK_STANDARD_API int32_t TarvikCalTransform(const double *source,
                                               int32_t sampleCount,
                                               int32_t fromStandard,
                                               int32_t toStandard,
                                               int32_t condition,
                                               double *result);

#ifdef __cplusplus
}
#endif

#endif /* TARVIK_STANDARD_H */
