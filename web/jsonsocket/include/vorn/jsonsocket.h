/* jsonsocket: JSON messages over WebSocket (protocol "velmora-websocket"),
   as a server or as a client of one, over a wslink context. Received
   documents become JSON trees in a locked receive ring the host drains,
   also from another thread; sends are broadcast to every connection, each
   with its own transmit ring emptied one element per writable round.

   Threads: JSONSOCKET_rx_quantos, JSONSOCKET_proximo_rx,
   JSONSOCKET_ocupa_elemento and JSONSOCKET_libera_elemento may run on any
   thread; everything else belongs to the thread that calls
   JSONSOCKET_escala.

   The server listens on every address (the platform setting LISTEN_ADDRESS
   restricts it) and checks no peer or Origin. In raw mode (JSON=0) texts go
   out as text frames of the host's Latin-1 bytes: peers that check UTF-8
   close such frames, so raw mode suits ASCII texts. */
#ifndef VORN_JSONSOCKET_H
#define VORN_JSONSOCKET_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/jsonparse.h"

#ifdef JSONSOCKET_BUILD
#define JSONSOCKET_API VR_DLLEXPORT
#else
#define JSONSOCKET_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

typedef struct JSONSOCKET JSONSOCKET;

/* An element: a length of 0 or more owns a byte buffer of the library
   (released with JSONSOCKET_libera_elemento); a length below 0 marks a
   JSON tree, which the element does not own. Empty: null and 0. */
typedef struct JSONSOCKET_ELEMENTO {
  void* dados;
  int32_t tamanho;
} JSONSOCKET_ELEMENTO;

/* Result codes. */
#define JSONSOCKET_OK 0
#define JSONSOCKET_FILA_CHEIA 1        /* ring full: element dropped */
#define JSONSOCKET_SEM_MEMORIA 2       /* no memory for an element */
#define JSONSOCKET_FILA_VAZIA 5        /* receive ring empty */
#define JSONSOCKET_SEM_CONEXAO 6       /* client connection not opened */
#define JSONSOCKET_ARQ_NAO_ABRE 7      /* file cannot be opened */
#define JSONSOCKET_ARQ_SEM_MEMORIA 8   /* no memory for the file (or too big) */
#define JSONSOCKET_ARQ_LEITURA_CURTA 9 /* file read short */
#define JSONSOCKET_DADOS_NULOS 12      /* null data */
#define JSONSOCKET_JSON_NAO_IMPRIME 13 /* the tree cannot be printed */

/* Endpoints. Settings from the named file or JSONSOCKET.CFG. */
JSONSOCKET_API JSONSOCKET* VR_STDCALL JSONSOCKET_cria_B_servidor(const char* arquivo_cfg,
                                                                 int porta);
JSONSOCKET_API JSONSOCKET* VR_STDCALL JSONSOCKET_cria_servidor(void);
JSONSOCKET_API JSONSOCKET* VR_STDCALL JSONSOCKET_cria_B_cliente(const char* arquivo_cfg);
JSONSOCKET_API JSONSOCKET* VR_STDCALL JSONSOCKET_cria_cliente(void);
JSONSOCKET_API int VR_STDCALL JSONSOCKET_cli_conecta(JSONSOCKET* js, const char* endereco,
                                                     int porta);
JSONSOCKET_API int VR_STDCALL JSONSOCKET_destroi(JSONSOCKET* js);
JSONSOCKET_API int VR_STDCALL JSONSOCKET_escala(JSONSOCKET* js);
JSONSOCKET_API int VR_STDCALL JSONSOCKET_pega_porta(JSONSOCKET* js);
JSONSOCKET_API int VR_STDCALL JSONSOCKET_tem_conexao_ativa(JSONSOCKET* js);

/* Receiving. */
JSONSOCKET_API int VR_STDCALL JSONSOCKET_rx_quantos(JSONSOCKET* js);
JSONSOCKET_API int VR_STDCALL JSONSOCKET_proximo_rx(JSONSOCKET* js, JSONSOCKET_ELEMENTO* elemento);

/* Elements. */
JSONSOCKET_API JSONSOCKET_ELEMENTO* VR_STDCALL
JSONSOCKET_libera_elemento(JSONSOCKET_ELEMENTO* elemento);
JSONSOCKET_API int VR_STDCALL JSONSOCKET_ocupa_elemento(JSONSOCKET_ELEMENTO* elemento,
                                                        const void* dados, int32_t tamanho,
                                                        int32_t antes, int32_t depois, int nul);

/* Sending (broadcast to every connection). A length below 0: data is a
   JSON tree, sent as compact text. */
JSONSOCKET_API int VR_STDCALL JSONSOCKET_envia(JSONSOCKET* js, const void* dados, int32_t tamanho);
JSONSOCKET_API int VR_STDCALL JSONSOCKET_json_envia(JSONSOCKET* js, const VJSON* arvore);
JSONSOCKET_API int VR_STDCALL JSONSOCKET_tx_arquivo(JSONSOCKET* js, const char* arquivo);

/* The log files of LGWSLINK (wslink's channel) to an archiver session. */
JSONSOCKET_API int VR_STDCALL JSONSOCKET_log_zipa(intptr_t sessao);

VR_EXTERN_C_END

#endif
