/* logcore: the text log files of the system. A log is a record in the
 * caller's memory: one plain file (pre-filled to a fixed size, or appended
 * to) or a series of dated files in a folder, daily or monthly, purged when
 * the log is installed. Every line carries a prefix with date, time and
 * thread id, and every entry is flushed and committed to disk before the
 * call returns. Logging never reports a failure and never stops the caller.
 *
 * The mask byte (option LOGCORE_OPC_MASCARA) is a file format, not
 * protection: it is a plain XOR. No secret belongs in a log. */
#ifndef VORN_LOGCORE_H
#define VORN_LOGCORE_H

#include <stdarg.h>
#include <stdint.h>

#include "vorn/abi.h"

#ifdef LOGCORE_BUILD
#define LOGCORE_API VR_DLLEXPORT
#else
#define LOGCORE_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* The log record. Zero it, fill the first eleven fields; the last four
 * belong to logcore. */
typedef struct LOGCORE_LOG {
  const char* nome;      /* name in the header line and in every event line */
  const char* arquivo;   /* plain log: the file path; dated log: its folder */
  const char* tag;       /* between angle brackets with prefix bit 7; may be null */
  uint8_t modo_prefixo;  /* LOGCORE_PREF_* */
  uint8_t nivel;         /* LOGCORE_NIVEL_*: a set bit silences that level */
  uint8_t opcoes;        /* LOGCORE_OPC_* */
  uint8_t mascara;       /* XORed into every written byte with LOGCORE_OPC_MASCARA */
  int32_t limite;        /* size of a fixed-size log, header included */
  uint8_t preenchimento; /* fill byte of a fixed-size log; never logged */
  int32_t mantidos;      /* dated logs: days (months) never purged; 0: 11 (1) */
  int32_t expurgados;    /* dated logs: days (months) purged before them; 0: 60 (2) */
  /* logcore's own fields */
  void* estado;
  int32_t posicao;
  uint8_t aberto;
  uint8_t aberto_escrito;
} LOGCORE_LOG;

#ifdef __cplusplus
static_assert(sizeof(LOGCORE_LOG) == 64, "LOGCORE_LOG layout");
#else
_Static_assert(sizeof(LOGCORE_LOG) == 64, "LOGCORE_LOG layout");
#endif

/* Level mask bits. */
#define LOGCORE_NIVEL_0 0x01u
#define LOGCORE_NIVEL_1 0x02u
#define LOGCORE_NIVEL_2 0x04u
#define LOGCORE_NIVEL_RELOGIO_C 0x80u /* dates from the C clock */

/* Option bits. */
#define LOGCORE_OPC_APPEND 0x01u
#define LOGCORE_OPC_MASCARA 0x02u
#define LOGCORE_OPC_FECHA 0x04u       /* close after every entry, dump, event and flush */
#define LOGCORE_OPC_DATADO 0x08u      /* dated files in a folder */
#define LOGCORE_OPC_MENSAL 0x10u      /* with LOGCORE_OPC_DATADO: one file a month */
#define LOGCORE_OPC_SEM_EVENTO 0x20u  /* no "aberto(win)" nor "desinstalado" */
#define LOGCORE_OPC_PASTA_LIVRE 0x40u /* the folder is not under the base folder */

/* Prefix mode bits. */
#define LOGCORE_PREF_SEPARADORES 0x01u
#define LOGCORE_PREF_SEGUNDOS 0x02u
#define LOGCORE_PREF_DIA 0x04u
#define LOGCORE_PREF_MES 0x08u
#define LOGCORE_PREF_ANO 0x10u
#define LOGCORE_PREF_ANO4 0x20u
#define LOGCORE_PREF_COMPACTO 0x40u
#define LOGCORE_PREF_TAG 0x80u

/* Installation and files. */
LOGCORE_API void VR_STDCALL LOGCORE_instala(LOGCORE_LOG* log, int reinicia);
LOGCORE_API void VR_STDCALL LOGCORE_desinstala(LOGCORE_LOG* log);
LOGCORE_API void VR_STDCALL LOGCORE_inicio_dia(LOGCORE_LOG* log);
LOGCORE_API void VR_STDCALL LOGCORE_fecha(LOGCORE_LOG* log);
LOGCORE_API void VR_STDCALL LOGCORE_fech_com_texto(LOGCORE_LOG* log, const char* texto);

/* Entries: one line each, the formatted text cut to 499 characters. */
LOGCORE_API void VR_STDCALL LOGCORE_formata(LOGCORE_LOG* log, const char* formato, va_list args);
LOGCORE_API void VR_STDCALL LOGCORE_p_formata(LOGCORE_LOG* log, const char* formato,
                                              va_list* pargs);
