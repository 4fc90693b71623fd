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

#include <stdarg.h>
#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/fieldinput.h"
#include "vorn/moneyval2.h"
#include "vorn/moneyval4.h"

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

/* ------------------------------------------------------------------------
   Packed alphanumeric codes: 6 bits a character, most significant bit
   first from bit 7 of byte 0; N characters take (6N + 7) / 8 bytes. The
   alphabet (codes 1-50): blank, '0'-'9', 'A'-'Z', then - . _ / + , : # @ *
   $ % !; lower-case ASCII letters are stored as capitals, and code 0 (or
   51-63) ends the text.

   Flags of the store and read calls: 1 (read: nao_zero passes over '0'),
   2 zero fill (store: '0' in front of a shorter text; read: '0' in front
   up to the width, or without a width leading '0' removed), 4 cut from the
   left (keep the last characters), 8 with 2: only a text of digits alone
   is zero filled. A store answers 1 when every character it read was in
   the alphabet. A count N of 0 or below stores nothing (answer 1), reads
   an empty text and compares equal. Read buffers hold max(N, width) + 1. */
FIELDTYPES_API int VR_STDCALL CODALFA_opc_salvou(unsigned char* campo, const char* texto, int32_t n,
                                                 int32_t flags);
FIELDTYPES_API int VR_STDCALL CODALFA_opc_salva(unsigned char* campo, const char* texto, int32_t n,
                                                int32_t flags);
FIELDTYPES_API void VR_STDCALL CODALFA_opc_extrai(char* buf, const unsigned char* campo, int32_t n,
                                                  int32_t flags, int32_t largura);
FIELDTYPES_API void VR_STDCALL CODALFA_extrai(char* buf, const unsigned char* campo, int32_t n);
FIELDTYPES_API int VR_STDCALL CODALFA_nao_zero(const unsigned char* campo, int32_t n,
                                               int32_t flags);
/* Position by position: a text that ends first is lower; characters by
   their byte values. */
FIELDTYPES_API int VR_STDCALL CODALFA_compara(const unsigned char* esquerda,
                                              const unsigned char* direita, int32_t n);
FIELDTYPES_API char VR_STDCALL CODALFA_menor_caracter(void);            /* ' ' */
FIELDTYPES_API char VR_STDCALL CODALFA_menor_carac_para_trailler(void); /* '0' */
FIELDTYPES_API char VR_STDCALL CODALFA_maior_caracter(void);            /* '_' */

#define FIELDTYPES_CODALF(w, bytes)                                                             \
  typedef struct CODALF##w {                                                                    \
    uint8_t b[bytes];                                                                           \
  } CODALF##w;                                                                                  \
  FIELDTYPES_STATIC_ASSERT(sizeof(CODALF##w) == (6 * w + 7) / 8, "CODALF" #w " layout");        \
  FIELDTYPES_API int VR_STDCALL CODALF##w##_opc_salvou(unsigned char* campo, const char* texto, \
                                                       int32_t flags);                          \
  FIELDTYPES_API int VR_STDCALL CODALF##w##_opc_atob(unsigned char* campo, const char* texto,   \
                                                     int32_t flags);                            \
  FIELDTYPES_API char* VR_STDCALL CODALF##w##_opc_btoa(char* buf, const unsigned char* campo,   \
                                                       int32_t flags, int32_t largura);         \
  FIELDTYPES_API char* VR_STDCALL CODALF##w##_btoa(char* buf, const unsigned char* campo);      \
  FIELDTYPES_API int VR_STDCALL CODALF##w##_compara(const unsigned char* esquerda,              \
                                                    const unsigned char* direita);              \
  FIELDTYPES_API int VR_STDCALL CODALF##w##_igual(const unsigned char* esquerda,                \
                                                  const unsigned char* direita);                \
  FIELDTYPES_API int VR_STDCALL CODALF##w##_nao_zero(const unsigned char* campo, int32_t flags);

FIELDTYPES_CODALF(05, 4)
FIELDTYPES_CODALF(12, 9)
FIELDTYPES_CODALF(14, 11)
FIELDTYPES_CODALF(17, 13)
FIELDTYPES_CODALF(20, 15)
FIELDTYPES_CODALF(32, 24)
FIELDTYPES_CODALF(36, 27)
FIELDTYPES_CODALF(40, 30)

/* A code of a width chosen at run time, its data in the heap. Usable when
   n > 0 and dados is not null; a record that is not usable stores nothing
   (0), reads an empty text and is not empty (0). */
typedef struct CODALFNN {
  int32_t n;     /* characters */
  int32_t flags; /* default flags of _atob and _btoa */
  unsigned char* dados;
} CODALFNN;
FIELDTYPES_STATIC_ASSERT(sizeof(CODALFNN) == 16, "CODALFNN layout");

/* Returns the data (null, the record not usable, when n <= 0 or the
   allocation failed). */
