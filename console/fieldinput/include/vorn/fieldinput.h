/* fieldinput: the process's current number format and the edits made under
   it (numbers, masks, dates, times, check digits), double truncation, date
   and time checks, and the 6-bit packing of short upper-case codes.

   Texts returned by Veddata, Veddigit, Vedhora, _Vedmasc.._Vedmasc9,
   _Vedprot and Vdescomp live in static buffers of the library, one per
   function, valid until the next call of the same function. The current
   format and those buffers are process-wide and unlocked. */
#ifndef VORN_FIELDINPUT_H
#define VORN_FIELDINPUT_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef FIELDINPUT_BUILD
#define FIELDINPUT_API VR_DLLEXPORT
#else
#define FIELDINPUT_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Number format record. The library's default record (the values in the
   comments) is current at load; a record installed with Vformdef must stay
   alive while it is current. Every edit reads the record at its call. */
typedef struct VFORMATO {
  int8_t casas;            /* 2: decimals of _edmasc, _Vedmasc*, _Vedprot, _Vtrunca */
  char sep_decimal;        /* ',': replaces the point of the edited text */
  uint32_t flags;          /* 0: bit 0 drops the decimal separator; bit k (k >= 1)
                              leaves out the k-th thousands separator counted
                              from the decimal point */
  char sep_milhar;         /* '.': between groups of three integer digits */
  uint8_t sinal_no_fim;    /* 0: nonzero puts the sign after the number */
  char car_mais;           /* '+': shown for a leading '+' */
  uint8_t mostra_moeda;    /* 0: nonzero adds the currency text */
  uint8_t moeda_depois;    /* 0: nonzero appends it, zero puts it in front */
  const char *moeda;       /* "R$": added as it is, no blank between */
  char reserva1;           /* 0: not read */
  char sep_data;           /* '/': Vformdata */
  char reserva2;           /* 0: not read */
  char sep_hora;           /* ':': Vformhora */
  uint8_t mostra_segundos; /* 0: nonzero makes Vformhora show a third group */
  const char *reserva3;    /* ", ": not read */
  uint8_t reserva4;        /* 0: not read */
  uint8_t digitos_verif;   /* 1: trailing check digits for Vformcheck */
  char sep_verif;          /* '-': put before the check digits */
  char car_protecao;       /* '*': put in front of protected amounts */
  char car_oculto;         /* '*': shown for each character of a hidden field */
} VFORMATO;

#define FIELDINPUT_TAM_FORMATO 48
#ifdef __cplusplus
static_assert(sizeof(VFORMATO) == FIELDINPUT_TAM_FORMATO, "VFORMATO layout");
#else
_Static_assert(sizeof(VFORMATO) == FIELDINPUT_TAM_FORMATO, "VFORMATO layout");
#endif

/* Sizes of the static result buffers, NUL included. */
#define FIELDINPUT_TAM_EDDATA 12
#define FIELDINPUT_TAM_EDDIGIT 16
#define FIELDINPUT_TAM_EDHORA 12
#define FIELDINPUT_TAM_EDMASC 28 /* _Vedmasc.._Vedmasc9 and _Vedprot: longer texts are cut to 27 */
#define FIELDINPUT_TAM_DESCOMP 61

/* The current format. A null current pointer edits with the default record. */
FIELDINPUT_API VFORMATO **VR_STDCALL FIELDINPUT_aponta_ptrformato(void);
FIELDINPUT_API VFORMATO *VR_STDCALL FIELDINPUT_aponta_VVdefform(void);
/* Makes the record current; returns it. */
FIELDINPUT_API VFORMATO *VR_STDCALL Vformdef(VFORMATO *formato);

/* Edits. Each returns dest; dest may be the source. */
/* "1234567.89" -> "1.234.567,89" under the current format. */
FIELDINPUT_API char *VR_STDCALL Vformdoub(char *dest, const char *src);
/* Plain copies. */
FIELDINPUT_API char *VR_STDCALL Vformint(char *dest, const char *src);
FIELDINPUT_API char *VR_STDCALL Vformchar(char *dest, const char *src);
/* "12345" -> "1234-5": the check separator before the last digitos_verif characters. */
FIELDINPUT_API char *VR_STDCALL Vformcheck(char *dest, const char *src);
/* The protection character, then Vformdoub of the source. */
FIELDINPUT_API char *VR_STDCALL Vformprot(char *dest, const char *src);
/* Each '@' of the mask takes the next source character (a blank once the
   source is exhausted); other mask characters are copied. */
