/* rectable: numbered tables of fixed-size records, one file per table.
 *
 * Record i of a table occupies bytes i * size to (i + 1) * size - 1 of its
 * file, which has no header. A context keeps up to eight table files open in
 * its slots; tables 0-199 are served by default through a direct-access
 * cache that keeps a copy of the records it has seen and rewrites only the
 * bytes that changed.
 *
 * Sharing between processes: the stream slots measure the file again before
 * answering "beyond the end" or writing zero filler, so tables written by
 * several processes stay whole. The direct-access cache assumes one writer
 * process per table: it answers reads from memory and skips bytes it
 * believes unchanged, so another process's changes are missed. Tables shared
 * between processes use DIRETO_NAO in RECTABLE.CFG, flag 0x20, or numbers of
 * 200 and above. */
#ifndef VORN_RECTABLE_H
#define VORN_RECTABLE_H

#include <stdint.h>
#include <stdio.h>

#include "vorn/abi.h"

#ifdef RECTABLE_BUILD
#define RECTABLE_API VR_DLLEXPORT
#else
#define RECTABLE_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Context flags. */
#define RECTABLE_SO_FLUSH 0x02u    /* after a write only flush: no commit to disk */
#define RECTABLE_VERIFICA 0x04u    /* read every write back and compare (VERIFICANDO) */
#define RECTABLE_TAM_NO_NOME 0x08u /* the record size in base 36 goes into the file name */
#define RECTABLE_FECHA 0x10u      /* close after every write (and a direct file after every read) */
#define RECTABLE_SEM_DIRETO 0x20u /* no direct-access cache (DIRETO_NAO) */
#define RECTABLE_TAM_3 0x40u      /* with 0x08: three base-36 characters instead of two */

/* Read and write results. */
#define RECTABLE_OK 0
#define RECTABLE_FALHA 1         /* no slot, open, read or write failure, bad argument */
#define RECTABLE_ALEM_DO_FIM 2   /* read beyond the end of the table (buffer zeroed) */
#define RECTABLE_ERRO_POSICAO 4  /* seek failure */
#define RECTABLE_ERRO_FLUSH 6    /* flush or commit failure after a write */
#define RECTABLE_SEM_MEMORIA 9   /* no memory for the verification buffer */
#define RECTABLE_DIR_ARQUIVOS 20 /* direct access: too many open files */
#define RECTABLE_DIR_LEITURA 35  /* direct access: read error or short read */
#define RECTABLE_DIR_ESCRITA 36  /* filler or direct write failure */

#define RECTABLE_SLOTS 8

/* Receives every message of a context: the context, the table number and
 * the text (valid during the call). */
typedef void(VR_STDCALL* RECTABLE_NOTIFICA)(void* contexto, int tabela, const char* mensagem);

#if defined(__GNUC__)
#define RECTABLE_PACKED __attribute__((packed))
#else
#define RECTABLE_PACKED
#endif

#pragma pack(push, 1)

/* One stream slot: a table file open for update. */
typedef struct RECTABLE_SLOT {
  int32_t tabela;
  int32_t tamanho;
  uint8_t aberto;
  FILE* arquivo;
  int32_t registros; /* records in the file when last measured */
} RECTABLE_PACKED RECTABLE_SLOT;

/* A context in the caller's memory: zero it, then fill flags, diretorio,
 * prefixo, sufixo and notifica before the first call. The library owns the
 * fields from configuracao_lida on. */
typedef struct RECTABLE_CTX {
  uint8_t flags;
  const char* diretorio; /* prefixed to file names as it stands; null for none */
  char prefixo[4];       /* three characters and a NUL */
  char sufixo[5];        /* four characters and a NUL */
  RECTABLE_NOTIFICA notifica;
  int32_t reservado;
  uint8_t configuracao_lida; /* RECTABLE.CFG processed */
  uint8_t detalhe;           /* message detail level */
  RECTABLE_SLOT slots[RECTABLE_SLOTS];
  int32_t proximo_despejo; /* slot evicted last */
  void* direto;            /* the direct-access cache, or null */
} RECTABLE_PACKED RECTABLE_CTX;

#pragma pack(pop)

#define RECTABLE_TAM_SLOT 21
#define RECTABLE_TAM_CTX 212

#if defined(__cplusplus)
static_assert(sizeof(RECTABLE_SLOT) == RECTABLE_TAM_SLOT, "RECTABLE_SLOT size");
static_assert(sizeof(RECTABLE_CTX) == RECTABLE_TAM_CTX, "RECTABLE_CTX size");
#else
_Static_assert(sizeof(RECTABLE_SLOT) == RECTABLE_TAM_SLOT, "RECTABLE_SLOT size");
_Static_assert(sizeof(RECTABLE_CTX) == RECTABLE_TAM_CTX, "RECTABLE_CTX size");
#endif

/* ---- Defaults and the default context ----
 * The cells are copied into the default context when it is made, at the
 * first default-context call; later changes do not reach it. Defaults:
 * flags 0, no directory, prefix "TBA", suffix ".1VN". */
RECTABLE_API int32_t* VR_STDCALL RECTABLE_aponta_flags(void); /* low 8 bits used */
RECTABLE_API const char** VR_STDCALL RECTABLE_aponta_diretorio(void);
RECTABLE_API char* VR_STDCALL RECTABLE_aponta_prefixo(void); /* 4 bytes */
RECTABLE_API char* VR_STDCALL RECTABLE_aponta_sufixo(void);  /* 5 bytes */
/* Makes the default context when needed, stores its address in *variavel
 * (when not null) and returns it. It is closed when the process ends. */
