/*
 * The batch loop of the binding's extension: one TarvikCalTransform call per
 * curve of a strided array, split over threads. Plain C, no Python, so it
 * runs with the interpreter's lock released.
 */
#ifndef TARVIK_BATCH_LOOP_H
#define TARVIK_BATCH_LOOP_H

#include <stddef.h>
#include <stdint.h>

typedef int32_t (*tarvik_transform)(const double *source, int32_t sampleCount,
                                    int32_t fromStandard, int32_t toStandard,
                                    int32_t condition, double *result);

/* Python's buffer protocol allows no more dimensions than this. */
#define TARVIK_BATCH_MAX_DIMENSIONS 64

/*
 * Curves along the last axis of `dimensions` axes; strides in bytes, any
 * sign. `result` has the same shape as `source` and either shares its exact
 * layout (in place) or does not overlap it at all.
 */
struct tarvik_batch {
    tarvik_transform transform;
    int32_t count, from_standard, to_standard, condition;
    int dimensions;
    const ptrdiff_t *shape;
    const char *source;
    const ptrdiff_t *source_strides;
    char *result;
    const ptrdiff_t *result_strides;
    size_t rows;
    /* Every sample of both arrays is an aligned double next to the one before. */
    int contiguous_curves;
};

/* Rows one thread takes at least: fewer would cost more to start than to convert. */
#define TARVIK_BATCH_ROWS_PER_THREAD 4096

/* Threads one batch starts at most. */
#define TARVIK_BATCH_MOST_THREADS 1024

/*
 * Threads worth starting for `rows` curves when the caller allows `threads`
 * (0: as many as this process has cores to run on).
 */
unsigned tarvik_batch_threads(size_t rows, unsigned threads);

/*
 * Converts every row of `batch` on `threads` threads (as tarvik_batch_threads
 * gives). `scratch` holds 2 * count doubles per thread unless the batch has
 * contiguous curves. Row 0 is converted first, alone: when the library
 * refuses it nothing at all is written and 0 is returned. Returns 1 when
 * every row was written, -1 when a later row was refused (which the library
 * never does for a request it accepted once).
 */
int tarvik_batch_run(const struct tarvik_batch *batch, unsigned threads, double *scratch);

#endif
