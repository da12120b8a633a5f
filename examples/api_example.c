#include <stdio.h>
#include "TarvikStandard.h"

int main(void) {
    double curve[36], converted[36];
    for (int i = 0; i < 36; ++i)
        curve[i] = 0.2 + 0.01 * i;          /* 380..730 nm */

    /* Measured under standard 1; expressed as standard 2 reports it. */
    if (TarvikCalTransform(curve, 36, 1, 2, 0, converted) != 1) {
        fputs("conversion refused\n", stderr);
        return 1;
    }
    printf("550 nm: %.6f -> %.6f\n", curve[17], converted[17]);
    return 0;
}