LOGCORE_API void VR_STDCALL LOGCORE_print(LOGCORE_LOG* log, const char* formato, va_list args);
LOGCORE_API void VR_STDCALL LOGCORE_print1(LOGCORE_LOG* log, const char* formato, va_list args);
LOGCORE_API void VR_STDCALL LOGCORE_print2(LOGCORE_LOG* log, const char* formato, va_list args);
LOGCORE_API void VR_STDCALL LOGCORE_p_print(LOGCORE_LOG* log, const char* formato, va_list* pargs);
LOGCORE_API void VR_STDCALL LOGCORE_p_print1(LOGCORE_LOG* log, const char* formato, va_list* pargs);
LOGCORE_API void VR_STDCALL LOGCORE_p_print2(LOGCORE_LOG* log, const char* formato, va_list* pargs);
LOGCORE_API void VR_CDECL _LOGCORE_printf(LOGCORE_LOG* log, const char* formato, ...)
    VR_PRINTF(2, 3);
/* Unformatted and without length limit. Takes no lock: only for a log no
 * other thread writes to at the same time. */
LOGCORE_API void VR_STDCALL LOGCORE_puts(LOGCORE_LOG* log, const char* texto);

/* Dumps: option bit 0 chooses the text dump, otherwise the hex dump. */
LOGCORE_API void VR_STDCALL LOGCORE_opc_dump(LOGCORE_LOG* log, const char* texto1,
                                             const char* texto2, const void* bytes, int tamanho,
                                             int opcoes);
LOGCORE_API void VR_STDCALL LOGCORE_dump(LOGCORE_LOG* log, const char* texto1, const char* texto2,
                                         const void* bytes, int tamanho);
LOGCORE_API void VR_STDCALL LOGCORE_dump0(LOGCORE_LOG* log, const char* texto1, const char* texto2,
                                          const void* bytes, int tamanho);
LOGCORE_API void VR_STDCALL LOGCORE_dump1(LOGCORE_LOG* log, const char* texto1, const char* texto2,
                                          const void* bytes, int tamanho);
LOGCORE_API void VR_STDCALL LOGCORE_dump2(LOGCORE_LOG* log, const char* texto1, const char* texto2,
                                          const void* bytes, int tamanho);
LOGCORE_API void VR_STDCALL LOGCORE_opc_dump0(LOGCORE_LOG* log, const char* texto1,
                                              const char* texto2, const void* bytes, int tamanho,
                                              int opcoes);
LOGCORE_API void VR_STDCALL LOGCORE_opc_dump1(LOGCORE_LOG* log, const char* texto1,
                                              const char* texto2, const void* bytes, int tamanho,
                                              int opcoes);
LOGCORE_API void VR_STDCALL LOGCORE_opc_dump2(LOGCORE_LOG* log, const char* texto1,
                                              const char* texto2, const void* bytes, int tamanho,
                                              int opcoes);

/* Hands the log's files to an open session of the archiver; closes the
 * log (the next line reopens it). Always 0. */
LOGCORE_API int VR_STDCALL LOGCORE_zipa(LOGCORE_LOG* log, intptr_t sessao);

/* The log's folder in `destino` (256 bytes: at most 255 characters), which
 * is returned; an empty text for a null log. */
LOGCORE_API char* VR_STDCALL LOGCORE_monta_path(LOGCORE_LOG* log, char* destino);
/* The base folder of dated logs ("BASE" in LOGCORE.CFG); never null. */
LOGCORE_API const char* LOGCORE_path_base(void);

/* Circular memory log. While active, entries of the log are held in memory
 * as the complete lines they would have been (prefix with the time of the
 * capture, CR LF) instead of being written; only the last n are kept, older
 * ones are counted. A flush writes "--Descarte=<count>." when lines were
 * dropped, then the held lines, masked and limited like any write, with one
 * commit; a discard drops them. Every call does nothing for a record that
 * has no state yet (never installed nor used). */
/* n <= 0: LOGCORE_bufcirc_desativa. An active buffer keeps its size; when n
 * slots cannot be had the buffer stays off. */
LOGCORE_API void VR_STDCALL LOGCORE_bufcirc_ativa(LOGCORE_LOG* log, int n);
/* Flushes, then frees the buffer: lines go to the file again. */
LOGCORE_API void VR_STDCALL LOGCORE_bufcirc_desativa(LOGCORE_LOG* log);
LOGCORE_API void VR_STDCALL LOGCORE_bufcirc_flush(LOGCORE_LOG* log);
/* Adds the held lines to the dropped count; nothing is written. */
LOGCORE_API void VR_STDCALL LOGCORE_bufcirc_descarta(LOGCORE_LOG* log);

/* The mirror of [baixo, alto]: baixo + alto - caracter inside the range,
 * the character unchanged outside it (and for an empty range); applied twice
 * it gives the character back. Drivers pass command data through it before
 * logging. Like the mask byte it is a log format, not protection: no secret
 * is ever logged, scrambled or not. */
LOGCORE_API int VR_STDCALL LOGCORE_embaralha_caracter(int caracter, int baixo, int alto);

/* Compact characters: 0-9, A-Z, a-z for 0-61, '?' otherwise. */
LOGCORE_API int VR_STDCALL LOGCORE_byte_compactado(int valor);
LOGCORE_API int VR_STDCALL LOGCORE_bcd_compactado(int bcd);

VR_EXTERN_C_END

#endif
