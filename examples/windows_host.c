/*
 * A minimal Windows host: loads TarvikStandard.dll by name at run time and
 * converts a 31-band curve (400-700 nm) from standard 1 to standard 2.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Parameter types and calling convention must agree with the DLL's export, because GetProcAddress
   returns an untyped FARPROC. */
typedef int32_t (*TransformFunction)(const double *, int32_t, int32_t, int32_t, int32_t, double *);

int main(void) {
    HMODULE library = LoadLibraryA("TarvikStandard.dll");
    if (library == NULL) {
        /* GetLastError is read straight after the failure, before another call can overwrite the
           code. */
        fprintf(stderr, "cannot load TarvikStandard.dll: error %lu\n", GetLastError());
        return 1;
    }
    FARPROC symbol = GetProcAddress(library, "TarvikCalTransform");
    if (symbol == NULL) {
        fputs("TarvikStandard.dll has no TarvikCalTransform\n", stderr);
        FreeLibrary(library);
        return 1;
    }
    TransformFunction transform;
    memcpy(&transform, &symbol, sizeof transform);

    double curve[31], converted[31];
    for (int i = 0; i < 31; ++i) {
        /* A straight ramp, from 0.2 at 400 nm to 0.5 at 700 nm. */
        curve[i] = 0.2 + 0.01 * i;
    }
    if (transform(curve, 31, 1, 2, 0, converted) != 1) {
        fputs("conversion refused\n", stderr);
        FreeLibrary(library);
        return 1;
    }
    printf("standard 1 -> 2, condition 0\n");
    /* Every tenth band is printed: 400, 500, 600 and 700 nm. */
    for (int i = 0; i < 31; i += 10) {
        printf("%d nm: %.6f -> %.6f\n", 400 + 10 * i, curve[i], converted[i]);
    }
    /* The results are in a local array, but `transform` is dead once the DLL is unloaded. */
    FreeLibrary(library);
    return 0;
}
