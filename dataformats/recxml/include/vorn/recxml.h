/* recxml: the fields of a byte record into and out of XML elements, driven
   by a conversion table that the caller builds (one entry per element).

   Reading converts an element's text from UTF-8 to ISO-8859-1 and stores it
   in the field by the entry's op; writing makes the field's text, converts
   it to UTF-8 and writes the element. A text that does not convert wholly
   (a character outside ISO-8859-1, say) is dropped: the field keeps its
   value, or no element is written.

   Documents, nodes, namespaces and text writers are libxml2's (passed as
   untyped pointers here). Parsing never loads external entities or DTDs
   and never reaches the network.

   The calls whose names begin with an underscore are C variadics: their
   element-name lists end with a null pointer. */
#ifndef VORN_RECXML_H
#define VORN_RECXML_H

#include <stddef.h>
#include <stdint.h>

#include "vorn/abi.h"

#ifdef RECXML_BUILD
#define RECXML_API VR_DLLEXPORT
#else
#define RECXML_API VR_DLLIMPORT
#endif

#if defined(__cplusplus)
#define RECXML_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define RECXML_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

VR_EXTERN_C_BEGIN

/* One field instruction, 12 bytes, packed little endian. */
#pragma pack(push, 1)
typedef struct CNVINSTR {
  int8_t op;          /* field kind, 0-49 (16-19 and others: not converted) */
  uint8_t reservado1; /* not used */
  int16_t offset;     /* from the start of the record */
  uint8_t size;       /* field width in bytes, or characters for ops 1-3 */
  uint8_t reservado2[3];
  uint32_t argument; /* decimals, mask, width and shift, count, options */
} CNVINSTR;
#pragma pack(pop)
RECXML_STATIC_ASSERT(sizeof(CNVINSTR) == 12, "CNVINSTR layout");

/* One table entry: the element name, then the instruction at offset 8. */
typedef struct CNVTAB {
  const char* nome;
  CNVINSTR instr;
} CNVTAB;
RECXML_STATIC_ASSERT(sizeof(CNVTAB) == 24, "CNVTAB layout");
#ifdef __cplusplus
static_assert(offsetof(CNVTAB, instr) == 8, "CNVTAB layout");
#endif

/* Flag word of the scans and file calls. */
#define CNVXML_BISSECCAO 0x01     /* reading: table sorted by name (byte order) */
#define CNVXML_OMITE_ZERO 0x02    /* writing: zero number, money, date, time: no element */
#define CNVXML_TEXTO_VAZIO 0x04   /* writing: an empty text still gets an element */
#define CNVXML_OMITE_BRANCOS 0x08 /* writing: a text of blanks only gets no element */
#define CNVXML_ATRIBUTO_T 0x10    /* writing: attribute "T" with the type code */
#define CNVXML_SEM_T_ZERO 0x20    /* writing with 0x10: type 0 is not written */

/* Result codes. */
#define CNVXML_OK 0
#define CNVXML_ERRO_LEITURA 1   /* the file cannot be read or parsed */
#define CNVXML_SEM_RAIZ 2       /* no root element */
#define CNVXML_SEM_NAMESPACE 3  /* the namespace of the given URI is not in scope */
#define CNVXML_OUTRA_RAIZ 4     /* the root has another name */
#define CNVXML_SEM_CAMINHO 5    /* a path element is missing, or cannot be made */
#define CNVXML_SEM_ESCRITOR 9   /* the text writer cannot be made */
#define CNVXML_ERRO_INICIO 10   /* the document start failed */
#define CNVXML_ERRO_ABRE 11     /* the root or a path element cannot be opened */
#define CNVXML_ERRO_ELEMENTO 13 /* an element cannot be written or added */
#define CNVXML_ERRO_FECHA 14    /* a path element cannot be closed */
#define CNVXML_ERRO_FIM 15      /* the document end failed or the file was not saved */
#define CNVXML_SEM_ISO88591 16  /* libxml2 has no ISO-8859-1 handler */

/* Once per process (any thread; later calls do nothing). xmlwrap calls it
   itself before its first load or writer. */
RECXML_API void VR_STDCALL CNVXML_inicia(void);
/* Releases libxml2's global state: the host's explicit last call. */
RECXML_API void VR_STDCALL CNVXML_termina(void);

/* (file, table, count, flags, record, record size, uri or null, root name,
   path names..., NULL): fills the record from the children of the element
   the path reaches. Fields the table does not name, and fields whose
   element is absent, are not touched. */
RECXML_API int VR_CDECL _CNVXML_le_arquivo(const char* arquivo, const CNVTAB* tabela,
                                           int32_t quantidade, uint32_t flags, void* registro,
                                           int32_t tamanho, const char* uri, const char* raiz, ...);
/* (file, table, count, flags, record, record size, unused, root name, path
   names..., NULL): writes a new file declared and encoded ISO-8859-1. */
RECXML_API int VR_CDECL _CNVXML_grava_arquivo(const char* arquivo, const CNVTAB* tabela,
                                              int32_t quantidade, uint32_t flags,
                                              const void* registro, int32_t tamanho,
                                              const void* reservado, const char* raiz, ...);
/* The same arguments: appends one element per field that gives a text
   after the existing children of the path's element (made when missing);
   texts are plain text (escaped as needed); no "T" attribute. */
RECXML_API int VR_CDECL _CNVXML_modifica_arquivo(const char* arquivo, const CNVTAB* tabela,
                                                 int32_t quantidade, uint32_t flags,
                                                 const void* registro, int32_t tamanho,
                                                 const void* reservado, const char* raiz, ...);

/* Reads the children of `pai` (an xmlNode of `documento`; with `ns` an
   xmlNs, only children in it) into the record. Single fields that fail
   keep their value. */
RECXML_API void VR_STDCALL CNVXML_varre_lendo(void* documento, void* ns, void* pai,
                                              const CNVTAB* tabela, int32_t quantidade,
                                              uint32_t flags, void* registro, int32_t tamanho);
/* Writes one element per entry that gives a text through an open
   xmlTextWriter; 0, 13 or 16. */
RECXML_API int VR_STDCALL CNVXML_varre_gravando(void* documento, void* escritor,
                                                const CNVTAB* tabela, int32_t quantidade,
                                                uint32_t flags, const void* registro,
                                                int32_t tamanho, const void* reservado);

/* Counted heap texts (op 31): libxml2's allocator, the 4-byte length n in
   front of the text, then n bytes and a NUL; the address is the text's.
   Null when memory runs out or n is negative or too large. */
RECXML_API char* VR_STDCALL CNVXML_aloca_string(int32_t n);
RECXML_API void VR_STDCALL CNVXML_libera_string(char* texto);
RECXML_API void VR_STDCALL CNVXML_libera_ptrstring(char** ptexto);
RECXML_API int32_t VR_STDCALL CNVXML_tamanho_da_string(const char* texto);

/* "LOG_CNVX.TXT" in the working folder, opened for appending (CR LF line
   ends) and closed on every call; nothing when it cannot be opened. */
RECXML_API int VR_CDECL _CNVXML_printlog(const char* formato, ...) VR_PRINTF(1, 2);
RECXML_API void VR_STDCALL CNVXML_dump(const void* dados, int32_t tamanho);

RECXML_API const char* VR_STDCALL CNVXML_versao_da_biblioteca(void); /* "CNVXML 1.5.12" */
RECXML_API extern const char _CNVXML_texto_id_versao[];

VR_EXTERN_C_END

#endif
