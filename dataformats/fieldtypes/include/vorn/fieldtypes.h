/* fieldtypes: the fixed-width field types of the application's byte
   records, their text forms, comparisons and checks.

   A field is a run of bytes in the caller's record; the library never owns
   it. Multi-byte numbers are unsigned and little-endian. Texts are
   NUL-terminated Latin-1 in caller buffers. No call reports an error:
   invalid input gives the fallback stated beside it (an empty text, zero,
   a result of 0). Every call works on caller memory only, except the
   process-wide current date format. */
#ifndef VORN_FIELDTYPES_H
#define VORN_FIELDTYPES_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef FIELDTYPES_BUILD
#define FIELDTYPES_API VR_DLLEXPORT
#else
#define FIELDTYPES_API VR_DLLIMPORT
#endif

#ifdef __cplusplus
#define FIELDTYPES_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define FIELDTYPES_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

VR_EXTERN_C_BEGIN

/* ------------------------------------------------------------------------
   Boolean tables. The bit of index i is bit (i - base) % 8 of byte
   (i - base) / 8 of the array, which is allocated on the first set or reset
   and filled with the default. Indexes outside base .. base + count - 1
   (every index when count <= 0) answer the default and allocate nothing;
   when the allocation fails, sets and resets are lost. */
typedef struct TABBOOL {
  unsigned char* bits; /* null until the first set or reset */
  int32_t contagem;    /* number of bits */
  int32_t base;        /* index of the first bit */
  int32_t padrao;      /* the value of unwritten bits and of outside indexes */
} TABBOOL;
FIELDTYPES_STATIC_ASSERT(sizeof(TABBOOL) == 24, "TABBOOL layout");

FIELDTYPES_API void VR_STDCALL TABBOOL_cria(TABBOOL* t, int32_t contagem, int32_t base,
                                            int32_t padrao);
/* Frees the array and sets it to null; returns t. */
FIELDTYPES_API TABBOOL* VR_STDCALL TABBOOL_destroi(TABBOOL* t);
FIELDTYPES_API void VR_STDCALL TABBOOL_seta(TABBOOL* t, int32_t indice);
FIELDTYPES_API void VR_STDCALL TABBOOL_reseta(TABBOOL* t, int32_t indice);
/* The bit (1 or 0), or the default. */
FIELDTYPES_API int VR_STDCALL TABBOOL_testa(const TABBOOL* t, int32_t indice);

/* ------------------------------------------------------------------------
   Big decimal quantities BINQ9 .. BINQ21 (the number is the width in
   bytes). A value is split into 19-digit limbs, each an 8-byte number below
   10^19: the low limb (bytes 0-7), for BINQ17 .. BINQ21 a middle limb
   (bytes 8-15), then a binary top part with the digits above them.

   member  top digits  maximum digits  digit cap of _atob_fixo
   BINQ9        2           21              49
   BINQ10       4           23              49
   BINQ11       7           26              49
   BINQ12       9           28              49
   BINQ13      12           31              49
   BINQ14      14           33              49
   BINQ15      16           35              49
   BINQ16      19           38              49
   BINQ17       2           40              59
   BINQ18       4           42              61
   BINQ19       7           45              64
   BINQ20       9           47              66
   BINQ21      12           50              69

   A BINQ9 .. BINQ16 value zero-extended to 18 bytes reads as the same
   BINQ18 value, and so does a BINQ17 value.

   _atob: the text is sliced by position from its end (19 characters a
   limb, at most the top digits for the top part), each slice read as an
   unsigned decimal number up to its first non-digit (leading blanks
   skipped); digits above the maximum are dropped, so the value is kept
   modulo 10^maximum. A null text stores 0. Returns 1 when the stored value
   is not zero, else 0.
   _atob_fixo: the number times 10^decimals, truncated (decimals below 0
   count as 0); at most the digit cap of digits are taken, added zeros
   included.
   _btoafixo: the decimal text with '.' before the last `decimais` digits
   (none when 0; at least one digit before it). buf holds at least
   max(maximum digits, decimais + 1) + 2 bytes; _btoa's at least maximum
   digits + 1.
   _compara: -1, 0 or 1.
   _div_por_potencia_de_dez: the quotient by 10^k into destino; returns the
   remainder, the last k digits read as a signed 32-bit decimal number: exact
   while it fits, else 2147483647. When k reaches the number of digits,
   destino is 0 and the whole value is the remainder.
   _mul_por_potencia_de_dez: the product by 10^k modulo 10^maximum (0 when k
   is the maximum digits or more).
   Destination and source may be the same field. */
