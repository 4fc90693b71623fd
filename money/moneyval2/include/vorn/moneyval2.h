/* moneyval2: the money value MONEYVAL (6 bytes, signed 48-bit two's
   complement, little endian, in units of 10^-fixo) and the unsigned 1- to
   8-byte little-endian numbers beside it: arithmetic, comparison, text
   forms, edits under fieldinput's current number format, a printf-style
   formatter and a scanf-style reader, and 6-bit packed texts.

   Values go by address, destination first; a destination may be a source.
   Every operation works in 64 bits and stores the low 6 bytes with bit 47
   set to the sign of the 64-bit result: an out-of-range result keeps its
   sign and low 47 bits without notice.

   MONEYVAL_ed .. MONEYVAL_ed9 and Vdescomp return static buffers, one per
   function, valid until the next call of the same function; the settings
   are process-wide and unlocked. */
#ifndef VORN_MONEYVAL2_H
#define VORN_MONEYVAL2_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/fieldinput.h"

#ifdef MONEYVAL2_BUILD
#define MONEYVAL2_API VR_DLLEXPORT
#else
#define MONEYVAL2_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

typedef struct MONEYVAL {
  uint8_t b[6];
} MONEYVAL;

#ifdef __cplusplus
static_assert(sizeof(MONEYVAL) == 6 && alignof(MONEYVAL) == 1, "MONEYVAL layout");
#else
_Static_assert(sizeof(MONEYVAL) == 6 && _Alignof(MONEYVAL) == 1, "MONEYVAL layout");
#endif

/* Size of each MONEYVAL_ed* buffer, NUL included: longer edits are cut. */
#define MONEYVAL_TAM_ED 28
/* Size of the Vdescomp buffer (60 characters and the NUL). */
#define MONEYVAL_TAM_DESCOMP 61

/* Output function of the formatter: takes one character (low byte); a
   result whose low 16 bits are all ones refuses it. */
typedef int(VR_CDECL* MONEYVAL_SAIDA)(int c);
/* Input function of scanfmt: 0 takes the next character (-1 at the end),
   1 steps back one and returns the character stepped back over. */
typedef int(VR_CDECL* MONEYVAL_ENTRADA)(int op);

/* Settings: decimals stored in every value (default 2) and decimals shown
   by the edits and targeted by trunca/arredonda (default 2). */
MONEYVAL2_API int32_t* VR_STDCALL MONEYVAL_aponta_fixo(void);
MONEYVAL2_API int32_t* VR_STDCALL MONEYVAL_aponta_centavos(void);

/* Arithmetic on raw units. Each returns dest unless stated. */
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_atr_long(MONEYVAL* dest, int32_t n);
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_som_long(MONEYVAL* dest, const MONEYVAL* a, int32_t n);
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_sub_long(MONEYVAL* dest, const MONEYVAL* a, int32_t n);
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_mul_byte(MONEYVAL* dest, const MONEYVAL* a, uint8_t m);
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_mul_long(MONEYVAL* dest, const MONEYVAL* a, int32_t m);
/* Truncating division; returns the remainder (sign of a). d = 0 gives 0, 0. */
MONEYVAL2_API int VR_STDCALL MONEYVAL_div_byte(MONEYVAL* dest, const MONEYVAL* a, uint8_t d);
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_div_long(MONEYVAL* dest, int32_t* resto,
                                                     const MONEYVAL* a, int32_t d);
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_op_mais(MONEYVAL* dest, const MONEYVAL* a,
                                                    const MONEYVAL* b);
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_op_menos(MONEYVAL* dest, const MONEYVAL* a,
                                                     const MONEYVAL* b);
/* (a x b) / 100 and (a x 100) / b, whatever fixo is; b = 0 gives 0. */
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_op_vezes(MONEYVAL* dest, const MONEYVAL* a,
                                                     const MONEYVAL* b);
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_op_divide(MONEYVAL* dest, const MONEYVAL* a,
                                                      const MONEYVAL* b);