FIELDINPUT_API char *VR_STDCALL Vformmasc(char *dest, const char *src, const char *mask);
/* Masks @@/@@/@@ and @@:@@ (@@:@@:@@ with seconds) with the format's separators. */
FIELDINPUT_API char *VR_STDCALL Vformdata(char *dest, const char *src);
FIELDINPUT_API char *VR_STDCALL Vformhora(char *dest, const char *src);

/* Static texts: a DDMMYY date, a number with its check separator, and the
   current local time HH:MM. */
FIELDINPUT_API char *VR_STDCALL Veddata(int32_t ddmmyy);
FIELDINPUT_API char *VR_STDCALL Veddigit(uint32_t numero);
FIELDINPUT_API char *VR_STDCALL Vedhora(void);

/* The double in fixed form with the format's decimals (0 to 30), with a '.'
   appended when they are 0. dest holds up to 345 bytes (sign, 309 integer
   digits, point, 30 decimals, NUL). */
FIELDINPUT_API char *VR_STDCALL _edmasc(char *dest, const double *valor);
/* _edmasc then Vformdoub, each into its own static buffer. */
FIELDINPUT_API char *VR_STDCALL _Vedmasc(const double *valor);
FIELDINPUT_API char *VR_STDCALL _Vedmasc1(const double *valor);
FIELDINPUT_API char *VR_STDCALL _Vedmasc2(const double *valor);
FIELDINPUT_API char *VR_STDCALL _Vedmasc3(const double *valor);
FIELDINPUT_API char *VR_STDCALL _Vedmasc4(const double *valor);
FIELDINPUT_API char *VR_STDCALL _Vedmasc5(const double *valor);
FIELDINPUT_API char *VR_STDCALL _Vedmasc6(const double *valor);
FIELDINPUT_API char *VR_STDCALL _Vedmasc7(const double *valor);
FIELDINPUT_API char *VR_STDCALL _Vedmasc8(const double *valor);
FIELDINPUT_API char *VR_STDCALL _Vedmasc9(const double *valor);
/* The fixed form with the format's decimals, then Vformprot. */
FIELDINPUT_API char *VR_STDCALL _Vedprot(const double *valor);

/* Cuts *valor in place to d decimals (0 to 30) after rounding at d + 3;
   infinities and NaN stay as they are. Returns valor. */
FIELDINPUT_API double *VR_STDCALL Vtrunca_c(double *valor, int32_t d);
/* Vtrunca_c with the format's decimals. */
FIELDINPUT_API double *VR_STDCALL _Vtrunca(double *valor);

/* Dates DDMMYY and times HHMM as integers. */
FIELDINPUT_API int VR_STDCALL Vdata_valida(int32_t ddmmyy);
FIELDINPUT_API int VR_STDCALL Vhora_valida(int32_t hhmm);
/* Day number from 1 on 01/01/80; 0 for years 00-79 and months outside 1-12. */
FIELDINPUT_API int32_t VR_STDCALL Vdias(int32_t ddmmyy);
/* Vdias(b) - Vdias(a). */
FIELDINPUT_API int32_t VR_STDCALL Vdifdata(int32_t a, int32_t b);

/* Packed text: n characters of 6 bits (code = character - 32, blank to
   '_'), most significant bit first, in (6n + 7) / 8 bytes. Lower case packs
   as upper case; other characters, bytes from 128 up included, as blank. */
FIELDINPUT_API int VR_STDCALL Valfapack(unsigned char *dest, const char *texto, int32_t n);
/* Unpacks n characters and a NUL into dest (n + 1 bytes); returns n. */
FIELDINPUT_API int VR_STDCALL Valfaunpack(char *dest, const unsigned char *packed, int32_t n);
/* Valfaunpack of at most 60 characters into a static buffer. */
FIELDINPUT_API char *VR_STDCALL Vdescomp(const unsigned char *packed, int32_t n);

VR_EXTERN_C_END

#endif