#define FIELDTYPES_BINQ_TYPE(n) \
  typedef struct BINQ##n {      \
    uint8_t b[n];               \
  } BINQ##n;                    \
  FIELDTYPES_STATIC_ASSERT(sizeof(BINQ##n) == n, "BINQ" #n " layout");

#define FIELDTYPES_BINQ_CALLS(n)                                                         \
  FIELDTYPES_API int VR_STDCALL BINQ##n##_atob(unsigned char* q, const char* texto);     \
  FIELDTYPES_API int VR_STDCALL BINQ##n##_atob_fixo(unsigned char* q, const char* texto, \
                                                    int32_t decimais);                   \
  FIELDTYPES_API char* VR_STDCALL BINQ##n##_btoafixo(char* buf, const unsigned char* q,  \
                                                     int32_t decimais);                  \
  FIELDTYPES_API char* VR_STDCALL BINQ##n##_btoa(char* buf, const unsigned char* q);     \
  FIELDTYPES_API int VR_STDCALL BINQ##n##_compara(const unsigned char* q1, const unsigned char* q2);

#define FIELDTYPES_BINQ_ARITH(n)                                                    \
  FIELDTYPES_API int VR_STDCALL BINQ##n##_div_por_potencia_de_dez(                  \
      unsigned char* destino, const unsigned char* origem, uint32_t contagem);      \
  FIELDTYPES_API int VR_STDCALL BINQ##n##_div_por_10(unsigned char* destino,        \
                                                     const unsigned char* origem);  \
  FIELDTYPES_API int VR_STDCALL BINQ##n##_div_por_100(unsigned char* destino,       \
                                                      const unsigned char* origem); \
  FIELDTYPES_API void VR_STDCALL BINQ##n##_mul_por_potencia_de_dez(                 \
      unsigned char* destino, const unsigned char* origem, uint32_t contagem);      \
  FIELDTYPES_API void VR_STDCALL BINQ##n##_mul_por_10(unsigned char* destino,       \
                                                      const unsigned char* origem); \
  FIELDTYPES_API void VR_STDCALL BINQ##n##_mul_por_100(unsigned char* destino,      \
                                                       const unsigned char* origem);

FIELDTYPES_BINQ_TYPE(9)
FIELDTYPES_BINQ_TYPE(10)
FIELDTYPES_BINQ_TYPE(11)
FIELDTYPES_BINQ_TYPE(12)
FIELDTYPES_BINQ_TYPE(13)
FIELDTYPES_BINQ_TYPE(14)
FIELDTYPES_BINQ_TYPE(15)
FIELDTYPES_BINQ_TYPE(16)
FIELDTYPES_BINQ_TYPE(17)
FIELDTYPES_BINQ_TYPE(18)
FIELDTYPES_BINQ_TYPE(19)
FIELDTYPES_BINQ_TYPE(20)
FIELDTYPES_BINQ_TYPE(21)

FIELDTYPES_BINQ_CALLS(9)
FIELDTYPES_BINQ_CALLS(10)
FIELDTYPES_BINQ_CALLS(11)
FIELDTYPES_BINQ_CALLS(12)
FIELDTYPES_BINQ_CALLS(13)
FIELDTYPES_BINQ_CALLS(14)
FIELDTYPES_BINQ_CALLS(15)
FIELDTYPES_BINQ_CALLS(16)
FIELDTYPES_BINQ_CALLS(17)
FIELDTYPES_BINQ_CALLS(18)
FIELDTYPES_BINQ_CALLS(19)
FIELDTYPES_BINQ_CALLS(20)
FIELDTYPES_BINQ_CALLS(21)

FIELDTYPES_BINQ_ARITH(16)
FIELDTYPES_BINQ_ARITH(17)
FIELDTYPES_BINQ_ARITH(18)
FIELDTYPES_BINQ_ARITH(19)
FIELDTYPES_BINQ_ARITH(20)
FIELDTYPES_BINQ_ARITH(21)

/* ------------------------------------------------------------------------
   Compact dates and times.

   DATAC: a 24-bit little-endian number v (low 16 bits, then the third
   byte). Bit 23 clear: the decimal encoding DDMMYY (v = day x 10000 + month
   x 100 + year % 100; the year reads back with the two-digit pivot of
   clocklib, and as 0 when the day is 0). Bit 23 set: day in bits 0-4, month
   in bits 5-8, year in bits 9-20; with bit 21 also set, a repeated-digit
   date whose bits 0-4 hold g (2-9): day and month 11g, year 1111g. The zero
   date has no bit but bit 23 (0 in the decimal encoding).

   The current date format (the cell of DATAC_aponta_formato, 0 at load):
   1 makes the writers that follow it use the bit-field encoding, any other
   value the decimal one.

   The calendar has 29 days in February of every year divisible by 4;
   day numbers count 1 January 1980 as day 1. A date whose month is outside
   1-12 (repeated-digit dates, the zero date, unchecked decimal dates) is
   left unchanged by the shifting calls; DATAC_vuliano and
   DATAC_dia_da_semana place such a month 0 before January and a month above
   12 as December. */