/* Percentages in hundredths of a per cent: (a x p) / 10000; and
   *p = (a x 10000) / b cut to 32 bits (0 when b = 0), returning p. */
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_porc_mul(MONEYVAL* dest, const MONEYVAL* a, int32_t p);
MONEYVAL2_API int32_t* VR_STDCALL MONEYVAL_porc_div(int32_t* p, const MONEYVAL* a,
                                                    const MONEYVAL* b);
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_inverte_sinal(MONEYVAL* v);
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_shift_direita(MONEYVAL* v);
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_shift_esquerda(MONEYVAL* v);
/* -1 negative, 0 zero, 1 positive. */
MONEYVAL2_API int VR_STDCALL MONEYVAL_se_zero(const MONEYVAL* v);
/* -1 when a < b, 0 when equal, 1 when a > b. */
MONEYVAL2_API int VR_STDCALL MONEYVAL_comp(const MONEYVAL* a, const MONEYVAL* b);
/* Zero the last fixo - centavos digits (1 or 2), cutting or rounding halves
   away from zero. -1 when fixo equals centavos (nothing done), else 0. */
MONEYVAL2_API int VR_STDCALL MONEYVAL_trunca(MONEYVAL* v);
MONEYVAL2_API int VR_STDCALL MONEYVAL_arredonda(MONEYVAL* v);

/* N-byte unsigned numbers. */
MONEYVAL2_API unsigned char* VR_STDCALL _1to8(unsigned char* dest8, const unsigned char* src);
MONEYVAL2_API unsigned char* VR_STDCALL _2to8(unsigned char* dest8, const unsigned char* src);
MONEYVAL2_API unsigned char* VR_STDCALL _3to8(unsigned char* dest8, const unsigned char* src);
MONEYVAL2_API unsigned char* VR_STDCALL _4to8(unsigned char* dest8, const unsigned char* src);
MONEYVAL2_API unsigned char* VR_STDCALL _5to8(unsigned char* dest8, const unsigned char* src);
MONEYVAL2_API unsigned char* VR_STDCALL _6to8(unsigned char* dest8, const unsigned char* src);
MONEYVAL2_API unsigned char* VR_STDCALL _7to8(unsigned char* dest8, const unsigned char* src);
MONEYVAL2_API uint32_t VR_STDCALL _3ulong(const unsigned char* src);
/* -1, 0 or 1 as unsigned numbers. */
MONEYVAL2_API int VR_STDCALL BIN1_compara(const unsigned char* x, const unsigned char* y);
MONEYVAL2_API int VR_STDCALL BIN2_compara(const unsigned char* x, const unsigned char* y);
MONEYVAL2_API int VR_STDCALL BIN3_compara(const unsigned char* x, const unsigned char* y);
MONEYVAL2_API int VR_STDCALL BIN4_compara(const unsigned char* x, const unsigned char* y);
MONEYVAL2_API int VR_STDCALL BIN5_compara(const unsigned char* x, const unsigned char* y);
MONEYVAL2_API int VR_STDCALL BIN6_compara(const unsigned char* x, const unsigned char* y);
MONEYVAL2_API int VR_STDCALL BIN7_compara(const unsigned char* x, const unsigned char* y);
MONEYVAL2_API int VR_STDCALL BIN8_compara(const unsigned char* x, const unsigned char* y);
MONEYVAL2_API int VR_STDCALL _8compara(const unsigned char* x, const unsigned char* y);
/* dest = src / d; returns the remainder. d = 0 gives dest 0 and 0. */
MONEYVAL2_API int VR_STDCALL _8byte_div_byte(unsigned char* dest8, const unsigned char* src8,
                                             uint8_t d);

/* Money text. Buffers are the caller's and must be large enough. */
/* Signed decimal text scaled to fixo decimals (extra decimals cut); returns
   the sign of the result. */
MONEYVAL2_API int VR_STDCALL MONEYVAL_atov(MONEYVAL* dest, const char* texto);
/* Signed integer text as raw units. */
MONEYVAL2_API void VR_STDCALL MONEYVAL_atob(MONEYVAL* dest, const char* texto);
/* Exactly d decimals (0 to fixo + 13) and '.' as the point. */
MONEYVAL2_API void VR_STDCALL MONEYVAL_vtoa(const MONEYVAL* v, char* dest, int32_t d);
/* Raw units as exactly n characters (n up to 28, a '-' counted); returns the
   address of the NUL. */
