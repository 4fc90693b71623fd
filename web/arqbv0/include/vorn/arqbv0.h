/* arqbv0: the reader of scrambled settings containers (.BV0 files). An
   internal library: libraries link it as a static archive and nothing of it
   is exported.

   A container is a 20-byte head record, the scrambled payload, then `depth`
   trailing records. A record is an MD5 digest (16 bytes) and a 32-bit
   little-endian check word. The head record holds the MD5 of the scrambled
   payload and the word (seed XOR ARQBV0_HEAD_MASK) + ARQBV0_HEAD_INDEX;
   trailing record k holds the MD5 of every byte before it and the word
   seed + k. Payload byte i is stored XORed with (i + ARQBV0_POSITION_OFFSET)
   mod 256. Check words are 32-bit sums that wrap.

   The scramble is tamper evidence, not encryption: container files need the
   same file permissions as any other secret. Containers are written by
   web/arqbv0/tools/bv0write.py with the same constants.

   The payload is NUL-separated text fields, the last also ended by NUL. */
#ifndef VORN_ARQBV0_H
#define VORN_ARQBV0_H

#include <stdint.h>

#include "vorn/abi.h"

VR_EXTERN_C_BEGIN

#define ARQBV0_SEED 0x6D2B79F5u
#define ARQBV0_HEAD_MASK 0x5Au
#define ARQBV0_HEAD_INDEX 7u
#define ARQBV0_POSITION_OFFSET 13u
#define ARQBV0_DEPTH_CAP 32
/* The depth of the HTTP client's certificate container. */
#define ARQBV0_DEPTH_CERTIFICADO 5

#define ARQBV0_RECORD_SIZE 20
#define ARQBV0_MAX_FILE 14880   /* the work buffer of ARQBV0_carrega */
#define ARQBV0_MAX_PAYLOAD 1488 /* the field reader's payload */

/* Results (0 = success). */
#define ARQBV0_E_SAIDA_PEQUENA 1   /* the payload is larger than the output capacity */
#define ARQBV0_E_CURTO_REGISTRO 11 /* too short for a trailing record */
#define ARQBV0_E_REGISTRO 12       /* a trailing record does not match */
#define ARQBV0_E_CURTO_CABECA 13   /* too short for the head record */
#define ARQBV0_E_CABECA 14         /* the head record does not match */
#define ARQBV0_E_MEMORIA 53        /* no memory for the work buffer or the text block */
#define ARQBV0_E_DANIFICADO 56     /* damaged, changed, of another kind, or too long */
#define ARQBV0_E_SEM_NUL 57        /* the payload does not end with NUL */
#define ARQBV0_E_CAMPOS 58         /* more fields than expected */
#define ARQBV0_E_ABRIR 60          /* the file cannot be opened */
#define ARQBV0_E_LER 61            /* read error */
#define ARQBV0_E_GRANDE 62         /* the file is longer than the capacity */
#define ARQBV0_E_POUCOS_CAMPOS 80  /* fewer than two fields expected */
#define ARQBV0_E_SEM_VALIDADE 81   /* no expiry field */
#define ARQBV0_E_EXPIRADO 82       /* the container has expired */

/* Reads the whole file into buffer + *tamanho, adding the bytes read to
   *tamanho; the buffer holds `capacidade` bytes in all. */
int ARQBV0_le_arquivo(const char* nome, unsigned char* buffer, int32_t* tamanho,
                      int32_t capacidade);

/* Verifies the container and unscrambles its payload into saida (no NUL is
   added); a null saida only verifies. The payload length goes to *tamanho
   when given. A negative depth counts as 0, one above the cap as the cap.
   0, 1, 11, 12, 13 or 14. */
int ARQBV0_confere_e_desembaralha(unsigned char* saida, int32_t capacidade, int32_t* tamanho,
                                  const unsigned char* bv0, int32_t tamanho_bv0, uint32_t semente,
                                  int32_t profundidade);

/* Reads and verifies the file with ARQBV0_SEED: 0, 53, 56 (any failure of
   the verifier) or the read codes 60-62. */
int ARQBV0_carrega(const char* nome, unsigned char* saida, int32_t capacidade, int32_t* tamanho,
                   int32_t profundidade);

/* Loads the container and points campos[0 .. quantos - 1] at its fields
   (missing ones null); campos[0] holds the one text block, freed by
   ARQBV0_libera_campos. On failure no field is set and nothing is held:
   53, 56, 57, 58 or 60-62. */
int ARQBV0_le_campos(const char* nome, char** campos, int32_t quantos, int32_t profundidade);

/* 80 when quantos is below 2; with confere_validade, 81 without field 1
   and 82 when field 1 is not empty and is not a decimal number of seconds
   since 1970 at or after the current time; else 0. */
int ARQBV0_valida_campos(char* const* campos, int32_t quantos, int32_t confere_validade);

/* Wipes and frees the text block of campos[0] and sets campos[0] to null. */
void ARQBV0_libera_campos(char** campos);

VR_EXTERN_C_END

#endif