typedef struct DATAC {
  uint8_t b[3];
} DATAC;
FIELDTYPES_STATIC_ASSERT(sizeof(DATAC) == 3, "DATAC layout");

/* hour x 100 + minute, 16-bit little-endian. */
typedef struct HORAC {
  uint8_t b[2];
} HORAC;
FIELDTYPES_STATIC_ASSERT(sizeof(HORAC) == 2, "HORAC layout");

typedef struct HHMMSS {
  uint8_t hora;
  uint8_t minuto;
  uint8_t segundo;
} HHMMSS;
FIELDTYPES_STATIC_ASSERT(sizeof(HHMMSS) == 3, "HHMMSS layout");

/* The weekday names (Latin-1) by DATAC_dia_da_semana: 0 is Saturday. */
FIELDTYPES_API extern const char* _DATAC_txt_semana[7];

/* Writers; each returns q. Format 1 stores an invalid date as the zero
   date, or as the repeated-digit date when day, month and year are all the
   same number 22, 33, .. 99; any other format stores the numbers
   unchecked. */
FIELDTYPES_API DATAC* VR_STDCALL DATAC_fmt_monta(DATAC* q, int32_t formato, int32_t dia,
                                                 int32_t mes, int32_t ano);
FIELDTYPES_API DATAC* VR_STDCALL DATAC_monta(DATAC* q, int32_t dia, int32_t mes, int32_t ano);
/* DDMMYY (quatro_digitos 0) or DDMMYYYY digits, read as a signed decimal
   number; with format other than 1 and DDMMYY the number is stored as the
   decimal encoding unchecked. */
FIELDTYPES_API void VR_STDCALL DATAC_fmt_atod(DATAC* q, int32_t formato, int32_t quatro_digitos,
                                              const char* texto);
FIELDTYPES_API void VR_STDCALL DATAC_atod(DATAC* q, const char* texto);
FIELDTYPES_API void VR_STDCALL DATAC_atod_DDMMAAAA(DATAC* q, const char* texto);
/* Re-encodes a decimal date in format 1 or a bit-field date in format 0;
   1 when it did, else 0 (q unchanged). */
FIELDTYPES_API int VR_STDCALL DATAC_converteu_formato(DATAC* q, int32_t formato);
FIELDTYPES_API int32_t* VR_STDCALL DATAC_aponta_formato(void);

FIELDTYPES_API int VR_STDCALL DATAC_dia(const DATAC* q);
FIELDTYPES_API int VR_STDCALL DATAC_mes(const DATAC* q);
FIELDTYPES_API int VR_STDCALL DATAC_ano1(const DATAC* q); /* four digits */
FIELDTYPES_API int VR_STDCALL DATAC_ano(const DATAC* q);  /* year % 100 */
/* v itself for the decimal encoding, else day x 10000 + month x 100 + year % 100. */
FIELDTYPES_API uint32_t VR_STDCALL DATAC_ulong(const DATAC* q);
FIELDTYPES_API int VR_STDCALL DATAC_ddmmaa_igual(const DATAC* q, uint32_t ddmmaa);
FIELDTYPES_API int VR_STDCALL DATAC_nao_zero(const DATAC* q);
FIELDTYPES_API int VR_STDCALL DATAC_valida(const DATAC* q);
/* Years, then months, then days, each read by its own encoding. */
FIELDTYPES_API int VR_STDCALL DATAC_compara(const DATAC* q1, const DATAC* q2);
FIELDTYPES_API int VR_STDCALL DATAC_igual(const DATAC* q1, const DATAC* q2);

/* "DD/MM/YY": flag value 1 prints four year digits. buf holds 11 bytes. */
FIELDTYPES_API char* VR_STDCALL DATAC_edita_1sep(char* buf, const DATAC* q, char separador,
                                                 int32_t flags);
