/*
 * Runs a transform over a fixed set of inputs and writes every call, status and result as text, so
 * that two builds can be compared by their output or by its digest alone. dump_all_cases generates
 * the curves and passes them to run_call and run_in_place, which check each outcome against rules
 * restated here and count breaches in the sink. All text goes through emit, which feeds the digest
 * and the optional file. The sink must be set up with dump_sink_init first.
 */
#include "dump_cases.h"

#include <inttypes.h>
#include <math.h>
#include <stdarg.h>
#include <string.h>

/* Above the largest supported grid, 40, and the largest edge count, 41, so there are always spare
   samples behind the result. */
#define MAX_SAMPLES 48
/* Written into the output before each call: a refused call must leave it. */
#define SENTINEL_BITS UINT64_C(0x5A5A5A5A5A5A5A5A)

static const int32_t grids[] = {31, 36, 40};

/* The digest has to start from the same value in each run, or equal dumps would not give equal
   digests. A NULL file is allowed and leaves only the digest and the counters. */
void dump_sink_init(DumpSink *sink, FILE *file) {
    sink->file = file;
    sink->digest = UINT64_C(0xcbf29ce484222325);
    sink->failures = 0;
    sink->write_failed = 0;
}

static void emit(DumpSink *sink, const char *format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    /* Text that does not fit is dropped whole, from digest and file alike, and marks the dump as
       failed; a truncated piece would pass for real output. */
    if (length < 0 || (size_t)length >= sizeof text) {
        sink->write_failed = 1;
        return;
    }
    /* Each byte is mixed in before the multiplication, so the digest depends on order as well as
       content. The cast to unsigned char keeps it the same where plain char is signed. */
    for (int i = 0; i < length; ++i) {
        sink->digest = (sink->digest ^ (unsigned char)text[i]) * UINT64_C(0x100000001b3);
    }
    if (sink->file != NULL && fwrite(text, 1, (size_t)length, sink->file) != (size_t)length) {
        sink->write_failed = 1;
    }
}

/* Copying the bytes is the defined way in C to see a double's bits; a pointer cast would break the
   aliasing rules. */
static uint64_t bits_of(double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

static double from_bits(uint64_t bits) {
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

/* splitmix64: integer arithmetic only, so every platform draws the same. */
static uint64_t next_random(uint64_t *state) {
    uint64_t z = (*state += UINT64_C(0x9E3779B97F4A7C15));
    z = (z ^ (z >> 30)) * UINT64_C(0xBF58476D1CE4E5B9);
    z = (z ^ (z >> 27)) * UINT64_C(0x94D049BB133111EB);
    return z ^ (z >> 31);
}

/* INPUT_KINDS is the number of kinds. The order matters twice: it matches input_names, and the
   value enters the seed, so reordering changes the random curves and the digest. */
enum InputKind { FLAT, IMPULSE, RANDOM, SPECIAL, TINY, INPUT_KINDS };
static const char *const input_names[INPUT_KINDS] = {"flat", "impulse", "random", "special",
                                                     "tiny"};

/* Values where a sloppy build would differ: signed zeros, subnormals, extremes. */
static const uint64_t special_bits[] = {
    UINT64_C(0x0000000000000000), UINT64_C(0x8000000000000000), UINT64_C(0x0000000000000001),
    UINT64_C(0x800fffffffffffff), UINT64_C(0x0010000000000000), UINT64_C(0x7fefffffffffffff),
    UINT64_C(0xffefffffffffffff), UINT64_C(0x7ff0000000000000), UINT64_C(0x3ff0000000000001),
    UINT64_C(0x3fefffffffffffff), UINT64_C(0x7e37e43c8800759c), UINT64_C(0x01a56e1fc2f8f359),
    UINT64_C(0xfff0000000000000), UINT64_C(0x3fb999999999999a), UINT64_C(0xbfe0000000000000),
    UINT64_C(0x4059000000000000), UINT64_C(0x3c9cd2b297d889bc)};

/* Only RANDOM and TINY draw from the seed; the other kinds depend on the count and index alone. */
static void make_input(enum InputKind kind, int32_t n, uint64_t seed, double *curve) {
    uint64_t state = seed;
    for (int32_t i = 0; i < n; ++i) {
        switch (kind) {
            case FLAT:
                curve[i] = 1.0;
                break;
            case IMPULSE:
                /* The single 1.0 sits at index 15 for 31 samples and at 18 for 36. */
                curve[i] = i == n / 2 ? 1.0 : 0.0;
                break;
            case RANDOM:
                /* 53 random bits scaled exactly into [-0.5, 1.5). */
                curve[i] = (double)(next_random(&state) >> 11) * 0x1p-52 - 0.5;
                break;
            /* The 17 patterns repeat along the curve, so sample 17 takes the first one again. */
            case SPECIAL:
                curve[i] = from_bits(
                    special_bits[(size_t)i % (sizeof special_bits / sizeof *special_bits)]);
                break;
            /* The shift leaves 24 random bits, so the largest value is below 2^-1050 and each
               sample is zero or subnormal. */
            case TINY:
                /* Whole multiples of the least subnormal: outputs round among them. */
                curve[i] = (double)(next_random(&state) >> 40) * 0x1p-1074;
                break;
            default:
                curve[i] = 0.0;
        }
    }
}

static void fill_sentinel(double *curve, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        curve[i] = from_bits(SENTINEL_BITS);
    }
}

/* NaN sign and payload are not fixed across CPUs, so every NaN prints alike. */
static void emit_samples(DumpSink *sink, const double *curve, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (isnan(curve[i])) {
            emit(sink, " nan");
        } else {
            emit(sink, " %016" PRIx64, bits_of(curve[i]));
        }
    }
    emit(sink, "\n");
}

