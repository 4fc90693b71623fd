/* The two conversion tables, exported as data. They live in C because
   their names begin with two underscores. */
#include "vorn/floatmath.h"

FLOATMATH_API double __dv_digitos[FLOATMATH_N_DIGITOS] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0,
                                                          6.0, 7.0, 8.0, 9.0, 10.0};

/* Entry 0 is 1.0, not 5.0, on purpose: when no digit is printed, a value
   rounds up to the last place only from nine tenths of it (0.09 at one
   decimal gives 0.1, 0.05 gives 0.0). */
FLOATMATH_API double __dv_arredond[FLOATMATH_N_ARREDOND] = {
    1.0,  5e-1,  5e-2,  5e-3,  5e-4,  5e-5,  5e-6,  5e-7, 5e-8,
    5e-9, 5e-10, 5e-11, 5e-12, 5e-13, 5e-14, 5e-15, 5e-16};
