/* tefsitef: the card-payment (TEF) driver over the SiTef interactive client
   library (libclisitef32i.so, linked at load). It keeps the connection
   settings, builds the additional-parameter texts, starts SiTef functions,
   answers the continue loop's commands 4 and 14 itself and hands every other
   request to the host through the info record, and finishes transactions.
   One host thread.

   Results are the client library's (10000: continue, the request waits in
   the info record); 1 also in a mode other than 2 (nothing is called), 2 an
   extended configuration without memory for its text, 15 a buffer
   operation without memory or room.

   16-bit values (N of the finish calls, the minimum and maximum of the
   continue step) are converted as C converts them (70000 reaches the client
   as 4464) and widened back sign-extended. */
#ifndef VORN_TEFSITEF_H
#define VORN_TEFSITEF_H

#include <stdint.h>

#include "vorn/abi.h"

#if defined(TEFSITEF_BUILD)
#define TEFSITEF_API VR_DLLEXPORT
#else
#define TEFSITEF_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* A text buffer in caller memory; the text belongs to the library.
   16 bytes here, 12 on Windows. */
typedef struct TEFSITEF_MEM {
  char* texto;
  int32_t capacidade; /* bytes */
  int32_t tamanho;    /* bytes, the NUL included */
} TEFSITEF_MEM;

/* One interactive function between the library and the host.
   64 bytes here, 48 on Windows. */
typedef struct TEFSITEF_INFO {
  int32_t reservado1;
  int32_t comando;    /* the client library's last command */
  int32_t tipo_campo; /* the last field type, -1 when none */
  int32_t minimo;
  int32_t maximo;
  TEFSITEF_MEM dados;  /* the client's text, then the host's answer */
  TEFSITEF_MEM titulo; /* the title kept by command 4, empty after 14 */
  int32_t reservado2;
} TEFSITEF_INFO;

/* The three texts given with every start and finish: 32 bytes. */
typedef struct TEFSITEF_INFORMACOES {
  char texto1[16];
  char texto2[9];
  char texto3[7];
} TEFSITEF_INFORMACOES;

typedef void(VR_STDCALL* TEFSITEF_ESCALADOR)(void);
typedef void(VR_STDCALL* TEFSITEF_EXIBIDOR)(int32_t);

#define TEFSITEF_CONTINUA 10000

/* Log option word. */
#define TEFSITEF_LOG_CHAMADAS 0x01 /* calls, arguments and results */
#define TEFSITEF_LOG_COMANDO23 0x02
#define TEFSITEF_LOG_PILHA 0x80 /* stack-position entries around client calls */

/* Settings and records. */
TEFSITEF_API void VR_STDCALL TEFSITEF_salva_parametros(const char* endereco, const char* endereco2,
                                                       int32_t porta, const char* loja,
                                                       const char* terminal, int32_t outro);
TEFSITEF_API void VR_STDCALL TEFSITEF_salva_modo_config(int32_t modo, int32_t versao1,
                                                        int32_t versao2);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_configura(TEFSITEF_INFO* info);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_configura_ex(TEFSITEF_INFO* info, const char* texto);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_conecta(int32_t valor);
TEFSITEF_API void VR_STDCALL TEFSITEF_desconecta(void);
TEFSITEF_API void VR_STDCALL TEFSITEF_prepara_informacoes(TEFSITEF_INFORMACOES* infs,
                                                          const char* texto1, const char* texto2,
                                                          const char* texto3);
TEFSITEF_API void VR_STDCALL TEFSITEF_info_cria(TEFSITEF_INFO* info);
TEFSITEF_API void VR_STDCALL TEFSITEF_info_destroi(TEFSITEF_INFO* info);
TEFSITEF_API void VR_STDCALL TEFSITEF_mem_cria(TEFSITEF_MEM* mem);
TEFSITEF_API void VR_STDCALL TEFSITEF_mem_destroi(TEFSITEF_MEM* mem);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_mem_aloca(TEFSITEF_MEM* mem, int32_t tamanho);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_mem_guarda_texto(TEFSITEF_MEM* mem, const char* texto);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_mem_deixa_vazio(TEFSITEF_MEM* mem);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_mem_mais_um(TEFSITEF_MEM* mem, int32_t caracter);