/* Accepts two different codes from 0 to 2 with condition 0 or 1, which makes 12 triples. It is
   written out here so that the expected status does not come from the transform under test. */
static int is_catalogued(int32_t from, int32_t to, int32_t condition) {
    return from != to && from >= 0 && from <= 2 && to >= 0 && to <= 2 &&
           (condition == 0 || condition == 1);
}

static int is_grid(int32_t count) { return count == 31 || count == 36 || count == 40; }

static int untouched(const double *curve, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        /* Compares bits, so a write that changes only the sign or a low digit still counts. */
        if (bits_of(curve[i]) != SENTINEL_BITS) {
            return 0;
        }
    }
    return 1;
}

/* One call into a fresh output array; checks what the status must be. */
static void run_call(TransformFunction transform, DumpSink *sink, const char *input_name,
                     const double *source, int32_t count, int32_t from, int32_t to,
                     int32_t condition) {
    double result[MAX_SAMPLES];
    fill_sentinel(result, MAX_SAMPLES);
    int32_t status = transform(source, count, from, to, condition, result);
    /* Equal codes succeed whatever the count and condition. Otherwise both triple and grid must be
       supported: 1 to 2 under condition 0 gives 1 for 36 samples and 0 for 30. */
    int32_t expected = from == to || (is_catalogued(from, to, condition) && is_grid(count));
    if (status != expected) {
        sink->failures++;
    }
    /* The whole array is searched, including the samples beyond the count. */
    if (status == 0 && !untouched(result, MAX_SAMPLES)) {
        sink->failures++;
    }
    /* The test for a positive count must come first, since -3 converted to size_t would become a
       huge length. */
    if (from == to && count > 0 && memcmp(result, source, (size_t)count * sizeof *result) != 0) {
        sink->failures++;
    }
    emit(sink, "%s n=%d from=%d to=%d cond=%d status=%d:", input_name, (int)count, (int)from,
         (int)to, (int)condition, (int)status);
    /* A count outside 1 to 48 prints no samples. A refused call with count 30 prints 30 sentinels,
       which puts the untouched output into the digest too. */
    emit_samples(sink, result, count > 0 && count <= MAX_SAMPLES ? count : 0);
}

