/* floatmath: double operations by address and the library's own decimal
   text conversions. Every value is a 64-bit IEEE double passed by pointer;
   a destination may be one of the operands. */
#ifndef VORN_FLOATMATH_H
#define VORN_FLOATMATH_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef FLOATMATH_BUILD
#define FLOATMATH_API VR_DLLEXPORT
#else
#define FLOATMATH_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Table sizes. */
#define FLOATMATH_N_DIGITOS 11  /* 0.0 .. 10.0; entry 10 is the base */
#define FLOATMATH_N_ARREDOND 17 /* rounding addends by digits printed */

/* The digit values 0.0 to 10.0. */
FLOATMATH_API extern double __dv_digitos[FLOATMATH_N_DIGITOS];
/* Rounding addends: entry 0 is 1.0, entry k (1..16) is 5 x 10^-k. The
   conversions read both tables at every call, so a patched entry changes
   every later conversion of the process. */
FLOATMATH_API extern double __dv_arredond[FLOATMATH_N_ARREDOND];

/* Arithmetic: *dest = *a op *b. */
FLOATMATH_API void VR_STDCALL _dv_op_mais(double* dest, const double* a, const double* b);
FLOATMATH_API void VR_STDCALL _dv_op_menos(double* dest, const double* a, const double* b);
FLOATMATH_API void VR_STDCALL _dv_op_vezes(double* dest, const double* a, const double* b);
FLOATMATH_API void VR_STDCALL _dv_op_divide(double* dest, const double* a, const double* b);
/* Negates *x in place. */
FLOATMATH_API void VR_STDCALL _dv_op_inverte(double* x);
/* Copies the 8 bytes of *src; returns dest. */
FLOATMATH_API double* VR_STDCALL _dv_atribui(double* dest, const double* src);
/* 1 when *a > *b, 0 when equal, -1 when *a < *b or either is not a number. */
FLOATMATH_API int VR_STDCALL _dv_compara(const double* a, const double* b);
/* The integer part, truncated toward zero; INT32_MIN for a NaN or a value
   outside the int32 range. */
FLOATMATH_API int32_t VR_STDCALL _dv_dtoi(const double* x);
/* Addresses of the two tables. */
FLOATMATH_API double* VR_STDCALL _dv_aponta_digitos(void);
FLOATMATH_API double* VR_STDCALL _dv_aponta_arredond(void);

/* Text conversions. */
#define FLOATMATH_FORMA_EXPOENTE 0 /* d.ddde+NN */
#define FLOATMATH_FORMA_FIXA 1     /* ddd.dd */
#define FLOATMATH_FORMA_GERAL 2    /* fixed; exponent when n < -4 or n >= precision */

/* Parses a decimal text into *dest (blanks, sign, digits, one point, an
   optional exponent); text without digits gives 0.0. */
FLOATMATH_API void VR_STDCALL _dv_atof(double* dest, const char* text);
/* Writes *v with `precision` digits in `form` (any other form works as
   form 2) and a NUL; n is the decimal exponent of the value. Form 0 prints
   precision decimals after the first digit, form 1 precision decimals,
   form 2 precision significant digits (at least 1). The destination must hold the sign, the digits, the
   point, the exponent and the NUL: up to precision + 330 bytes in form 1.
   Infinities and NaN give "inf", "-inf" and "nan". */
FLOATMATH_API void VR_STDCALL _dv_ftoa(const double* v, char* dest, int32_t precision,
                                       int32_t form);

VR_EXTERN_C_END

#endif
