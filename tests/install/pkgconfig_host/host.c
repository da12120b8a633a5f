/* A C host built against the installed library through pkg-config:
 *   cc host.c $(pkg-config --cflags --libs TarvikStandard) -o host */
#include <TarvikStandard.h>
#include <stdio.h>

int main(void) {
    double curve[31], converted[31]; /* 400..700 nm */
    for (int i = 0; i < 31; ++i) curve[i] = 1.0;

    /* Measured under standard 1; expressed as standard 2 reports it. */
    if (TarvikCalTransform(curve, 31, 1, 2, 0, converted) != 1) {
        fputs("conversion refused\n", stderr);
        return 1;
    }
    printf("400 nm %.10g, 550 nm %.10g, 700 nm %.10g\n", converted[0], converted[15],
           converted[30]);

    /* 30 samples is no supported grid: refused, and `converted` is kept. */
    return TarvikCalTransform(curve, 30, 1, 2, 0, converted) == 0 ? 0 : 1;
}
