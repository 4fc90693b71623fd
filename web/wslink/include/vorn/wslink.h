/* wslink: WebSocket servers and clients, and plain HTTP on the same
   listening port. A context has no thread of its own: every WSLINK_escala
   call runs one wait round over its sockets, and the protocol callbacks
   run inside it, on the caller's thread. */
#ifndef VORN_WSLINK_H
#define VORN_WSLINK_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/dynstr.h"

#ifdef WSLINK_BUILD
#define WSLINK_API VR_DLLEXPORT
#else
#define WSLINK_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

typedef struct WSLINK_CTX WSLINK_CTX;
typedef struct WSLINK_CNX WSLINK_CNX;

/* Callback reasons. */
enum {
  WSLINK_CALLBACK_ESTABLISHED = 0,
  WSLINK_CALLBACK_CLIENT_ESTABLISHED = 1,
  WSLINK_CALLBACK_CLOSED = 2,
  WSLINK_CALLBACK_RECEIVE = 3,
  WSLINK_CALLBACK_CLIENT_RECEIVE = 4,
  WSLINK_CALLBACK_CLIENT_RECEIVE_PONG = 5,
  WSLINK_CALLBACK_WRITEABLE = 6,
  WSLINK_CALLBACK_HTTP = 7,
  WSLINK_CALLBACK_BROADCAST = 8,
  WSLINK_CALLBACK_CLIENT_CONNECTION_ERROR = 9,
  WSLINK_CALLBACK_FILTER_NETWORK_CONNECTION = 10,
  WSLINK_CALLBACK_FILTER_PROTOCOL_CONNECTION = 11,
  WSLINK_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER = 12
};

/* Write protocols of WSLINK_x_envia (low four bits) and its flags. */
enum WSLINK_WRITE_PROTOCOL {
  WSLINK_WRITE_TEXT = 0,
  WSLINK_WRITE_BINARY = 1,
  WSLINK_WRITE_HTTP = 2,
  WSLINK_WRITE_CLOSE = 3,
  WSLINK_WRITE_PING = 4,
  WSLINK_WRITE_PONG = 5,
  WSLINK_WRITE_CONTINUATION = 6,
  WSLINK_WRITE_NO_FIN = 0x40,
  WSLINK_WRITE_CLIENT_NO_MASK = 0x80
};

/* Context option bit 0: client connections send unmasked frames and
   version-4 frame masks are not computed on reception. */
#define WSLINK_OPCAO_SEM_MASCARA 1

/* Data sent with WSLINK_x_envia is framed in place: the caller leaves
   WSLINK_PRE_PADDING writable bytes before the payload and
   WSLINK_POST_PADDING after it. */
#define WSLINK_PRE_PADDING 16
#define WSLINK_POST_PADDING 1

/* Header tokens of a request or a handshake reply. */
enum {
  WSI_TOKEN_GET_URI = 0,
  WSI_TOKEN_POST_URI = 1,
  WSI_TOKEN_BODY = 2,
  WSI_TOKEN_CONTENT_LENGTH = 3,
  WSI_TOKEN_HOST = 4,
  WSI_TOKEN_CONNECTION = 5,
  WSI_TOKEN_KEY1 = 6,
  WSI_TOKEN_KEY2 = 7,
  WSI_TOKEN_PROTOCOL = 8,
  WSI_TOKEN_UPGRADE = 9,
  WSI_TOKEN_ORIGIN = 10,
  WSI_TOKEN_DRAFT = 11,
  WSI_TOKEN_CHALLENGE = 12,
  WSI_TOKEN_KEY = 13,
  WSI_TOKEN_VERSION = 14,
  WSI_TOKEN_SWORIGIN = 15,
  WSI_TOKEN_EXTENSIONS = 16,
  WSI_TOKEN_ACCEPT = 17,
  WSI_TOKEN_NONCE = 18,
  WSI_TOKEN_HTTP = 19,
  WSI_TOKEN_COUNT = 20
};

/* One header token: an owned text (NUL-terminated once its value ends;
   the challenge token holds raw bytes), its length and its capacity. A
   token is present when its length is above 0. */
typedef struct WSLINK_TOKEN {
  char* texto;
  int tamanho;
  int capacidade;
} WSLINK_TOKEN;

/* Protocol callback: (connection, reason, user area, data, length). For
   WSLINK_CALLBACK_FILTER_NETWORK_CONNECTION the user-area argument holds
   the accepted socket (pointer-sized); for
   WSLINK_CALLBACK_FILTER_PROTOCOL_CONNECTION it points at the
   WSI_TOKEN_COUNT tokens. */
typedef int(VR_STDCALL* WSLINK_CALLBACK)(WSLINK_CNX* cnx, int motivo, void* usuario, void* dados,
                                         size_t tamanho);

