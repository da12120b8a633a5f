/* The batch loop: an odometer over the leading axes, one library call per row. */
#define _GNU_SOURCE /* sched_getaffinity */
#include "batch_loop.h"

#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <unistd.h>

/* One thread's share, the rows [begin, end). The thread writes status, and the starter may read it
   only after joining. */
struct rows_task {
    const struct tarvik_batch *batch;
    size_t begin, end;
    double *scratch;
    int status; /* 1 written, 0 a row refused */
    pthread_t thread;
};

/* Converts one curve and returns 1 when it was written. Contiguous curves go to the library in
   place, without touching scratch, which may then be NULL. */
static int convert_row(const struct tarvik_batch *batch, const char *source, char *result,
                       double *scratch) {
    const int32_t count = batch->count;
    if (batch->contiguous_curves) {
        return batch->transform((const double *)(const void *)source, count,
                                batch->from_standard, batch->to_standard, batch->condition,
                                (double *)(void *)result);
    }
    /* Strided or unaligned samples: gather, convert, scatter only when written. */
    const ptrdiff_t source_step = batch->source_strides[batch->dimensions - 1];
    const ptrdiff_t result_step = batch->result_strides[batch->dimensions - 1];
    /* The scratch holds the gathered curve in its first count doubles and the converted one in the
       next count. */
    double *in = scratch, *out = scratch + count;
    /* memcpy also reads samples that are not aligned for a double, which a plain load may not do. */
    for (int32_t i = 0; i < count; ++i) memcpy(&in[i], source + i * source_step, sizeof(double));
    if (batch->transform(in, count, batch->from_standard, batch->to_standard, batch->condition,
                         out) != 1) {
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) memcpy(result + i * result_step, &out[i], sizeof(double));
    return 1;
}

/* Converts the task's rows in order and stops at the first refusal, leaving the rows before it
   written. */
static void convert_rows(struct rows_task *task) {
    const struct tarvik_batch *batch = task->batch;
    const int leading = batch->dimensions - 1;
    ptrdiff_t index[TARVIK_BATCH_MAX_DIMENSIONS];
    ptrdiff_t source_offset = 0, result_offset = 0;
    size_t row = task->begin;
    /* Splits the first row number into one index per leading axis, last axis fastest. With leading
       axes (3, 4), row 7 gives 7 % 4 = 3 and then 1, so index (1, 3). A 1-D batch has no leading
       axis and stays at offset 0. */
    for (int axis = leading - 1; axis >= 0; --axis) {
        const size_t extent = (size_t)batch->shape[axis];
        index[axis] = (ptrdiff_t)(row % extent);
        row /= extent;
        source_offset += index[axis] * batch->source_strides[axis];
        result_offset += index[axis] * batch->result_strides[axis];
    }
    task->status = 1;
    for (row = task->begin; row < task->end; ++row) {
        if (!convert_row(batch, batch->source + source_offset, batch->result + result_offset,
                         task->scratch)) {
            task->status = 0;
            return;
        }
        /* Steps to the next row like an odometer. From index (0, 2) in leading axes (2, 3) the
           last axis reaches 3, is wound back by three strides to 0, and the carry moves axis 0 to
           1. */
        for (int axis = leading - 1; axis >= 0; --axis) {
            source_offset += batch->source_strides[axis];
            result_offset += batch->result_strides[axis];
            if (++index[axis] < batch->shape[axis]) break;
            source_offset -= batch->shape[axis] * batch->source_strides[axis];
            result_offset -= batch->shape[axis] * batch->result_strides[axis];
            index[axis] = 0;
        }
    }
}

static void *convert_rows_thread(void *task) {
    convert_rows(task);
    return NULL;
}

/* Counts the cores this process is allowed to run on, which can be fewer than the machine has. */
static unsigned available_cores(void) {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return (unsigned)CPU_COUNT(&cores);
    const long online = sysconf(_SC_NPROCESSORS_ONLN); /* more CPUs than a cpu_set_t holds */
    return online > 0 ? (unsigned)online : 1;
}

unsigned tarvik_batch_threads(size_t rows, unsigned threads) {
    /* Rounds down, so 8191 rows stay on one thread, while 12288 rows give at most three however
       many are allowed. */
    const size_t useful = rows / TARVIK_BATCH_ROWS_PER_THREAD;
    if (useful < 2) return 1;
    if (threads == 0) threads = available_cores();
    if (threads > TARVIK_BATCH_MOST_THREADS) threads = TARVIK_BATCH_MOST_THREADS;
    if (useful < threads) threads = (unsigned)useful;
    return threads;
}

/* Needs at least one thread whenever there are rows, since the rows after the first are divided by
   that number. */
int tarvik_batch_run(const struct tarvik_batch *batch, unsigned threads, double *scratch) {
    if (batch->rows == 0) return 1;
    /* Row 0 runs before any thread exists, so it can borrow the first thread's scratch. */
    struct rows_task first = {.batch = batch, .begin = 0, .end = 1, .scratch = scratch};
    convert_rows(&first);
    if (first.status != 1) return 0;

    struct rows_task tasks[TARVIK_BATCH_MOST_THREADS];
    if (threads > TARVIK_BATCH_MOST_THREADS) threads = TARVIK_BATCH_MOST_THREADS;
    const size_t rest = batch->rows - 1;
    const size_t scratch_step = batch->contiguous_curves ? 0 : 2 * (size_t)batch->count;
    int started[TARVIK_BATCH_MOST_THREADS];
    for (unsigned t = 0; t < threads; ++t) {
        tasks[t].batch = batch;
        /* Neighbouring shares meet exactly. Ten remaining rows on three threads give [1, 4), [4,
           7) and [7, 11); a share may be empty when rows are few. */
        tasks[t].begin = 1 + rest * t / threads;
        tasks[t].end = 1 + rest * (t + 1) / threads;
        tasks[t].scratch = scratch ? scratch + t * scratch_step : NULL;
        tasks[t].status = 1;
        /* The calling thread takes the last share; a thread that cannot start, its own. */
        started[t] = t + 1 < threads &&
                     pthread_create(&tasks[t].thread, NULL, convert_rows_thread, &tasks[t]) == 0;
    }
    /* Runs only after every thread has been started, so the caller's own share proceeds alongside
       theirs. */
    for (unsigned t = 0; t < threads; ++t) {
        if (!started[t]) convert_rows(&tasks[t]);
    }
    int status = 1;
    for (unsigned t = 0; t < threads; ++t) {
        /* Every started thread must be joined before returning, even after a refusal, because the
           tasks live in this stack frame. */
        if (started[t]) pthread_join(tasks[t].thread, NULL);
        if (tasks[t].status != 1) status = -1;
    }
    return status;
}
