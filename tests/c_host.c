/* A C99 host: the public header alone must be enough. */
#include <stdio.h>
#include <string.h>

#include "TarvikStandard.h"

int main(void) {
    double flat[31];
    double out[31];
    int i;
    for (i = 0; i < 31; ++i) {
        flat[i] = 1.0;
    }
    if (TarvikCalTransform(flat, 31, 1, 2, 0, out) != 1) {
        fputs("conversion 1 -> 2 was refused\n", stderr);
        return 1;
    }
    /* A flat curve yields each row's weight sum; the reference band has gain 1. */
    if (out[15] < 1.0000249 || out[15] > 1.0000251) {
        fprintf(stderr, "unexpected output %.17g at the reference band\n", out[15]);
        return 1;
    }
    memset(out, 0, sizeof out);
    if (TarvikCalTransform(flat, 30, 1, 2, 0, out) != 0 || out[0] != 0.0) {
        fputs("a 30-sample curve was not refused cleanly\n", stderr);
        return 1;
    }
    puts("C host ok");
    return 0;
}
