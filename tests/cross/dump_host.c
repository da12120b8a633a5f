/*
 * Loads TarvikStandard by name, as a host program does, runs the fixed calls
 * of dump_cases.c and writes their outputs as bit patterns to FILE. While the
 * library is loaded a second thread repeats every call and must get the same
 * bits (on Windows that thread also brings the DLL's thread notifications).
 *
 *   tarvik_dump_host FILE
 *
 * Exit status: 0 all calls behaved, 1 a call misbehaved or the threads
 * disagreed, 2 the library or the output file could not be used.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "dump_cases.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#endif

#ifndef TARVIK_LIBRARY_NAME
#if defined(_WIN32)
#define TARVIK_LIBRARY_NAME "TarvikStandard.dll"
#else
#define TARVIK_LIBRARY_NAME "libTarvikStandard.so.1"
#endif
#endif

typedef struct {
    TransformFunction transform;
    DumpSink sink;
} WorkerJob;

#if defined(_WIN32)

static DWORD WINAPI worker_main(LPVOID argument) {
    WorkerJob *job = (WorkerJob *)argument;
    dump_all_cases(job->transform, &job->sink);
    return 0;
}

static int run_worker(WorkerJob *job) {
    HANDLE thread = CreateThread(NULL, 0, worker_main, job, 0, NULL);
    if (thread == NULL) {
        return 0;
    }
    DWORD waited = WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return waited == WAIT_OBJECT_0;
}

typedef HMODULE LibraryHandle;

static LibraryHandle open_library(void) { return LoadLibraryA(TARVIK_LIBRARY_NAME); }

static TransformFunction find_transform(LibraryHandle library) {
    FARPROC symbol = GetProcAddress(library, "TarvikCalTransform");
    TransformFunction transform = NULL;
    if (symbol != NULL) {
        memcpy(&transform, &symbol, sizeof transform);
    }
    return transform;
}

/* The DLL must really leave the process: nothing in it may pin it. */
static int close_library(LibraryHandle library) {
    return FreeLibrary(library) != 0 && GetModuleHandleA(TARVIK_LIBRARY_NAME) == NULL;
}

static void report_load_error(void) {
    fprintf(stderr, "cannot load %s: error %lu\n", TARVIK_LIBRARY_NAME,
            (unsigned long)GetLastError());
}

#else

static void *worker_main(void *argument) {
    WorkerJob *job = (WorkerJob *)argument;
    dump_all_cases(job->transform, &job->sink);
    return NULL;
}

static int run_worker(WorkerJob *job) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, worker_main, job) != 0) {
        return 0;
    }
    return pthread_join(thread, NULL) == 0;
}

typedef void *LibraryHandle;

static LibraryHandle open_library(void) {
    return dlopen(TARVIK_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
}

static TransformFunction find_transform(LibraryHandle library) {
    void *symbol = dlsym(library, "TarvikCalTransform");
    TransformFunction transform = NULL;
    /* POSIX lets the object pointer from dlsym stand for a function pointer. */
    if (symbol != NULL) {
        memcpy(&transform, &symbol, sizeof transform);
    }
    return transform;
}

static int close_library(LibraryHandle library) { return dlclose(library) == 0; }

static void report_load_error(void) {
    fprintf(stderr, "cannot load %s: %s\n", TARVIK_LIBRARY_NAME, dlerror());
}

#endif

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    LibraryHandle library = open_library();
    if (library == NULL) {
        report_load_error();
        return 2;
    }
    TransformFunction transform = find_transform(library);
    if (transform == NULL) {
        fprintf(stderr, "%s has no TarvikCalTransform\n", TARVIK_LIBRARY_NAME);
        close_library(library);
        return 2;
    }

    /* Binary mode: the dump must not gain carriage returns on Windows. */
    FILE *file = fopen(argv[1], "wb");
    if (file == NULL) {
        fprintf(stderr, "cannot write %s\n", argv[1]);
        close_library(library);
        return 2;
    }
    DumpSink sink;
    dump_sink_init(&sink, file);
    long failures = dump_all_cases(transform, &sink);
    int closed = fclose(file) == 0;

    WorkerJob job;
    job.transform = transform;
    dump_sink_init(&job.sink, NULL);
    int worker_ran = run_worker(&job);
    int unloaded = close_library(library);

    if (sink.write_failed || !closed) {
        fprintf(stderr, "writing %s failed\n", argv[1]);
        return 2;
    }
    int status = 0;
    if (failures != 0) {
        fprintf(stderr, "%ld calls returned the wrong status or wrote when refused\n", failures);
        status = 1;
    }
    if (!worker_ran) {
        fputs("the worker thread could not be run\n", stderr);
        status = 1;
    } else if (job.sink.failures != 0 || job.sink.digest != sink.digest) {
        fputs("the worker thread got different results\n", stderr);
        status = 1;
    }
    if (!unloaded) {
        fputs("the library could not be unloaded\n", stderr);
        status = 1;
    }
    if (status == 0) {
        printf("%s: all calls as expected, digest %016" PRIx64 "\n", argv[1], sink.digest);
    }
    return status;
}