/* Protocol entry: the name (compared exactly with Sec-WebSocket-Protocol;
   the caller keeps it alive), the callback (an entry without one is
   skipped) and the size of the per-connection user area (0 = none). */
typedef struct WSLINK_PROTOCOLO {
  const char* nome;
  WSLINK_CALLBACK callback;
  size_t tam_usuario;
} WSLINK_PROTOCOLO;

/* Contexts and the round. */
WSLINK_API WSLINK_CTX* VR_STDCALL WSLINK_cria_contextN(int porta,
                                                       const WSLINK_PROTOCOLO* protocolos,
                                                       int n_protocolos, int opcoes, void* aplic,
                                                       int max_conexoes);
WSLINK_API WSLINK_CTX* VR_STDCALL WSLINK_cria_contexto(int porta,
                                                       const WSLINK_PROTOCOLO* protocolos,
                                                       int n_protocolos, int opcoes, void* aplic);
WSLINK_API int VR_STDCALL WSLINK_destroi(WSLINK_CTX* ctx);
WSLINK_API int VR_STDCALL WSLINK_escala(WSLINK_CTX* ctx, int milissegundos);
/* version -1 means 13; 0, 4, 5, 6, 7, 8 and 13 are accepted. */
WSLINK_API WSLINK_CNX* VR_STDCALL WSLINK_cli_conecta(WSLINK_CTX* ctx, const char* endereco,
                                                     int porta, const char* path, const char* host,
                                                     const char* origem, const char* protocolos,
                                                     int versao);

/* Sending: 0 sent, -1 failure. See the padding rule above. */
WSLINK_API int VR_STDCALL WSLINK_x_envia(WSLINK_CNX* cnx, unsigned char* dados, size_t tamanho,
                                         enum WSLINK_WRITE_PROTOCOL protocolo);
WSLINK_API int VR_STDCALL WSLINK_envia(WSLINK_CNX* cnx, unsigned char* dados, size_t tamanho,
                                       int protocolo);

WSLINK_API WSLINK_CNX* VR_STDCALL WSLINK_x_callback_on_writable(WSLINK_CNX* cnx);
WSLINK_API WSLINK_CNX* VR_STDCALL WSLINK_callback_on_writable(WSLINK_CNX* cnx);
WSLINK_API int VR_STDCALL WSLINK_protoc_callback_on_writable(WSLINK_CTX* ctx,
                                                             const WSLINK_PROTOCOLO* protocolo);
WSLINK_API int VR_STDCALL WSLINK_protoc_broadcast(WSLINK_CTX* ctx,
                                                  const WSLINK_PROTOCOLO* protocolo, void* dados,
                                                  size_t tamanho);
WSLINK_API int VR_STDCALL WSLINK_protoc_tem_conexao(WSLINK_CTX* ctx,
                                                    const WSLINK_PROTOCOLO* protocolo);
WSLINK_API int VR_STDCALL WSLINK_controla_fluxo_rx(WSLINK_CNX* cnx, int habilita);

/* Accessors. */
WSLINK_API void* VR_STDCALL WSLINK_pega_ptr_aplic(WSLINK_CNX* cnx);
WSLINK_API WSLINK_CTX* VR_STDCALL WSLINK_pega_contexto(WSLINK_CNX* cnx);
WSLINK_API intptr_t VR_STDCALL WSLINK_pega_handle_do_soquete(WSLINK_CNX* cnx);
WSLINK_API const WSLINK_PROTOCOLO* VR_STDCALL WSLINK_pega_protocolo(WSLINK_CNX* cnx);
WSLINK_API const char* VR_STDCALL WSLINK_nome_do_host_local(WSLINK_CTX* ctx);
WSLINK_API size_t VR_STDCALL WSLINK_bytes_restantes_no_pacote(WSLINK_CNX* cnx);

/* Plain HTTP answers (HTTP/1.0): 0 or -1. */
WSLINK_API int VR_STDCALL WSLINK_x_http_serve_string(WSLINK_CNX* cnx, DYNSTR* texto,
                                                     const char* content_type, const char* legenda);
WSLINK_API int VR_STDCALL WSLINK_x_http_serve_arquivo(WSLINK_CNX* cnx, const char* arquivo,
                                                      const char* content_type);
WSLINK_API int VR_STDCALL WSLINK_x_http_serve_falha(WSLINK_CNX* cnx, const char* status);

/* Module log (channel LGWSLINK): an entry is written when its level is at
   most the module level (which starts at 0). */
WSLINK_API int VR_STDCALL WSLINK_log_muda_nivel(int nivel);
WSLINK_API void VR_STDCALL WSLINK_log_dump(int nivel, const char* legenda, const void* bytes,
                                           int tamanho);
