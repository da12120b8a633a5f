/*
 * A fixed set of calls on TarvikCalTransform whose outputs are written as
 * exact bit patterns. Builds for different systems and CPUs run the same
 * calls; their dumps must be identical byte for byte.
 */
#ifndef TARVIK_DUMP_CASES_H
#define TARVIK_DUMP_CASES_H

#include <stdint.h>
#include <stdio.h>

typedef int32_t (*TransformFunction)(const double *, int32_t, int32_t, int32_t, int32_t, double *);

/* Receives the dump text; `file` may be NULL when only the digest is wanted. */
typedef struct {
    FILE *file;
    uint64_t digest; /* FNV-1a over every byte emitted */
    long failures;   /* calls whose status or untouched output was wrong */
    int write_failed;
} DumpSink;

void dump_sink_init(DumpSink *sink, FILE *file);

/* Runs every case through `transform`; returns the number of failed checks. */
long dump_all_cases(TransformFunction transform, DumpSink *sink);

#endif