RECTABLE_API RECTABLE_CTX* VR_STDCALL RECTABLE_pega_contexto(RECTABLE_CTX** variavel);

RECTABLE_API int VR_STDCALL RECTABLE_le(int tabela, int registro, void* buffer, int tamanho);
RECTABLE_API int VR_STDCALL RECTABLE_grava(int tabela, int registro, const void* buffer,
                                           int tamanho);
RECTABLE_API int VR_STDCALL RECTABLE_copia(int origem, int destino, int quantidade, void* buffer,
                                           int tamanho);
RECTABLE_API int VR_STDCALL RECTABLE_swap(int tabela_a, int tabela_b, int quantidade,
                                          void* buffer_a, void* buffer_b, int tamanho);
RECTABLE_API int VR_STDCALL RECTABLE_fecha(int tabela, int tamanho);
RECTABLE_API int VR_STDCALL RECTABLE_zera(int tabela, int tamanho);

/* ---- Operations on a context ----
 * Each c_ form is the Nc_ form with maximo -1 (no maximum of cached
 * records given). Reads: 0, or a code above with the buffer zero-filled.
 * Writes grow the file with zero records when the record lies beyond its
 * end, and commit the file to disk unless RECTABLE_SO_FLUSH is set. Copy
 * and swap ignore failures and answer 0; close and empty answer 0. */
RECTABLE_API int VR_STDCALL RECTABLE_c_le(RECTABLE_CTX* ctx, int tabela, int registro, void* buffer,
                                          int tamanho);
RECTABLE_API int VR_STDCALL RECTABLE_c_grava(RECTABLE_CTX* ctx, int tabela, int registro,
                                             const void* buffer, int tamanho);
RECTABLE_API int VR_STDCALL RECTABLE_c_copia(RECTABLE_CTX* ctx, int origem, int destino,
                                             int quantidade, void* buffer, int tamanho);
RECTABLE_API int VR_STDCALL RECTABLE_c_swap(RECTABLE_CTX* ctx, int tabela_a, int tabela_b,
                                            int quantidade, void* buffer_a, void* buffer_b,
                                            int tamanho);
RECTABLE_API int VR_STDCALL RECTABLE_c_fecha(RECTABLE_CTX* ctx, int tabela, int tamanho);
/* Closes the table and deletes its file. */
RECTABLE_API int VR_STDCALL RECTABLE_c_zera(RECTABLE_CTX* ctx, int tabela, int tamanho);
/* Closes every slot and releases the direct-access cache; returns ctx. */
RECTABLE_API RECTABLE_CTX* VR_STDCALL RECTABLE_c_encerra(RECTABLE_CTX* ctx);

/* ---- With the maximum of cached records ----
 * maximo > 0 is taken as given; otherwise 8192 / record size, at least 1
 * and at most 100. A direct table keeps the record size of its creation:
 * a call with another size is refused with 1. */
RECTABLE_API int VR_STDCALL RECTABLE_Nc_le(RECTABLE_CTX* ctx, int tabela, int registro,
                                           void* buffer, int tamanho, int maximo);
RECTABLE_API int VR_STDCALL RECTABLE_Nc_grava(RECTABLE_CTX* ctx, int tabela, int registro,
                                              const void* buffer, int tamanho, int maximo);
RECTABLE_API int VR_STDCALL RECTABLE_Nc_copia(RECTABLE_CTX* ctx, int origem, int destino,
                                              int quantidade, void* buffer, int tamanho,
                                              int maximo);
RECTABLE_API int VR_STDCALL RECTABLE_Nc_swap(RECTABLE_CTX* ctx, int tabela_a, int tabela_b,
                                             int quantidade, void* buffer_a, void* buffer_b,
                                             int tamanho, int maximo);
RECTABLE_API int VR_STDCALL RECTABLE_Nc_fecha(RECTABLE_CTX* ctx, int tabela, int tamanho,
                                              int maximo);
RECTABLE_API int VR_STDCALL RECTABLE_Nc_zera(RECTABLE_CTX* ctx, int tabela, int tamanho,
                                             int maximo);

/* Switches direct access on for a table of 0-199 and returns its record (an
 * opaque handle); null when the context has RECTABLE_SEM_DIRETO, the table
 * is out of range, the size is below 1 or memory is refused (the table then
 * uses the stream slots). Making the record closes a stream slot open for
 * the same table and size. */
RECTABLE_API void* VR_STDCALL RECTABLE_Nc_ativa(RECTABLE_CTX* ctx, int tabela, int tamanho,
                                                int maximo);

/* Report of the cache's memory into the buffer (at most tamanho - 1
 * characters and a NUL); returns the buffer. Type 1 "RECTABLE:in use(max=
 * highest).", type 2 "in use/highest", type 3 writes the file
 * "RECTABLE_<prefix>_<suffix without points>_ESTATIS.TXT" in the working
 * folder and answers its name. */
RECTABLE_API char* VR_STDCALL RECTABLE_Nc_estatis(RECTABLE_CTX* ctx, char* buffer, int tamanho,
                                                  int tipo);

VR_EXTERN_C_END

#endif