FIELDTYPES_API unsigned char* VR_STDCALL CODALFNN_cria(CODALFNN* obj, int32_t n, int32_t flags);
FIELDTYPES_API void VR_STDCALL CODALFNN_destroi(CODALFNN* obj);
FIELDTYPES_API int VR_STDCALL CODALFNN_ok(const CODALFNN* obj);
FIELDTYPES_API int VR_STDCALL CODALFNN_numero_de_caracteres(const CODALFNN* obj);
FIELDTYPES_API int VR_STDCALL CODALFNN_opc_salvou(CODALFNN* obj, const char* texto, int32_t flags);
FIELDTYPES_API int VR_STDCALL CODALFNN_opc_atob(CODALFNN* obj, const char* texto, int32_t flags);
FIELDTYPES_API int VR_STDCALL CODALFNN_atob(CODALFNN* obj, const char* texto);
FIELDTYPES_API char* VR_STDCALL CODALFNN_opc_btoa(char* buf, const CODALFNN* obj, int32_t flags,
                                                  int32_t largura);
FIELDTYPES_API char* VR_STDCALL CODALFNN_btoa(char* buf, const CODALFNN* obj);
FIELDTYPES_API int VR_STDCALL CODALFNN_nao_zero(const CODALFNN* obj, int32_t flags);
/* A record that is not usable sorts after a usable one; two usable ones of
   different widths compare equal. */
FIELDTYPES_API int VR_STDCALL CODALFNN_compara(const CODALFNN* esquerda, const CODALFNN* direita);

/* ------------------------------------------------------------------------
   Fixed text fields of N bytes: a shorter text ends with a NUL (the bytes
   after it are left as they were), a text of N characters has none.
   Flag value 1 keeps the last characters of a longer text on store and
   read. Comparison takes all N bytes as unsigned bytes. */
FIELDTYPES_API char* VR_STDCALL CODSTR_opc_salva(char* campo, const char* texto, int32_t n,
                                                 int32_t flags);
/* At most `largura` characters and a NUL. */
FIELDTYPES_API void VR_STDCALL CODSTR_opc_extrai(char* buf, const char* campo, int32_t n,
                                                 int32_t largura, int32_t flags);
/* The whole text, at most N characters. */
FIELDTYPES_API void VR_STDCALL CODSTR_extrai(char* buf, const char* campo, int32_t n);
FIELDTYPES_API int VR_STDCALL CODSTR_nao_zero(const char* campo, int32_t n, int32_t flags);
FIELDTYPES_API int VR_STDCALL CODSTR_compara(const char* esquerda, const char* direita, int32_t n);

#define FIELDTYPES_CODSTR(w)                                                                    \
  typedef struct CODSTR##w {                                                                    \
    char c[w];                                                                                  \
  } CODSTR##w;                                                                                  \
  FIELDTYPES_STATIC_ASSERT(sizeof(CODSTR##w) == w, "CODSTR" #w " layout");                      \
  FIELDTYPES_API char* VR_STDCALL CODSTR##w##_opc_atob(char* campo, const char* texto,          \
                                                       int32_t flags);                          \
  FIELDTYPES_API char* VR_STDCALL CODSTR##w##_atob(char* campo, const char* texto);             \
  FIELDTYPES_API char* VR_STDCALL CODSTR##w##_opc_btoa(char* buf, const char* campo,            \
                                                       int32_t largura, int32_t flags);         \
  FIELDTYPES_API char* VR_STDCALL CODSTR##w##_btoa(char* buf, const char* campo);               \
  FIELDTYPES_API int VR_STDCALL CODSTR##w##_nao_zero(const char* campo, int32_t flags);         \
  FIELDTYPES_API int VR_STDCALL CODSTR##w##_compara(const char* esquerda, const char* direita); \
  FIELDTYPES_API int VR_STDCALL CODSTR##w##_igual(const char* esquerda, const char* direita);

FIELDTYPES_CODSTR(50)
FIELDTYPES_CODSTR(52)

/* ------------------------------------------------------------------------
   Digit strings BSTRn: byte 0 the digit count (0 to n), then the digits'
   value as a quantity (BSTR21 BINQ9, 23 BINQ10, 26 BINQ11, 28 BINQ12, 31
   BINQ13, 33 BINQ14, 35 BINQ15, 38 BINQ16), so leading zeros survive.
   _atob takes the digits at the start of the text, at most n (a null text
   clears the field); 1 when it took one. _btoa writes count digits (an
   empty text for a count of 0 or above n); buf holds n + 1 bytes. */
