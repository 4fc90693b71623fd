/* recbridge: record fields filled one at a time from a host's typed values
   (Delphi or Free Pascal variants, or plain texts). The host names a field
   by id (CNVDELPH_trata_tabela) or passes its instruction
   (CNVDELPH_converte_um), the value and its type code; the library
   converts the value to the field type and stores it at the field's
   offset. Every call answers 1 on success and 0 on failure; a failing
   conversion leaves the field as it was, except those that clear it first
   (bit sequences, Base64, packed codes, money, and readers given a type
   they do not take).

   Value holders: types 0-5 pass the address of the host's value holder;
   only the payload at offset 8 is read (a 16-byte Delphi variant, a 24-byte
   64-bit one). Type 90 passes a NUL-terminated text itself.
     0, 4  pointer to a text (null: empty)      1  32-bit integer
     2     double                                3  Currency (int64 x 10^4)
     5     pointer to a BCD variant object: one pointer (its class), the
           precision byte, the sign (0x80) and places (low 6 bits) byte,
           then the digits two per byte, high nibble first.
   Negative Currency values fit no unsigned field and no money field.
   Texts made from doubles are formatted in the C locale whatever the
   process locale is.

   recbridge_w, the older build of the same sources, knows ops 0-7 and
   20-26 (ops 4 and 5 read money like op 6) and types 0-5, lacks the
   packed-code, Base64 and four-decimal readers, and writes one trace line
   per table and conversion call to its log:
     "tabela id=%d op=%d tipo=%d valor=%s -> %d"   (op -1: no such id)
     "converte op=%d tipo=%d valor=%s -> %d"
   The trace holds values in clear: hosts never pass secrets (card data,
   passwords) through recbridge_w. recbridge itself writes nothing unless
   its log calls are called. */
#ifndef VORN_RECBRIDGE_H
#define VORN_RECBRIDGE_H

#include <stddef.h>
#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/moneyval2.h"
#include "vorn/moneyval4.h"

#if defined(RECBRIDGE_BUILD) || defined(RECBRIDGE_W_BUILD)
#define RECBRIDGE_API VR_DLLEXPORT
#else
#define RECBRIDGE_API VR_DLLIMPORT
#endif

#if defined(__cplusplus)
#define RECBRIDGE_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define RECBRIDGE_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

VR_EXTERN_C_BEGIN

#pragma pack(push, 1)
typedef struct HOSTINSTR {
  int8_t op;
  uint8_t reservado1[3];
  int32_t offset; /* of the field in the record */
  uint8_t size;   /* field width in bytes, or characters for ops 1-3 */
  uint8_t reservado2[3];
  uint32_t argument; /* decimals, mask, width and shift, count and clear character, code length */
} HOSTINSTR;
typedef struct HOSTTAB {
  int32_t id;
  HOSTINSTR instr;
} HOSTTAB;
#pragma pack(pop)
RECBRIDGE_STATIC_ASSERT(sizeof(HOSTINSTR) == 16, "HOSTINSTR layout");
RECBRIDGE_STATIC_ASSERT(sizeof(HOSTTAB) == 20, "HOSTTAB layout");

#define RECBRIDGE_TEXTO 0
#define RECBRIDGE_INTEIRO 1
#define RECBRIDGE_DOUBLE 2
#define RECBRIDGE_CURRENCY 3
#define RECBRIDGE_STRING 4
#define RECBRIDGE_BCD 5
#define RECBRIDGE_TEXTO_DIRETO 90

/* Option bit 0: the table is sorted by id and searched by bisection. */
RECBRIDGE_API int VR_STDCALL CNVDELPH_trata_tabela(const HOSTTAB* ptab, int32_t tamtab,
                                                   uint32_t opcoes, int32_t chave,
                                                   const void* pvariant, int32_t tipo,
                                                   void* registro, int32_t tamanho);
RECBRIDGE_API int VR_STDCALL CNVDELPH_converte_um(const HOSTINSTR* instr, const void* valor,
                                                  int32_t tipo, void* registro, int32_t tamanho);

RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_binario(unsigned char* campo, int32_t tamanho,
                                                     int32_t decimais, const void* valor,
                                                     int32_t tipo);
RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_string(char* campo, int32_t tamanho, int32_t sem_nul,
                                                    const void* valor, int32_t tipo);
RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_compacto(unsigned char* campo, int32_t quantidade,
                                                      const void* valor, int32_t tipo);
RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_valor(MONEYVAL* valor_monetario, const void* valor,
                                                   int32_t tipo);
RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_val4casas(MONEYVAL4* valor_monetario,
                                                       const void* valor, int32_t tipo);
RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_sequencia_de_bits(unsigned char* campo,
                                                               int32_t tamanho, int32_t quantidade,
                                                               int32_t caracter_zero,
                                                               const void* valor, int32_t tipo);
RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_codalfa(unsigned char* campo, int32_t tamanho,
                                                     int32_t comprimento, const void* valor,
                                                     int32_t tipo);
RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_base64(unsigned char* campo, int32_t tamanho,
                                                    const void* valor, int32_t tipo);
RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_data(int* dia, int* mes, int* ano, const void* valor,
                                                  int32_t tipo);
RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_horario(int* hora, int* minuto, int* segundo,
                                                     const void* valor, int32_t tipo);
RECBRIDGE_API int VR_STDCALL RECBRIDGE_transferiu_binario(unsigned char* campo, int32_t tamanho,
                                                          const unsigned char* origem,
                                                          int32_t tamanho_origem);

/* "LOG_VDEL.TXT" (or the name written in its place, at most 12
   characters) in the working folder, as recxml's log. */
RECBRIDGE_API int VR_CDECL _RECBRIDGE_printlog(const char* formato, ...) VR_PRINTF(1, 2);
RECBRIDGE_API void VR_STDCALL RECBRIDGE_dump(const void* dados, int32_t tamanho);
RECBRIDGE_API char* VR_STDCALL RECBRIDGE_aponta_nome_do_log(void);
/* recbridge_w only: the same 13 bytes as data. */
RECBRIDGE_API extern char RECBRIDGE_nome_do_log[13];

VR_EXTERN_C_END

#endif