WSLINK_API void VR_STDCALL WSLINK_log_txt_dump(int nivel, const char* legenda, const void* bytes,
                                               int tamanho);
WSLINK_API void VR_STDCALL WSLINK_log_lista_print(int nivel, const char* formato, va_list args);
WSLINK_API void VR_STDCALL WSLINK_log_p_lista_print(int nivel, const char* formato, va_list* pargs);
WSLINK_API void VR_CDECL _WSLINK_log_print(int nivel, const char* formato, ...) VR_PRINTF(2, 3);
WSLINK_API int VR_STDCALL WSLINK_log_zipa(intptr_t sessao);

/* Context log: an entry is written when its level is at most the
   context's; a context with an identifier prefixes "[identifier]". */
WSLINK_API int VR_STDCALL WSLINK_ctx_log_muda_nivel(WSLINK_CTX* ctx, int nivel);
WSLINK_API void VR_STDCALL WSLINK_ctx_log_muda_identif(WSLINK_CTX* ctx, const char* nome);
WSLINK_API void VR_STDCALL WSLINK_ctx_log_dump(WSLINK_CTX* ctx, int nivel, const char* legenda,
                                               const void* bytes, int tamanho);
WSLINK_API void VR_STDCALL WSLINK_ctx_log_txt_dump(WSLINK_CTX* ctx, int nivel, const char* legenda,
                                                   const void* bytes, int tamanho);
WSLINK_API void VR_STDCALL WSLINK_ctx_log_lista_print(WSLINK_CTX* ctx, int nivel,
                                                      const char* formato, va_list args);
WSLINK_API void VR_STDCALL WSLINK_ctx_log_p_lista_print(WSLINK_CTX* ctx, int nivel,
                                                        const char* formato, va_list* pargs);
WSLINK_API void VR_CDECL _WSLINK_ctx_log_print(WSLINK_CTX* ctx, int nivel, const char* formato, ...)
    VR_PRINTF(3, 4);

/* ---- The static-file HTTP server ------------------------------------- */

/* A wslink context with the single protocol "http-only" whose requests are
   answered with files under a base folder or by the host's path filters.
   Settings from VSRVHTTP.CFG (PORT 8877, PATH_LOCAL ".", NIVEL_LOG 1,
   TIMEOUT 500, MAX_CONEXOES 4, OPCOES 0). The base folder is shown to any
   peer: point PATH_LOCAL at a folder of its own. */
typedef struct VSRVHTTP VSRVHTTP;

/* A path filter (C convention): (argument, request path, the rest after
   the prefix, answer) -> 1 answer the text as a status line, 2 answer it
   as a 200 "text/html" body, anything else: no answer from the server. */
typedef int(VR_CDECL* VSRVHTTP_FILTRO)(void* argumento, const char* path, const char* resto,
                                       DYNSTR* resposta);

/* Filter flags bit 0: the argument points at a VSRVHTTP_PAR (valid during
   the call) instead of being the user value. */
#define VSRVHTTP_FILTRO_COM_CONEXAO 1
typedef struct VSRVHTTP_PAR {
  void* usuario;
  WSLINK_CNX* cnx;
} VSRVHTTP_PAR;

WSLINK_API VSRVHTTP* VR_STDCALL VSRVHTTP_cria_servidor(const char* diretorio_base);
WSLINK_API int VR_STDCALL VSRVHTTP_destroi(VSRVHTTP* srv);
WSLINK_API int VR_STDCALL VSRVHTTP_escala(VSRVHTTP* srv);
WSLINK_API int VR_STDCALL VSRVHTTP_pega_porta(VSRVHTTP* srv);
WSLINK_API const char* VR_STDCALL VSRVHTTP_pega_diretorio_base(VSRVHTTP* srv);
/* 0 installed, 1 refused (null or empty prefix, null callback, no room). */
WSLINK_API int VR_STDCALL VSRVHTTP_configura_filtro(VSRVHTTP* srv, const char* nome,
                                                    const char* prefixo, VSRVHTTP_FILTRO callback,
                                                    void* usuario);
WSLINK_API int VR_STDCALL VSRVHTTP_configura2_filtro(VSRVHTTP* srv, const char* nome,
                                                     const char* prefixo, VSRVHTTP_FILTRO callback,
                                                     void* usuario, int flags);
/* Item 1: the peer's dotted address, cut to `tamanho` characters; the
   buffer holds tamanho + 1 bytes. Other items: an empty text. */
WSLINK_API int VR_STDCALL VSRVHTTP_le_info(WSLINK_CNX* cnx, int item, char* buffer, int tamanho);

VR_EXTERN_C_END

#endif