FIELDTYPES_API char* VR_STDCALL DATAC_edita(char* buf, const DATAC* q);
FIELDTYPES_API char* VR_STDCALL DATAC_edita4(char* buf, const DATAC* q);
FIELDTYPES_API char* VR_STDCALL DATAC_edita_sep(char* buf, const DATAC* q, char separador);
FIELDTYPES_API char* VR_STDCALL DATAC_dtoa(char* buf, const DATAC* q);          /* DDMMYY */
FIELDTYPES_API char* VR_STDCALL DATAC_dtoa_DDMMAAAA(char* buf, const DATAC* q); /* DDMMYYYY */

FIELDTYPES_API int32_t VR_STDCALL DATAC_vuliano(const DATAC* q);
/* Counted from 1 January of the base year (which and every fourth year
   after it count as leap years); 0 before it. */
FIELDTYPES_API int32_t VR_STDCALL DATAC_vuliano_desde(const DATAC* q, int32_t ano_base);
/* Write in the current date format; day numbers below 1 give day n of
   January of the base year. */
FIELDTYPES_API DATAC* VR_STDCALL DATAC_de_vuliano(DATAC* q, int32_t dia);
FIELDTYPES_API DATAC* VR_STDCALL DATAC_de_vuliano_desde(DATAC* q, int32_t dia, int32_t ano_base);
FIELDTYPES_API int VR_STDCALL DATAC_dia_da_semana(const DATAC* q); /* 0 = Saturday */

/* The time value of 12:00 standard local time of the date (the fields of
   the C broken-down time all 0 but the date and the hour), or -1. */
FIELDTYPES_API int64_t VR_STDCALL DATAC_para_time_t(const DATAC* q);
/* The local date of a time value, in the current date format. */
FIELDTYPES_API DATAC* VR_STDCALL DATAC_de_time_t(DATAC* q, int64_t valor);

/* Shifts, each written in the current date format; returns q. */
FIELDTYPES_API DATAC* VR_STDCALL DATAC_avanca_dias(DATAC* q, int32_t dias);
/* A day past the new month's end goes to the 1st of the month after. */
FIELDTYPES_API DATAC* VR_STDCALL DATAC_avanca_meses(DATAC* q, int32_t meses);
/* A day past the new month's end becomes its last day. */
FIELDTYPES_API DATAC* VR_STDCALL DATAC_avanca_meses_dentro(DATAC* q, int32_t meses);
/* 0 for a month outside 1-12. */
FIELDTYPES_API int VR_STDCALL DATAC_dias_no_mes(int32_t mes, int32_t ano);

/* The first date with that day and month (ddmm = day x 100 + month) on or
   after ref: 0 when it is ref, 1 when later. The last on or before ref: 0
   or -1. Years whose date comes out as the zero date are passed over; when
   eight years past ref's give none, q is the zero date and the result 1
   (or -1). */
FIELDTYPES_API int VR_STDCALL DATAC_proximo_ddmm(DATAC* q, const DATAC* ref, int32_t ddmm);
FIELDTYPES_API int VR_STDCALL DATAC_ultimo_ddmm(DATAC* q, const DATAC* ref, int32_t ddmm);

/* The computer's clock. The readers write the local date or time; the
   setters change the clock's local date (time kept) or time of day, and
   change nothing for an invalid value or when the system refuses. */
FIELDTYPES_API DATAC* VR_STDCALL DATAC_le(DATAC* q);
FIELDTYPES_API void VR_STDCALL DATAC_acerta(const DATAC* q);
FIELDTYPES_API void VR_STDCALL HORAC_le(HORAC* h);
FIELDTYPES_API void VR_STDCALL HORAC_acerta(const HORAC* h); /* seconds 0 */
FIELDTYPES_API void VR_STDCALL HHMMSS_le(HHMMSS* t);
FIELDTYPES_API void VR_STDCALL HHMMSS_acerta(const HHMMSS* t);

FIELDTYPES_API int VR_STDCALL HORAC_valida(const HORAC* h);
FIELDTYPES_API int VR_STDCALL HHMMSS_valida(const HHMMSS* t);
/* The hour padded with a blank to two places: " 9:30". */
FIELDTYPES_API char* VR_STDCALL HORAC_edita_sep(char* buf, const HORAC* h, char separador);
FIELDTYPES_API char* VR_STDCALL HORAC_edita(char* buf, const HORAC* h);
/* hour, separator, minute, then (unless flag value 1) separator and second. */
FIELDTYPES_API char* VR_STDCALL HHMMSS_edita_sep(char* buf, const HHMMSS* t, char separador,
                                                 int32_t flags);
FIELDTYPES_API char* VR_STDCALL HHMMSS_edita(char* buf, const HHMMSS* t);
FIELDTYPES_API char* VR_STDCALL HHMMSS_edita_hhmm(char* buf, const HHMMSS* t);

VR_EXTERN_C_END

#endif
