/* persistmem: memory blocks that survive a restart, kept in small files
 * with a 12-byte header and an optional checksum, and NVTAB tables of
 * fixed-size records kept in memory with a change mark per record and saved
 * into a record table.
 *
 * Block file "<prefix><number %03d><suffix>" (MEM005.NVW for block 5):
 * bytes 4E 56 4D 1A, the size (16-bit little endian), the number, 0, the
 * checksum (32-bit little-endian sum of the data bytes, or 0), the data.
 * A write goes to "<file>.tmp" first and is renamed over the file, so a
 * crash leaves the old file or the new one, never a torn one. */
#ifndef VORN_PERSISTMEM_H
#define VORN_PERSISTMEM_H

#include <stddef.h>
#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/rectable.h"

#ifdef PERSISTMEM_BUILD
#define PERSISTMEM_API VR_DLLEXPORT
#else
#define PERSISTMEM_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Block flags. */
#define PERSISTMEM_ALTERADO 0x01u    /* memory differs from the file */
#define PERSISTMEM_SOMA 0x02u        /* keep a checksum */
#define PERSISTMEM_SOB_DEMANDA 0x04u /* allocate the data on demand */

/* A block in the caller's memory, with this ABI's padding (16 bytes here).
 * tamanho 0 disables every operation. */
typedef struct PERSISTMEM_BLOCO {
  void* dados;
  uint16_t tamanho;
  uint8_t id;
  uint8_t flags;
} PERSISTMEM_BLOCO;

#define PERSISTMEM_TAM_BLOCO (2 * sizeof(void*))

/* Notification codes. */
#define PERSISTMEM_N_SEM_ARQUIVO 1
#define PERSISTMEM_N_ERRO_CABECALHO 2
#define PERSISTMEM_N_CABECALHO_CURTO 3
#define PERSISTMEM_N_CABECALHO_DIFERE 4
#define PERSISTMEM_N_ERRO_DADOS 5
#define PERSISTMEM_N_DADOS_CURTOS 6
#define PERSISTMEM_N_SOMA_DIFERE 7
#define PERSISTMEM_N_SOMA_INESPERADA 8
#define PERSISTMEM_N_NAO_CRIOU 100
#define PERSISTMEM_N_GRAVA_CABECALHO 101
#define PERSISTMEM_N_CABECALHO_INCOMPLETO 102
#define PERSISTMEM_N_GRAVA_DADOS 103
#define PERSISTMEM_N_DADOS_INCOMPLETOS 104
#define PERSISTMEM_N_SEM_MEMORIA 200
#define PERSISTMEM_N_REMOVIDO 300

/* Hears about every problem of a block (the code above). */
typedef void(VR_STDCALL* PERSISTMEM_NOTIFICA)(void* bloco, int codigo);

/* The data address; with PERSISTMEM_SOB_DEMANDA and no data, allocates the
 * size through the capped allocator, zero-filled and marked as changed.
 * Null when there is no data (notification 200 when allocation failed). */
PERSISTMEM_API void* VR_STDCALL PERSISTMEM_aponta(PERSISTMEM_BLOCO* bloco);
/* 0 read and valid (also for size 0 or no data); 1 file missing; 3 read
 * error or short data; 4 header or checksum mismatch. Every failure leaves
 * the data zeroed and marked as changed. */
PERSISTMEM_API int VR_STDCALL PERSISTMEM_le(PERSISTMEM_BLOCO* bloco);
/* 0 written (also for size 0 or no data); 1 the file cannot be created
 * (notification 100); 2 a write failed or was short (101-104; the changed
 * flag stays). The old file stays intact on every failure. */
PERSISTMEM_API int VR_STDCALL PERSISTMEM_grava(PERSISTMEM_BLOCO* bloco);
/* PERSISTMEM_grava when the changed flag is set, else 0. */
PERSISTMEM_API int VR_STDCALL PERSISTMEM_salva_se_alterado(PERSISTMEM_BLOCO* bloco);
/* Deletes the file; existing data is zeroed and marked as changed;
 * notification 300. 0 when the file is gone, 1 when it could not be
 * removed. */
PERSISTMEM_API int VR_STDCALL PERSISTMEM_remove(PERSISTMEM_BLOCO* bloco);
/* The file name into buffer (at least 16 bytes); returns buffer. */
PERSISTMEM_API char* VR_STDCALL PERSISTMEM_monta_nome(char* buffer, const PERSISTMEM_BLOCO* bloco);
/* "MEM005.NVW:   128b 0x07+cd" (and "<NULL>" without data) into buffer (at
 * least 48 bytes); returns buffer. */