MONEYVAL2_API char* VR_STDCALL MONEYVAL_btoa(const MONEYVAL* v, char* dest, int32_t n);
/* centavos decimals, edited under the current number format; returns dest. */
MONEYVAL2_API char* VR_STDCALL MONEYVAL_edita(char* dest, const MONEYVAL* v);
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed(const MONEYVAL* v);
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed1(const MONEYVAL* v);
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed2(const MONEYVAL* v);
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed3(const MONEYVAL* v);
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed4(const MONEYVAL* v);
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed5(const MONEYVAL* v);
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed6(const MONEYVAL* v);
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed7(const MONEYVAL* v);
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed8(const MONEYVAL* v);
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed9(const MONEYVAL* v);
/* "1234567.89" -> "1.234.567,89" (the edit of fieldinput's Vformdoub). */
MONEYVAL2_API char* VR_STDCALL MONEYVAL_formata(char* dest, const char* src);
/* The protection character, then MONEYVAL_formata. */
MONEYVAL2_API char* VR_STDCALL MONEYVAL_form_prot(char* dest, const char* src);
/* The check-digit separator before the format's last check digits. */
MONEYVAL2_API char* VR_STDCALL Vformcheck(char* dest, const char* src);

/* N-byte text. */
/* Unsigned text with an optional point, scaled by 10^d (wrapping); returns
   d, 0 when d is negative. */
MONEYVAL2_API int VR_STDCALL _ato8fixo(unsigned char* dest8, const char* texto, int32_t d);
/* The same into N bytes (the low ones); the result is 0. */
MONEYVAL2_API int VR_STDCALL _ato1fixo(unsigned char* dest, const char* texto, int32_t d);
MONEYVAL2_API int VR_STDCALL _ato2fixo(unsigned char* dest, const char* texto, int32_t d);
MONEYVAL2_API int VR_STDCALL _ato3fixo(unsigned char* dest, const char* texto, int32_t d);
MONEYVAL2_API int VR_STDCALL _ato4fixo(unsigned char* dest, const char* texto, int32_t d);
MONEYVAL2_API int VR_STDCALL _ato5fixo(unsigned char* dest, const char* texto, int32_t d);
MONEYVAL2_API int VR_STDCALL _ato6fixo(unsigned char* dest, const char* texto, int32_t d);
MONEYVAL2_API int VR_STDCALL _ato7fixo(unsigned char* dest, const char* texto, int32_t d);
/* Integers (digits after a point ignored); 1 when the stored number is not 0. */
MONEYVAL2_API int VR_STDCALL _ato1(unsigned char* dest, const char* texto);
MONEYVAL2_API int VR_STDCALL _ato2(unsigned char* dest, const char* texto);
MONEYVAL2_API int VR_STDCALL _ato3(unsigned char* dest, const char* texto);
MONEYVAL2_API int VR_STDCALL _ato4(unsigned char* dest, const char* texto);
MONEYVAL2_API int VR_STDCALL _ato5(unsigned char* dest, const char* texto);
MONEYVAL2_API int VR_STDCALL _ato6(unsigned char* dest, const char* texto);
MONEYVAL2_API int VR_STDCALL _ato7(unsigned char* dest, const char* texto);
MONEYVAL2_API int VR_STDCALL _ato8(unsigned char* dest, const char* texto);
/* d decimals (0 to 29) after the separator s; at most 31 characters. */
MONEYVAL2_API char* VR_STDCALL _8toafixo_carac(char* dest, const unsigned char* v8, int32_t d,
                                               char s);
