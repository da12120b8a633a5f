/*
 * A minimal host: loads TarvikStandard by name at run time, converts an
 * example 31-band reflectance curve (400-700 nm) and prints both side by side.
 *
 *   tarvik-example [FROM TO [CONDITION]]     default: 1 2 0
 */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "TarvikStandard.h"

#ifndef TARVIK_LIBRARY_NAME
/* A build can define another name. Without a slash in it, dlopen looks through the loader's search
   path rather than the current directory. */
#define TARVIK_LIBRARY_NAME "libTarvikStandard.so.1"
#endif

/* Has to match the library's function exactly, since neither dlsym nor the memcpy below lets the
   compiler check the arguments. */
typedef int32_t (*TransformFunction)(const double *, int32_t, int32_t, int32_t,
                                     int32_t, double *);

static int parse_code(const char *text, int32_t *code) {
    char *end = NULL;
    long value = strtol(text, &end, 10);
    /* An empty text leaves `end` at its start, and "12x" leaves it at the x; both are refused.
       Where long has 64 bits, the range test also stops 3000000000 from being cut down to 32 bits. */
    if (end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return 0;
    }
    *code = (int32_t)value;
    return 1;
}

int main(int argc, char **argv) {
    /* A pale orange patch, reflectance factor from 400 nm to 700 nm. */
    static const double curve[31] = {
        0.0612, 0.0634, 0.0651, 0.0668, 0.0689, 0.0713, 0.0748, 0.0796,
        0.0872, 0.0991, 0.1163, 0.1402, 0.1719, 0.2118, 0.2589, 0.3108,
        0.3641, 0.4152, 0.4606, 0.4981, 0.5274, 0.5493, 0.5652, 0.5766,
        0.5849, 0.5909, 0.5954, 0.5988, 0.6013, 0.6032, 0.6047};
    double converted[31];
    int32_t from = 1, to = 2, condition = 0;

    /* argc counts the program name, so 2 would mean FROM without TO. */
    if (argc != 1 && argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s [FROM TO [CONDITION]]\n", argv[0]);
        return 2;
    }
    /* With only FROM and TO given, argc is 3 and the condition stays 0. */
    if (argc >= 3 && (!parse_code(argv[1], &from) || !parse_code(argv[2], &to) ||
                      (argc == 4 && !parse_code(argv[3], &condition)))) {
        fprintf(stderr, "%s: standard and condition codes are integers\n", argv[0]);
        return 2;
    }

    /* RTLD_NOW resolves the library's undefined functions at load time, so a missing dependency is
       reported here instead of ending the process during the call. */
    void *library = dlopen(TARVIK_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", TARVIK_LIBRARY_NAME, dlerror());
        return 1;
    }
    void *symbol = dlsym(library, "TarvikCalTransform");
    if (symbol == NULL) {
        /* dlerror is read before dlclose, which could replace its message. */
        fprintf(stderr, "%s has no TarvikCalTransform: %s\n", TARVIK_LIBRARY_NAME, dlerror());
        dlclose(library);
        return 1;
    }
    /* POSIX lets the object pointer from dlsym stand for a function pointer. */
    TransformFunction transform;
    memcpy(&transform, &symbol, sizeof transform);

    int32_t status = transform(curve, 31, from, to, condition, converted);
    /* `converted` starts uninitialised, so it is printed only after a status of 1. */
    if (status != 1) {
        fprintf(stderr, "conversion %d -> %d under condition %d is not supported\n",
                (int)from, (int)to, (int)condition);
        dlclose(library);
        return 1;
    }

    printf("standard %d -> %d, condition %d\n", (int)from, (int)to, (int)condition);
    printf("%6s  %12s  %12s\n", "nm", "input", "output");
    for (int i = 0; i < 31; ++i) {
        /* Band i lies at 400 + 10 * i nm, so the last, i = 30, is 700 nm. */
        printf("%6d  %12.8f  %12.8f\n", 400 + 10 * i, curve[i], converted[i]);
    }
    /* `transform` points into the library and must not be called after this. */
    dlclose(library);
    return 0;
}