PERSISTMEM_API char* VR_STDCALL PERSISTMEM_descreve(char* buffer, const PERSISTMEM_BLOCO* bloco);
/* Settings cells: prefix (8 characters and a NUL, default "MEM"), suffix
 * (4 and a NUL, default ".NVW") and the notification function (null). */
PERSISTMEM_API char* VR_STDCALL PERSISTMEM_aponta_prefixo(void);
PERSISTMEM_API char* VR_STDCALL PERSISTMEM_aponta_sufixo(void);
PERSISTMEM_API PERSISTMEM_NOTIFICA* VR_STDCALL PERSISTMEM_aponta_pf_notifica(void);

/* A table descriptor in the caller's memory, zeroed before first use. The
 * arrays are allocated on first need through the capped allocator with
 * these fields as the variables, zero-filled; or supplied by the caller. */
typedef struct NVTAB {
  uint32_t quantidade; /* records */
  uint32_t tamanho;    /* record size */
  uint32_t tabela;     /* record-table number */
  uint32_t livre1;
  uint32_t livre2;
  uint8_t* marcas;    /* one change mark per record */
  uint8_t* registros; /* quantidade * tamanho bytes */
  uint32_t menor;     /* lowest changed index */
  uint32_t maior;     /* highest changed index */
} NVTAB;

#if defined(__cplusplus)
static_assert(sizeof(PERSISTMEM_BLOCO) == PERSISTMEM_TAM_BLOCO, "PERSISTMEM_BLOCO size");
static_assert(offsetof(PERSISTMEM_BLOCO, tamanho) == sizeof(void*), "PERSISTMEM_BLOCO tamanho");
static_assert(offsetof(NVTAB, marcas) == (sizeof(void*) == 8 ? 24 : 20), "NVTAB marcas");
static_assert(sizeof(NVTAB) == (sizeof(void*) == 8 ? 48 : 36), "NVTAB size");
#else
_Static_assert(sizeof(PERSISTMEM_BLOCO) == PERSISTMEM_TAM_BLOCO, "PERSISTMEM_BLOCO size");
_Static_assert(offsetof(PERSISTMEM_BLOCO, tamanho) == sizeof(void*), "PERSISTMEM_BLOCO tamanho");
_Static_assert(offsetof(NVTAB, marcas) == (sizeof(void*) == 8 ? 24 : 20), "NVTAB marcas");
_Static_assert(sizeof(NVTAB) == (sizeof(void*) == 8 ? 48 : 36), "NVTAB size");
#endif

/* Flags of NVTAB_grava. */
#define NVTAB_TODOS 0x1u     /* the whole table, not only the changed range */
#define NVTAB_SEM_MARCA 0x2u /* write every record of the range, marked or not */

/* The mark array (allocated when needed), or null. */
PERSISTMEM_API uint8_t* VR_STDCALL NVTAB_ptr_flags(NVTAB* d);
/* Record indice (the records allocated when needed); null for an index at
 * or above the count or when the records cannot be had. */
PERSISTMEM_API void* VR_STDCALL NVTAB_aponta(NVTAB* d, uint32_t indice);
/* 1 when both arrays exist or could be allocated, else 0. */
PERSISTMEM_API int VR_STDCALL NVTAB_controle_ok(NVTAB* d);
/* Uses the caller's arrays; returns d. */
PERSISTMEM_API NVTAB* VR_STDCALL NVTAB_salva_ponteiros(NVTAB* d, uint8_t* marcas, void* registros);
/* Marks record indice as changed and widens the changed range. */
PERSISTMEM_API void VR_STDCALL NVTAB_marca_alter(NVTAB* d, uint32_t indice);
/* Writes the marked records of the range (flags above) to the record
 * table: 0 all written (also when the arrays cannot be had), 2 some failed
 * (their marks and the range stay). *gravou becomes 1 when a record was
 * written. */
PERSISTMEM_API int VR_STDCALL NVTAB_grava(NVTAB* d, RECTABLE_CTX* ctx, int32_t flags,
                                          int32_t* gravou);
/* Reads every record: 0 all read, 3 some could not be (zeroed and marked). */
PERSISTMEM_API int VR_STDCALL NVTAB_le(NVTAB* d, RECTABLE_CTX* ctx);
/* Empties the record table and reads it back (normally 3). */
PERSISTMEM_API int VR_STDCALL NVTAB_remove(NVTAB* d, RECTABLE_CTX* ctx);

VR_EXTERN_C_END

#endif
