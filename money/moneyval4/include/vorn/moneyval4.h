/* moneyval4: the four-decimal value MONEYVAL4, for quantities and unit
   prices. Same 6-byte layout and 64-bit working form as MONEYVAL (see
   moneyval2.h), with its own stored-decimals setting (default 4); products
   and quotients still scale by 100 and percentages are in hundredths of a
   per cent. Converts to and from MONEYVAL through their text forms. */
#ifndef VORN_MONEYVAL4_H
#define VORN_MONEYVAL4_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/moneyval2.h"

#ifdef MONEYVAL4_BUILD
#define MONEYVAL4_API VR_DLLEXPORT
#else
#define MONEYVAL4_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

typedef struct MONEYVAL4 {
  uint8_t b[6];
} MONEYVAL4;

#ifdef __cplusplus
static_assert(sizeof(MONEYVAL4) == 6 && alignof(MONEYVAL4) == 1, "MONEYVAL4 layout");
#else
_Static_assert(sizeof(MONEYVAL4) == 6 && _Alignof(MONEYVAL4) == 1, "MONEYVAL4 layout");
#endif

/* Decimals stored in every MONEYVAL4 (default 4); moneyval2's is separate. */
MONEYVAL4_API int32_t* VR_STDCALL MONEYVAL4_aponta_fixo(void);

/* The rules of the moneyval2 namesakes, with this library's setting. */
MONEYVAL4_API int VR_STDCALL MONEYVAL4_atov(MONEYVAL4* dest, const char* texto);
MONEYVAL4_API void VR_STDCALL MONEYVAL4_atob(MONEYVAL4* dest, const char* texto);
MONEYVAL4_API void VR_STDCALL MONEYVAL4_vtoa(const MONEYVAL4* v, char* dest, int32_t d);
MONEYVAL4_API char* VR_STDCALL MONEYVAL4_formata(char* dest, const char* src);
MONEYVAL4_API char* VR_STDCALL MONEYVAL4_form_prot(char* dest, const char* src);
MONEYVAL4_API int VR_STDCALL MONEYVAL4_comp(const MONEYVAL4* a, const MONEYVAL4* b);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_atr_long(MONEYVAL4* dest, int32_t n);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_som_long(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       int32_t n);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_sub_long(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       int32_t n);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_mul_byte(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       uint8_t m);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_mul_long(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       int32_t m);
MONEYVAL4_API int VR_STDCALL MONEYVAL4_div_byte(MONEYVAL4* dest, const MONEYVAL4* a, uint8_t d);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_div_long(MONEYVAL4* dest, int32_t* resto,
                                                       const MONEYVAL4* a, int32_t d);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_porc_mul(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       int32_t p);
MONEYVAL4_API int32_t* VR_STDCALL MONEYVAL4_porc_div(int32_t* p, const MONEYVAL4* a,
                                                     const MONEYVAL4* b);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_op_mais(MONEYVAL4* dest, const MONEYVAL4* a,
                                                      const MONEYVAL4* b);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_op_menos(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       const MONEYVAL4* b);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_op_vezes(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       const MONEYVAL4* b);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_op_divide(MONEYVAL4* dest, const MONEYVAL4* a,
                                                        const MONEYVAL4* b);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_shift_direita(MONEYVAL4* v);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_shift_esquerda(MONEYVAL4* v);
MONEYVAL4_API int VR_STDCALL MONEYVAL4_se_zero(const MONEYVAL4* v);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_inverte_sinal(MONEYVAL4* v);

/* Copies the 6 bytes; returns dest. */
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_copia(MONEYVAL4* dest, const MONEYVAL4* src);
/* v = v + a and v = v - a; return v. */
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_soma(MONEYVAL4* v, const MONEYVAL4* a);
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_subtrai(MONEYVAL4* v, const MONEYVAL4* a);
/* n decimals (0 to fixo + 13), edited under the current number format. */
MONEYVAL4_API char* VR_STDCALL MONEYVAL4_edit_casas(char* dest, const MONEYVAL4* v, int32_t n);
/* All stored decimals shown. */
MONEYVAL4_API char* VR_STDCALL MONEYVAL4_edita(char* dest, const MONEYVAL4* v);
/* Raw units as exactly n characters ('-' counted); n <= 0 gives an empty
   text. Returns the address of the NUL. */
MONEYVAL4_API char* VR_STDCALL MONEYVAL4_btoa(const MONEYVAL4* v, char* dest, int32_t n);
/* Cut or round (halves away from zero) to n decimals, keeping the stored
   scale; only fixo - n from 1 to 4 changes anything. */
MONEYVAL4_API void VR_STDCALL MONEYVAL4_trunca(MONEYVAL4* v, int32_t n);
MONEYVAL4_API void VR_STDCALL MONEYVAL4_arredonda(MONEYVAL4* v, int32_t n);
/* Through the text forms, with the target's decimals (extra ones cut,
   missing ones zero); return the sign of the result. */
MONEYVAL4_API int VR_STDCALL MONEYVAL4_para_MONEYVAL(MONEYVAL* dest, const MONEYVAL4* src);
MONEYVAL4_API int VR_STDCALL MONEYVAL4_de_MONEYVAL(MONEYVAL4* dest, const MONEYVAL* src);

VR_EXTERN_C_END

#endif