/* The output is the input array itself; it must match a separate array's. */
static void run_in_place(TransformFunction transform, DumpSink *sink, const char *input_name,
                         const double *source, int32_t count, int32_t from, int32_t to,
                         int32_t condition) {
    double separate[MAX_SAMPLES];
    double in_place[MAX_SAMPLES];
    /* The count must lie between 1 and MAX_SAMPLES, as it goes unchecked into the copy. The
       callers pass grid sizes only. */
    memcpy(in_place, source, (size_t)count * sizeof *source);
    int32_t status_separate = transform(source, count, from, to, condition, separate);
    int32_t status_in_place = transform(in_place, count, from, to, condition, in_place);
    /* The arrays are compared only after success, because a refused call leaves the separate array
       uninitialised. */
    if (status_in_place != status_separate ||
        (status_separate == 1 &&
         memcmp(in_place, separate, (size_t)count * sizeof *separate) != 0)) {
        sink->failures++;
    }
    emit(sink, "%s in-place n=%d from=%d to=%d cond=%d status=%d:", input_name, (int)count,
         (int)from, (int)to, (int)condition, (int)status_in_place);
    emit_samples(sink, in_place, count);
}

long dump_all_cases(TransformFunction transform, DumpSink *sink) {
    double source[MAX_SAMPLES];

    for (size_t g = 0; g < sizeof grids / sizeof *grids; ++g) {
        const int32_t n = grids[g];
        for (int kind = 0; kind < INPUT_KINDS; ++kind) {
            /* Three random draws and one of each other kind make 7 inputs per grid. With 9 code
               pairs and 2 conditions that is 126 calls per grid, equal codes included. */
            const int draws = kind == RANDOM ? 3 : 1;
            for (int draw = 0; draw < draws; ++draw) {
                /* Grid, kind and draw each get their own digits in the seed: the second random
                   draw for 31 samples uses 3100 + 20 + 1 = 3121. */
                make_input((enum InputKind)kind, n, (uint64_t)(n * 100 + kind * 10 + draw), source);
                /* The input is printed before its results, so a difference in the dump can be
                   traced to the curve or to the transform. */
                emit(sink, "input %s n=%d:", input_names[kind], (int)n);
                emit_samples(sink, source, n);
                for (int32_t from = 0; from <= 2; ++from) {
                    for (int32_t to = 0; to <= 2; ++to) {
                        for (int32_t condition = 0; condition <= 1; ++condition) {
                            run_call(transform, sink, input_names[kind], source, n, from, to,
                                     condition);
                        }
                    }
                }
            }
        }
        make_input(RANDOM, n, (uint64_t)n, source);
        run_in_place(transform, sink, "random", source, n, 1, 2, 0);
        run_in_place(transform, sink, "random", source, n, 2, 0, 1);
    }

    /* Refusals and copies off the supported grids and outside the catalogue. */
    make_input(RANDOM, MAX_SAMPLES, 7, source);
    /* Mixes both outcomes: 41 samples from 1 to 2 must be refused, while 7 samples from 5 to 5
       under condition 9 must be copied. */
    static const struct {
        int32_t count, from, to, condition;
    } edges[] = {{30, 1, 2, 0},  {41, 1, 2, 0}, {36, 1, 2, 2}, {36, 1, 2, -1}, {36, 3, 0, 0},
                 {36, -1, 2, 0}, {0, 1, 2, 0},  {-3, 1, 2, 0}, {7, 5, 5, 9},   {0, 1, 1, 0},
                 {-3, 2, 2, 0},  {41, 0, 0, 1}, {1, -7, -7, 1}};
    for (size_t e = 0; e < sizeof edges / sizeof *edges; ++e) {
        run_call(transform, sink, "edge", source, edges[e].count, edges[e].from, edges[e].to,
                 edges[e].condition);
    }
    /* Counts broken rules only. Output errors are kept apart in write_failed, which the caller has
       to check as well. */
    return sink->failures;
}