/* Functions and the loop. */
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_inicia_funcao(TEFSITEF_INFO* info, int32_t funcao,
                                                       const char* t1,
                                                       const TEFSITEF_INFORMACOES* infs,
                                                       const char* t2, const char* parametros);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_inicia_auto_atend(TEFSITEF_INFO* info, int32_t funcao,
                                                           const char* t1,
                                                           const TEFSITEF_INFORMACOES* infs,
                                                           const char* t2, int32_t valor,
                                                           const char* parametros);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_corresp_bancario(TEFSITEF_INFO* info,
                                                          const TEFSITEF_INFORMACOES* infs,
                                                          const char* t2, const char* parametros);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_continua_funcao(TEFSITEF_INFO* info, int32_t valor);
TEFSITEF_API void VR_STDCALL TEFSITEF_finaliza_funcao(TEFSITEF_INFO* info, int32_t n,
                                                      const TEFSITEF_INFORMACOES* infs,
                                                      const char* parametros);
TEFSITEF_API void VR_STDCALL TEFSITEF_finaliza_transacao(TEFSITEF_INFO* info, int32_t n,
                                                         const TEFSITEF_INFORMACOES* infs);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_finaliza_ex(TEFSITEF_INFO* info, int32_t n,
                                                     const TEFSITEF_INFORMACOES* infs,
                                                     const char* parametros);

/* Hooks, arguments and version. */
TEFSITEF_API TEFSITEF_ESCALADOR VR_STDCALL TEFSITEF_programa_escalador(TEFSITEF_ESCALADOR fn);
TEFSITEF_API TEFSITEF_EXIBIDOR VR_STDCALL TEFSITEF_programa_exibidor(TEFSITEF_EXIBIDOR fn);
TEFSITEF_API void VR_STDCALL TEFSITEF_inicializa_argumentos(void);
TEFSITEF_API void VR_STDCALL TEFSITEF_finaliza_argumentos(void);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_tratou_argumento(const char* argumento);
TEFSITEF_API const char* VR_STDCALL TEFSITEF_versao_da_biblioteca(void);
TEFSITEF_API extern const char _TEFSITEF_texto_id_versao[];

/* Cells. */
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_pega_modo(void);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_muda_modo(int32_t modo);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_mod_default(void);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_pin_pega_porta(void);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_pin_muda_porta(int32_t porta);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_pin_pega_veloc(void);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_pin_muda_veloc(int32_t veloc);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_pega_falha(void);

/* Log channel LGTEFSITEF. */
TEFSITEF_API void VR_CDECL _TEFSITEF_log_print(const char* formato, ...) VR_PRINTF(1, 2);
TEFSITEF_API void VR_CDECL _TEFSITEF_log_buf_print(const char* texto, int32_t maximo,
                                                   const char* formato, ...) VR_PRINTF(3, 4);
TEFSITEF_API void VR_STDCALL TEFSITEF_log_string(const char* prefixo, const char* prefixo2,
                                                 const char* texto, int32_t maximo);
TEFSITEF_API void VR_STDCALL TEFSITEF_log_dump(const char* nome, const char* legenda,
                                               const void* dados, int32_t tamanho);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_log_zipa(intptr_t sessao);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_log_pega_opcoes(void);
TEFSITEF_API int32_t VR_STDCALL TEFSITEF_log_muda_opcoes(int32_t opcoes);

VR_EXTERN_C_END

#if defined(__cplusplus)
static_assert(sizeof(TEFSITEF_MEM) == 16, "text buffer: 16 bytes here");
static_assert(sizeof(TEFSITEF_INFO) == 64, "info record: 64 bytes here");
static_assert(sizeof(TEFSITEF_INFORMACOES) == 32, "information record: 32 bytes");
#else
_Static_assert(sizeof(TEFSITEF_MEM) == 16, "text buffer: 16 bytes here");
_Static_assert(sizeof(TEFSITEF_INFO) == 64, "info record: 64 bytes here");
_Static_assert(sizeof(TEFSITEF_INFORMACOES) == 32, "information record: 32 bytes");
#endif

#endif