#define FIELDTYPES_BSTR(n, q)                                                            \
  typedef struct BSTR##n {                                                               \
    uint8_t contagem;                                                                    \
    uint8_t valor[q];                                                                    \
  } BSTR##n;                                                                             \
  FIELDTYPES_STATIC_ASSERT(sizeof(BSTR##n) == q + 1, "BSTR" #n " layout");               \
  FIELDTYPES_API int VR_STDCALL BSTR##n##_atob(unsigned char* campo, const char* texto); \
  FIELDTYPES_API char* VR_STDCALL BSTR##n##_btoa(char* buf, const unsigned char* campo);

FIELDTYPES_BSTR(21, 9)
FIELDTYPES_BSTR(23, 10)
FIELDTYPES_BSTR(26, 11)
FIELDTYPES_BSTR(28, 12)
FIELDTYPES_BSTR(31, 13)
FIELDTYPES_BSTR(33, 14)
FIELDTYPES_BSTR(35, 15)
FIELDTYPES_BSTR(38, 16)

/* ------------------------------------------------------------------------
   Binary fields by size: 1-8 bytes are unsigned little-endian numbers
   (moneyval2), 9-21 bytes the quantities. A row of the conversion table
   MISTERBIN per size; MISTERBIN_getBin answers the row of size 1 for a
   size outside 1-21. */
typedef struct MISTERBIN_linha {
  int(VR_STDCALL* atobfixo)(unsigned char* campo, const char* texto, int32_t decimais);
  char*(VR_STDCALL* btoafixo)(char* buf, const unsigned char* campo, int32_t decimais);
  int(VR_STDCALL* compara)(const unsigned char* esquerda, const unsigned char* direita);
} MISTERBIN_linha;

FIELDTYPES_API const MISTERBIN_linha* VR_STDCALL MISTERBIN_getBin(int32_t tamanho);
/* The digits that always fit the size; 1 for any other size. */
FIELDTYPES_API int VR_STDCALL VBINARIO_max_digitos_decimais(int32_t tamanho);
/* -1 for any other size. */
FIELDTYPES_API int VR_STDCALL VBINARIO_compara(int32_t tamanho, const unsigned char* esquerda,
                                               const unsigned char* direita);
/* Whole numbers; 1, or 0 for any other size (nothing written). */
FIELDTYPES_API int VR_STDCALL VBINARIO_converteu_para_binario(unsigned char* campo, int32_t tamanho,
                                                              const char* texto);
FIELDTYPES_API int VR_STDCALL VBINARIO_converteu_de_binario(char* buf, const unsigned char* campo,
                                                            int32_t tamanho);
/* Exactly `largura` digits (zeros in front, or the last digits); the empty
   text for a width of 0 or below. */
FIELDTYPES_API int VR_STDCALL VBINARIO_converteu_n_de_binario(char* buf, const unsigned char* campo,
                                                              int32_t tamanho, int32_t largura);
/* The value through its decimal text: a value that fits arrives unchanged. */
FIELDTYPES_API int VR_STDCALL VBINARIO_move_para_de(unsigned char* destino, int32_t tam_destino,
                                                    const unsigned char* origem,
                                                    int32_t tam_origem);
/* With decimals; for a size above 21 the field's first size bytes are
   cleared, for a size of 0 or below nothing is written. */
FIELDTYPES_API void VR_STDCALL VBINARIO_atobfixo(int32_t tamanho, unsigned char* campo,
                                                 const char* texto, int32_t decimais);
/* An empty text for any other size. */
FIELDTYPES_API char* VR_STDCALL VBINARIO_btoafixo(int32_t tamanho, char* buf,
                                                  const unsigned char* campo, int32_t decimais);

/* ------------------------------------------------------------------------
   Check digits. The descriptor: the check position counted from the end
   (0 = last character), the modulus (1-16), flags (1 add the digits of each
   product, 2 accept a sum of 0, 4 subtract 9 from a product above 9), the
   weights of the characters counted from the end, and the map: the digit
   is '0' + mapa[sum % modulo]. Texts are 2 to 50 digits. */
typedef struct VALGORITM_descritor {
  uint8_t posicao;
  uint8_t modulo;
  uint8_t flags;
  uint8_t pesos[50];
  uint8_t mapa[16];
} VALGORITM_descritor;
FIELDTYPES_STATIC_ASSERT(sizeof(VALGORITM_descritor) == 69, "VALGORITM_descritor layout");

/* 1 when the check digit holds (after writing it, when grava is not 0). */
FIELDTYPES_API int VR_STDCALL VALGORITM_trata(char* texto, const VALGORITM_descritor* descritor,
                                              int32_t grava);
FIELDTYPES_API int VR_STDCALL VALGORITM_valida_CPF(char* texto, int32_t grava);
FIELDTYPES_API int VR_STDCALL VALGORITM_valida_CNPJ(char* texto, int32_t grava);
FIELDTYPES_API int VR_STDCALL DIGVERIF_monta_dv_modulo11(char* texto, int32_t grava);
/* Document numbers from small counters (null pointers are absent parts; the
   2nd counter is required): 0 when written, 1 when not (a size of 0 or
   below gets no byte). */
FIELDTYPES_API int VR_STDCALL VALGORITM_gera_numero_unico(char* buf, int32_t tamanho,
                                                          const int32_t* a3, const int32_t* a4,
                                                          const int32_t* a5, const int32_t* a6,
                                                          const int32_t* a7, const int32_t* a8);
/* 11 digits of the fields packed into bits (a6 and a8 not used). */
FIELDTYPES_API int VR_STDCALL VALGORITM_gera_numeroB_unico(char* buf, int32_t tamanho,
                                                           const int32_t* a3, const int32_t* a4,
                                                           const int32_t* a5, const int32_t* a6,
                                                           const int32_t* a7, const int32_t* a8);
FIELDTYPES_API int VR_STDCALL VALGORITM_extrai_numeroB_unico(const char* texto, int32_t* a3,
                                                             int32_t* a4, int32_t* a5, int32_t* a6,
                                                             int32_t* a7, int32_t* a8);

/* Letter codes (ASCII letters in either case, digits). */
FIELDTYPES_API int VR_STDCALL LETRABIN_para_binario(int32_t c); /* A-Z 0-25 */
FIELDTYPES_API int VR_STDCALL LETRABIN_para_letra(int32_t n);
FIELDTYPES_API int VR_STDCALL LETR0BIN_para_binario(int32_t c); /* A-Z 1-26, else 0 */
FIELDTYPES_API int VR_STDCALL LETR0BIN_para_letra(int32_t n);
FIELDTYPES_API int VR_STDCALL LETRNBIN_para_binario(int32_t c); /* A-Z 0-25, 0-9 26-35 */
FIELDTYPES_API int VR_STDCALL LETRNBIN_para_letra(int32_t n);
FIELDTYPES_API int VR_STDCALL LETR0NBIN_para_binario(int32_t c); /* A-Z 1-26, 0-9 27-36 */
FIELDTYPES_API int VR_STDCALL LETR0NBIN_para_letra(int32_t n);

/* ------------------------------------------------------------------------
   Bit fields. A list of entries (bit count, byte offset in the unpacked
   record), ended by an entry of 0 bits (or fewer); the fields follow one
   another in the packed string from position 0. Little-endian calls: bit
   position k is bit k % 8 of byte k / 8. Big-endian calls (_big_): bit
   7 - k % 8, a field's most significant bit first. Inside a field bit i is
   bit i % 8 of byte i / 8, and only its c bits are written. Negative
   starts, positions and offsets touch nothing (an entry with a negative
   offset keeps its place in the packed string). */
typedef struct VBTFIELD_campo {
  int32_t bits;
  int32_t deslocamento;
} VBTFIELD_campo;
FIELDTYPES_STATIC_ASSERT(sizeof(VBTFIELD_campo) == 8, "VBTFIELD_campo layout");

FIELDTYPES_API int VR_STDCALL VBTFIELD_total_de_bits(const VBTFIELD_campo* lista);
FIELDTYPES_API int VR_STDCALL VBTFIELD_total_de_bytes(const VBTFIELD_campo* lista);
/* Each answers the bit count of the list's last field (0 for an empty one). */
FIELDTYPES_API int VR_STDCALL VBTFIELD_extrai_dados(unsigned char* registro,
                                                    const unsigned char* empacotado,
                                                    const VBTFIELD_campo* lista);
FIELDTYPES_API int VR_STDCALL VBTFIELD_big_extrai_dados(unsigned char* registro,
                                                        const unsigned char* empacotado,
                                                        const VBTFIELD_campo* lista);
FIELDTYPES_API int VR_STDCALL VBTFIELD_monta_dados(unsigned char* empacotado,
                                                   const VBTFIELD_campo* lista,
                                                   const unsigned char* registro);
FIELDTYPES_API int VR_STDCALL VBTFIELD_big_monta_dados(unsigned char* empacotado,
                                                       const VBTFIELD_campo* lista,
                                                       const unsigned char* registro);
/* c bits from or to position inicio; c, or 0 (nothing copied) for c <= 0
   or a negative start. */
FIELDTYPES_API int VR_STDCALL VBTFIELD_extrai_campo(unsigned char* campo,
                                                    const unsigned char* empacotado, int32_t inicio,
                                                    int32_t c);
FIELDTYPES_API int VR_STDCALL VBTFIELD_monta_campo(const unsigned char* campo,
                                                   unsigned char* empacotado, int32_t inicio,
                                                   int32_t c);
FIELDTYPES_API void VR_STDCALL VBTFIELD_big_extrai_campo(unsigned char* campo,
                                                         const unsigned char* empacotado,
                                                         int32_t inicio, int32_t c);
FIELDTYPES_API void VR_STDCALL VBTFIELD_big_monta_campo(const unsigned char* campo,
                                                        unsigned char* empacotado, int32_t inicio,
                                                        int32_t c);
FIELDTYPES_API void VR_STDCALL VBTFIELD_seta_bit(unsigned char* bytes, int32_t posicao);
FIELDTYPES_API void VR_STDCALL VBTFIELD_reseta_bit(unsigned char* bytes, int32_t posicao);
FIELDTYPES_API int VR_STDCALL VBTFIELD_testa_bit(const unsigned char* bytes, int32_t posicao);
FIELDTYPES_API void VR_STDCALL VBTFIELD_big_seta_bit(unsigned char* bytes, int32_t posicao);
FIELDTYPES_API void VR_STDCALL VBTFIELD_big_reseta_bit(unsigned char* bytes, int32_t posicao);
FIELDTYPES_API int VR_STDCALL VBTFIELD_big_testa_bit(const unsigned char* bytes, int32_t posicao);
/* Texts for tracing, cut to tamanho - 1 characters: each field's bits and
   a '.', or "[i;cb]=value" (value "muitos bits" above 64 bits). 1 when no
   text could be made (a size of 0 or below writes nothing), else 0. */
FIELDTYPES_API int VR_STDCALL VBTFIELD_depura_binario(char* buf, int32_t tamanho,
                                                      const unsigned char* empacotado,
                                                      const VBTFIELD_campo* lista);
FIELDTYPES_API int VR_STDCALL VBTFIELD_big_depura_binario(char* buf, int32_t tamanho,
                                                          const unsigned char* empacotado,
                                                          const VBTFIELD_campo* lista);
FIELDTYPES_API int VR_STDCALL VBTFIELD_depura_conteudo(char* buf, int32_t tamanho,
                                                       const unsigned char* empacotado,
                                                       const VBTFIELD_campo* lista);
FIELDTYPES_API int VR_STDCALL VBTFIELD_big_depura_conteudo(char* buf, int32_t tamanho,
                                                           const unsigned char* empacotado,
                                                           const VBTFIELD_campo* lista);

/* ------------------------------------------------------------------------
   GUIDs. The generator state (52 bytes, packed): the time in seconds when
   it was prepared, 6 node bytes, the counter and the identifier text
   "cccccccc-t1t0-40t2-80t3-n5n4n3n2n1n0" (hexadecimal, counter first). */
#pragma pack(push, 1)
typedef struct VGUID_estado {
  uint32_t tempo;
  uint8_t no[6];
  int32_t contador;
  char texto[38];
} VGUID_estado;
#pragma pack(pop)
FIELDTYPES_STATIC_ASSERT(sizeof(VGUID_estado) == 52, "VGUID_estado layout");

/* Each returns the state's text. */
FIELDTYPES_API char* VR_STDCALL VGUID_prepara(VGUID_estado* estado, const unsigned char* no,
                                              int32_t contagem);
FIELDTYPES_API char* VR_STDCALL VGUID_proximo(VGUID_estado* estado);
FIELDTYPES_API char* VR_STDCALL VGUID_atual(VGUID_estado* estado);
/* The first 32 hexadecimal digits of the text, others skipped (missing
   ones are 0), into bytes 0 to 15. */
FIELDTYPES_API void VR_STDCALL VGUID_parse(unsigned char* guid, const char* texto);
/* Bytes 0 to 15 in order, two hexadecimal digits each; flag 1 puts '-'
   before bytes 4, 6, 8 and 10, flag 2 writes capitals, flag 4 adds braces.
   buf holds 39 bytes. */
FIELDTYPES_API char* VR_STDCALL VGUID_string(char* buf, const unsigned char* guid, int32_t flags);
/* A new random (version 4) GUID in memory order; 16 zero bytes when the
   system's random source fails. */
FIELDTYPES_API void VR_STDCALL VGUID_gera(unsigned char* guid);

/* URL encoding: RFC 3986's unreserved characters kept, every other byte as
   '%' and two capital hexadecimal digits (destino holds 3 x length + 1).
   Decoding turns '%' and two hexadecimal digits into the byte, drops a '%'
   without them (with the one digit after it) and copies the rest. */
FIELDTYPES_API char* VR_STDCALL URLENCOD_codifica(char* destino, const char* texto);
FIELDTYPES_API char* VR_STDCALL URLENCOD_decodifica(char* destino, const char* texto);

/* ------------------------------------------------------------------------
   Percentages of money values. PORC0: whole per cent in 1 byte (100 % is
   100); PORC1: tenths in 2 bytes (1000); PORC2: hundredths in 2 bytes
   (10000); PORC4: ten-thousandths in 4 bytes (1000000), little-endian.
   A percentage that does not fit its member keeps its low bits. The
   products are exact before they are cut: _multiplica truncates,
   _multipl_arred rounds half up, _multipl_arr_nbr rounds an exact half to
   the even neighbour, each at the value's last stored digit and then cut to
   the shown decimals (MONEYVAL_trunca); a negative amount is cut toward
   zero by every step. The _v4_ forms work on 4-decimal values and round to
   `decimais` decimals, kept at the stored scale. _inv_ finds the first
   amount, from an estimate upward, whose product reaches the value. */
typedef struct PORC0 {
  uint8_t b[1];
} PORC0;
typedef struct PORC1 {
  uint8_t b[2];
} PORC1;
typedef struct PORC2 {
  uint8_t b[2];
} PORC2;
typedef struct PORC4 {
  uint8_t b[4];
} PORC4;
FIELDTYPES_STATIC_ASSERT(sizeof(PORC0) == 1 && sizeof(PORC1) == 2 && sizeof(PORC2) == 2 &&
                             sizeof(PORC4) == 4,
                         "PORC layouts");

#define FIELDTYPES_PORC_CALLS(n)                                                                   \
  FIELDTYPES_API void VR_STDCALL PORC##n##_multiplica(MONEYVAL* dst, const MONEYVAL* valor,        \
                                                      const PORC##n* p);                           \
  FIELDTYPES_API void VR_STDCALL PORC##n##_multipl_arred(MONEYVAL* dst, const MONEYVAL* valor,     \
                                                         const PORC##n* p);                        \
  FIELDTYPES_API void VR_STDCALL PORC##n##_multipl_arr_nbr(MONEYVAL* dst, const MONEYVAL* valor,   \
                                                           const PORC##n* p);                      \
  /* The percentage that takes value x p back to value (100 % when none). */                       \
  FIELDTYPES_API void VR_STDCALL PORC##n##_inverte(PORC##n* saida, const PORC##n* p);              \
  FIELDTYPES_API void VR_STDCALL PORC##n##_inv_multiplica(MONEYVAL* dst, const MONEYVAL* valor,    \
                                                          const PORC##n* p);                       \
  FIELDTYPES_API void VR_STDCALL PORC##n##_inv_multipl_arred(MONEYVAL* dst, const MONEYVAL* valor, \
                                                             const PORC##n* p);                    \
  FIELDTYPES_API void VR_STDCALL PORC##n##_inv_multipl_arr_nbr(                                    \
      MONEYVAL* dst, const MONEYVAL* valor, const PORC##n* p);                                     \
  FIELDTYPES_API char* VR_STDCALL PORC##n##_edita(char* buf, const PORC##n* p);                    \
  FIELDTYPES_API void VR_STDCALL PORC##n##_v4_multiplica(MONEYVAL4* dst, const MONEYVAL4* valor,   \
                                                         const PORC##n* p, int32_t decimais);      \
  FIELDTYPES_API void VR_STDCALL PORC##n##_v4_multipl_arred(                                       \
      MONEYVAL4* dst, const MONEYVAL4* valor, const PORC##n* p, int32_t decimais);                 \
  FIELDTYPES_API void VR_STDCALL PORC##n##_v4_multipl_arr_nbr(                                     \
      MONEYVAL4* dst, const MONEYVAL4* valor, const PORC##n* p, int32_t decimais);

FIELDTYPES_PORC_CALLS(0)
FIELDTYPES_PORC_CALLS(1)
FIELDTYPES_PORC_CALLS(2)
FIELDTYPES_PORC_CALLS(4)

/* The percentage of part in whole (0 when whole is 0), truncated to the
   member's unit; the stored value (PORC4: saida). */
FIELDTYPES_API int VR_STDCALL PORC0_divide(PORC0* saida, const MONEYVAL* parte,
                                           const MONEYVAL* todo);
FIELDTYPES_API int VR_STDCALL PORC1_divide(PORC1* saida, const MONEYVAL* parte,
                                           const MONEYVAL* todo);
FIELDTYPES_API int VR_STDCALL PORC2_divide(PORC2* saida, const MONEYVAL* parte,
                                           const MONEYVAL* todo);
FIELDTYPES_API PORC4* VR_STDCALL PORC4_divide(PORC4* saida, const MONEYVAL* parte,
                                              const MONEYVAL* todo);
FIELDTYPES_API int VR_STDCALL PORC0_v4_divide(PORC0* saida, const MONEYVAL4* parte,
                                              const MONEYVAL4* todo);
FIELDTYPES_API int VR_STDCALL PORC1_v4_divide(PORC1* saida, const MONEYVAL4* parte,
                                              const MONEYVAL4* todo);
FIELDTYPES_API int VR_STDCALL PORC2_v4_divide(PORC2* saida, const MONEYVAL4* parte,
                                              const MONEYVAL4* todo);
FIELDTYPES_API PORC4* VR_STDCALL PORC4_v4_divide(PORC4* saida, const MONEYVAL4* parte,
                                                 const MONEYVAL4* todo);
/* "33%", "0.5%" and "12%" (_exato: the fewest decimals that show the value
   exactly), "12.50%", "12.3456%"; integer formatting, whatever the locale. */
FIELDTYPES_API char* VR_STDCALL PORC1_edita_exato(char* buf, const PORC1* p);
FIELDTYPES_API char* VR_STDCALL PORC2_edita_exato(char* buf, const PORC2* p);
FIELDTYPES_API char* VR_STDCALL PORC4_edita_exato(char* buf, const PORC4* p);

/* Rounding steps in place: by 10 half up; by 10^k with the NBR rule (with
   the marker file "NBR_COM_ERRO.TXT" in the working folder, k = 3 to 5
   first zero the dropped digits below the top two); each then cut to the
   shown decimals. The _v4_ steps take a 4-decimal value holding `extra`
   more digits, round it to `decimais` (at most the stored ones) and keep
   the stored scale; with the marker file an exact half of ARRED_v4_nbr
   rounds up. The marker is looked for once per process. */
FIELDTYPES_API void VR_STDCALL ARRED_div10_5sobe(MONEYVAL* v);
FIELDTYPES_API void VR_STDCALL ARRED_div10_nbr(MONEYVAL* v);
FIELDTYPES_API void VR_STDCALL ARRED_div100_nbr(MONEYVAL* v);
FIELDTYPES_API void VR_STDCALL ARRED_div1000_nbr(MONEYVAL* v);
FIELDTYPES_API void VR_STDCALL ARRED_div10000_nbr(MONEYVAL* v);
FIELDTYPES_API void VR_STDCALL ARRED_div100000_nbr(MONEYVAL* v);
FIELDTYPES_API void VR_STDCALL ARRED_v4_trunc(MONEYVAL4* v, int32_t decimais, int32_t extra);
FIELDTYPES_API void VR_STDCALL ARRED_v4_5sobe(MONEYVAL4* v, int32_t decimais, int32_t extra);
FIELDTYPES_API void VR_STDCALL ARRED_v4_nbr(MONEYVAL4* v, int32_t decimais, int32_t extra);

/* ------------------------------------------------------------------------
   Data-entry fill of binary fields of 1 to 21 bytes, on the input window
   numbered by MONEYVAL_aponta_pree_janela (modulo the window table's size,
   a non-negative remainder; with no table nothing is drawn and 0 is the
   answer). The parameter text holds one-letter options, an inline value
   after '=' or else the next argument: s size (int), c decimals (int), v
   initial text (char *; inline, the rest of the text), o hide character
   (int; also secret and zero-before), g secret (also zero-before), z
   zero-before, e auto-enter, E auto-enter with its key (int), f format
   function, d additional data (void *), k field type (int), a a parameter
   text (char *) and a va_list * parsed on a copy, b the same parsed on
   the list itself. A typed value larger than the field holds is refused
   and asked again; a size outside 1-21 stores nothing. */
typedef struct PARPREE PARPREE;

/* The fill handler: its last parameter is the address of the list of the
   further arguments. */
typedef int(VR_CDECL* FIELDTYPES_TRATADOR)(const char* prompt, int32_t digitos,
                                           unsigned char* campo, const unsigned char* tec_fim,
                                           const char* parametros, va_list* argumentos);
/* The format-fill handler gets the list itself; its byte is sign-extended. */
typedef signed char(VR_CDECL* FIELDTYPES_TRATADOR_PREENCHEF)(const char* prompt, int32_t digitos,
                                                             unsigned char* campo,
                                                             const unsigned char* tec_fim,
                                                             const char* parametros,
                                                             va_list argumentos);

FIELDTYPES_API int VR_CDECL _FIELDTYPES_p_preenche(const char* prompt, int32_t digitos,
                                                   unsigned char* campo,
                                                   const unsigned char* tec_fim,
                                                   const char* parametros, ...);
FIELDTYPES_API int VR_CDECL _FIELDTYPES_preenchef(const char* prompt, int32_t digitos,
                                                  unsigned char* campo,
                                                  const unsigned char* tec_fim,
                                                  const char* parametros, ...);
/* The format-fill handler when one is set, else the fill handler (a null
   slot is the built-in one). */
FIELDTYPES_API int VR_STDCALL FIELDTYPES_p_vpreenche(const char* prompt, int32_t digitos,
                                                     unsigned char* campo,
                                                     const unsigned char* tec_fim,
                                                     const char* parametros, va_list* argumentos);
/* 1 when the handler's result is not 0. */
FIELDTYPES_API int VR_CDECL FIELDTYPES_vpreenchef(const char* prompt, int32_t digitos,
                                                  unsigned char* campo,
                                                  const unsigned char* tec_fim,
                                                  const char* parametros, ...);
FIELDTYPES_API FIELDTYPES_TRATADOR VR_STDCALL FIELDTYPES_p_salva_tratador(FIELDTYPES_TRATADOR t);
FIELDTYPES_API FIELDTYPES_TRATADOR_PREENCHEF VR_STDCALL
FIELDTYPES_setTratadorDePreenchef(FIELDTYPES_TRATADOR_PREENCHEF t);
FIELDTYPES_API FIELDTYPES_TRATADOR_PREENCHEF VR_STDCALL FIELDTYPES_getTratadorDePreenchef(void);

/* The parameters parsed for a host's handler (the options but e and E). */
typedef struct FIELDTYPES_PARAMETROS {
  int32_t tamanho_registro; /* sizeof the record */
  uint8_t zerar_antes;
  uint8_t sigilo;
  int32_t casas_decimais;
  int32_t tamanho_na_memoria;
  const char* valor_inicial;
  const MISTERBIN_linha* conversao; /* the row of the size, set by every parse */
  int32_t caracter_para_ocultar;
  FIELDINPUT_FORMATA funcao_de_formatacao; /* Vformint at creation */
  void* dados_adicionais;
  int32_t tipo_de_campo;
} FIELDTYPES_PARAMETROS;
FIELDTYPES_STATIC_ASSERT(sizeof(FIELDTYPES_PARAMETROS) == 64, "FIELDTYPES_PARAMETROS layout");

FIELDTYPES_API FIELDTYPES_PARAMETROS* VR_STDCALL FIELDTYPES_criaParametrosDePreenchef(void);
FIELDTYPES_API void VR_STDCALL FIELDTYPES_liberaParametrosDePreenchef(FIELDTYPES_PARAMETROS* r);
FIELDTYPES_API void VR_STDCALL FIELDTYPES_p_quebra_param(FIELDTYPES_PARAMETROS* r,
                                                         const char* parametros,
                                                         va_list* argumentos);
FIELDTYPES_API void VR_CDECL FIELDTYPES_quebraParametros(FIELDTYPES_PARAMETROS* r,
                                                         const char* parametros, ...);

/* The built-in handler's parameter object (opaque) and its steps. */
FIELDTYPES_API PARPREE* VR_STDCALL PARPREE_cria_vazio(void);
FIELDTYPES_API void VR_STDCALL PARPREE_destroi(PARPREE* o);
FIELDTYPES_API PARPREE* VR_STDCALL PARPREE_cria_montando(const char* parametros,
                                                         va_list* argumentos);
FIELDTYPES_API void VR_STDCALL PARPREE_monta(PARPREE* o, const char* parametros,
                                             va_list* argumentos);
FIELDTYPES_API int VR_STDCALL PARPREE_deve_zerar_antes(const PARPREE* o);
FIELDTYPES_API int VR_STDCALL PARPREE_com_sigilo(const PARPREE* o);
FIELDTYPES_API int VR_STDCALL PARPREE_com_auto_enter(const PARPREE* o);
FIELDTYPES_API int VR_STDCALL PARPREE_tecla_para_automatico(const PARPREE* o);
FIELDTYPES_API int VR_STDCALL PARPREE_casas_decimais(const PARPREE* o);
FIELDTYPES_API int VR_STDCALL PARPREE_tamanho_na_memoria(const PARPREE* o);
FIELDTYPES_API char VR_STDCALL PARPREE_caracter_para_ocultar(const PARPREE* o);
FIELDTYPES_API const char* VR_STDCALL PARPREE_valor_inicial(const PARPREE* o);
FIELDTYPES_API FIELDINPUT_FORMATA VR_STDCALL PARPREE_funcao_de_formatacao(const PARPREE* o);
FIELDTYPES_API int VR_STDCALL PARPREE_tipo_de_campo(const PARPREE* o);
FIELDTYPES_API void* VR_STDCALL PARPREE_aponta_dados_adicionais(const PARPREE* o);
/* Stores the text with the object's size and decimals: 1, or 0 when the
   value is larger than the field holds (the field is then unchanged). */
FIELDTYPES_API int VR_STDCALL PARPREE_converteu_para_binario(const PARPREE* o, unsigned char* campo,
                                                             const char* texto);
FIELDTYPES_API char* VR_STDCALL PARPREE_converte_para_texto(const PARPREE* o, char* buf,
                                                            const unsigned char* campo);
/* Editor mode bits: 256 with decimals, 8 when secret, 64 with auto-enter. */
FIELDTYPES_API int VR_STDCALL PARPREE_bits_preenchimento(const PARPREE* o);
/* Clears the field for zero-before and sets the window's initial text (its
   last 40 characters). */
FIELDTYPES_API void VR_STDCALL PARPREE_prepara_janela_A(const PARPREE* o, VJANELA* janela,
                                                        unsigned char* campo);
/* Prompt, format function, end keys and the digit limits; a hide character
   becomes the current number format's. */
FIELDTYPES_API void VR_STDCALL PARPREE_prepara_janela_B(const PARPREE* o, VJANELA* janela,
                                                        const char* prompt, int32_t digitos,
                                                        const unsigned char* tec_fim);
/* An edit that ended by itself ends with the automatic key. */
FIELDTYPES_API void VR_STDCALL PARPREE_acerta_tecfim(const PARPREE* o);
/* 1 when the entry is done (nothing typed, or the value stored), 0 when the
   typed value was refused. */
FIELDTYPES_API int VR_STDCALL PARPREE_ajustou_apos_preenchimento(const PARPREE* o, VJANELA* janela,
                                                                 unsigned char* campo);
/* The whole entry: 1, or 0 without a window. */
FIELDTYPES_API int VR_STDCALL PARPREE_tratador_de_preenchimento(const PARPREE* o,
                                                                const char* prompt, int32_t digitos,
                                                                unsigned char* campo,
                                                                const unsigned char* tec_fim);

/* Entry of a whole quantity; _pree_z clears the field first. The typed
   text is stored (modulo 10^maximum digits) unless only the end key came. */
#define FIELDTYPES_BINQ_PREE(n)                                                                 \
  FIELDTYPES_API void VR_STDCALL BINQ##n##_pree(                                                \
      const char* prompt, int32_t digitos, unsigned char* campo, const unsigned char* tec_fim); \
  FIELDTYPES_API void VR_STDCALL BINQ##n##_pree_z(                                              \
      const char* prompt, int32_t digitos, unsigned char* campo, const unsigned char* tec_fim);

FIELDTYPES_BINQ_PREE(9)
FIELDTYPES_BINQ_PREE(10)
FIELDTYPES_BINQ_PREE(11)
FIELDTYPES_BINQ_PREE(12)
FIELDTYPES_BINQ_PREE(13)
FIELDTYPES_BINQ_PREE(14)
FIELDTYPES_BINQ_PREE(15)
FIELDTYPES_BINQ_PREE(16)
FIELDTYPES_BINQ_PREE(17)
FIELDTYPES_BINQ_PREE(18)
FIELDTYPES_BINQ_PREE(19)
FIELDTYPES_BINQ_PREE(20)
FIELDTYPES_BINQ_PREE(21)

VR_EXTERN_C_END

#endif