MONEYVAL2_API char* VR_STDCALL _1toafixo(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _2toafixo(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _3toafixo(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _4toafixo(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _5toafixo(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _6toafixo(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _7toafixo(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _1toafixV(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _2toafixV(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _3toafixV(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _4toafixV(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _5toafixV(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _6toafixV(char* dest, const unsigned char* v, int32_t d);
MONEYVAL2_API char* VR_STDCALL _7toafixV(char* dest, const unsigned char* v, int32_t d);
/* Exactly n digits with leading zeros; n <= 0 writes an empty text. */
MONEYVAL2_API void VR_STDCALL _8btoa(const unsigned char* v8, char* dest, int32_t n);

/* Formatter: %[-][0][width|*][.prec|.*][l|h]letter with d u o x X c s v and
   '%'. Argument words are pointer-sized slots: d u o x X c and '*' take the
   low 32 bits, s a text address, v a MONEYVAL address. Returns the number
   of characters emitted, -1 when the output function refused one. */
MONEYVAL2_API int VR_STDCALL MONEYVAL_format(MONEYVAL_SAIDA f, const char* formato,
                                             const intptr_t* args);
/* The same; *args is advanced past every argument taken. */
MONEYVAL2_API int VR_STDCALL MONEYVAL_p_format(MONEYVAL_SAIDA f, const char* formato,
                                               const intptr_t** args);
/* Into dest, NUL-terminated: int for d u o x X c and '*', const char * for
   s, const MONEYVAL * for v. Returns the characters written. */
MONEYVAL2_API int VR_CDECL _MONEYVAL_sprintf(char* dest, const char* formato, ...);
/* Reader: d D o O x X h c s v and %; stores through dests in turn. Returns
   the values stored, or -1 when none was and the input is at its end. */
MONEYVAL2_API int VR_STDCALL scanfmt(MONEYVAL_ENTRADA g, const char* formato, void** dests);

/* Packed text (6-bit codes, as fieldinput's): accented letters are folded
   to their base letters first. Returns the bytes written, (6n + 7) / 8. */
MONEYVAL2_API int VR_STDCALL Valfapack(unsigned char* dest, const char* texto, int32_t n);
/* n characters and a NUL into dest; returns n. */
MONEYVAL2_API int VR_STDCALL Valfaunpack(char* dest, const unsigned char* packed, int32_t n);
/* Valfaunpack of at most 60 characters into a static buffer. */
MONEYVAL2_API char* VR_STDCALL Vdescomp(const unsigned char* packed, int32_t n);

/* Money field entry, through fieldinput's field editor. The pree_ calls
   work on the entry window (*MONEYVAL_aponta_pree_janela(), 0 at load,
   modulo the table size) and ask for an N-byte unsigned number with t
   digits in all, d of them decimals: the initial text is the number with d
   decimals and '.', the editor runs with prompt, reset and edit (and the
   point key when d > 0); a typed number that does not fit N bytes is asked
   again; only the end key (or a stop code) leaves the number as it was.
   pree_z_ calls set it to 0 first; _c calls show the given text (its last
   40 characters); _sg calls start empty and hide the digits. Each returns
   the end key. */
MONEYVAL2_API int32_t* VR_STDCALL MONEYVAL_aponta_pree_janela(void);
#define MONEYVAL_DECLARA_PREE(N)                                                                   \
  MONEYVAL2_API int VR_STDCALL pree_##N##bfixo(const char* prompt, int32_t t, int32_t d,           \
                                               unsigned char* num, const unsigned char* fim);      \
  MONEYVAL2_API int VR_STDCALL pree_z_##N##bfixo(const char* prompt, int32_t t, int32_t d,         \
                                                 unsigned char* num, const unsigned char* fim);    \
  MONEYVAL2_API int VR_STDCALL pree_##N##bfixo_c(const char* prompt, const char* inicial,          \
                                                 int32_t t, int32_t d, unsigned char* num,         \
                                                 const unsigned char* fim);                        \
  MONEYVAL2_API int VR_STDCALL pree_##N##byte(const char* prompt, int32_t t, unsigned char* num,   \
                                              const unsigned char* fim);                           \
  MONEYVAL2_API int VR_STDCALL pree_z_##N##byte(const char* prompt, int32_t t, unsigned char* num, \
                                                const unsigned char* fim);                         \
  MONEYVAL2_API int VR_STDCALL pree_##N##byte_sg(const char* prompt, int32_t t,                    \
                                                 unsigned char* num, const unsigned char* fim);    \
  /* On window w, t digits, the number as an integer first; the typed text  \
     is always stored (nothing typed: 0), without a fit check. Returns the  \
     end key. */                      \
  MONEYVAL2_API int VR_STDCALL _##N##pega(unsigned char* num, int32_t w, const char* prompt,       \
                                          int32_t t, const unsigned char* fim);
MONEYVAL_DECLARA_PREE(1)
MONEYVAL_DECLARA_PREE(2)
MONEYVAL_DECLARA_PREE(3)
MONEYVAL_DECLARA_PREE(4)
MONEYVAL_DECLARA_PREE(5)
MONEYVAL_DECLARA_PREE(6)
MONEYVAL_DECLARA_PREE(7)
MONEYVAL_DECLARA_PREE(8)
#undef MONEYVAL_DECLARA_PREE

/* MONEYVAL_edita's text of *v (its last 40 characters) as the context's
   initial text; returns it. */
MONEYVAL2_API char* VR_STDCALL _form_vali(VJANELA* janela, const MONEYVAL* v);
/* Shows prompt and value in window w (no keys read); returns the editor's
   result. */
MONEYVAL2_API int VR_STDCALL Vmsgv(int32_t w, const char* prompt, const MONEYVAL* v);

VR_EXTERN_C_END

#endif
