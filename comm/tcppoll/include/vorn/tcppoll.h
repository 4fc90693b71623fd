/* tcppoll: the TCP layer. Nothing blocks the caller: work that takes time
 * is a start call (dispara_) that arms a deadline in seconds and a poll
 * (ve_se_) repeated until it answers; data calls move what the socket takes
 * or holds at that moment. A listening control is served by an acceptor
 * thread that hands connections to the caller's polls or to handler threads. */
#ifndef VORN_TCPPOLL_H
#define VORN_TCPPOLL_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef TCPPOLL_BUILD
#define TCPPOLL_API VR_DLLEXPORT
#else
#define TCPPOLL_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* The IPv4 socket address: family 2, port and address in network order,
 * eight zero bytes. */
typedef struct TCPPOLL_ENDERECO {
  uint16_t familia;
  uint16_t porta;
  uint32_t ip;
  unsigned char zero[8];
} TCPPOLL_ENDERECO;

/* A connection control in caller memory, of the size in the cell of
 * TCPPOLL_aponta_tam_ctrl (never more than TCPPOLL_TAM_CTRL_MAX). Opaque
 * but for its first field, the socket (int32_t, -1 for none). */
typedef struct TCPPOLL_CTRL TCPPOLL_CTRL;
#define TCPPOLL_TAM_CTRL_MAX 252
#define TCPPOLL_TAM_ENDER 16

/* Handler and poll functions: (thread object, control, argument 1,
 * argument 2). The thread object is null when run on the polling thread. */
typedef int(VR_CDECL* TCPPOLL_FUNCAO)(void* thread, void* ctrl, intptr_t arg1, intptr_t arg2);

/* Result codes. */
#define TCPPOLL_OK 0
#define TCPPOLL_FEITO 1
#define TCPPOLL_ERRO 2
#define TCPPOLL_PRAZO 3
#define TCPPOLL_OCUPADO 4
#define TCPPOLL_NAO_SUPORTADO 5
#define TCPPOLL_ENDERECO_INVALIDO 6
#define TCPPOLL_PERDIDA 7

/* Flag of TCPPOLL_ve_listen_acabou_mt: the function owns the connection. */
#define TCPPOLL_FLAG_FUNCAO_DONA 0x01

/* Controls and addresses. */
TCPPOLL_API int VR_STDCALL TCPPOLL_inicializa(TCPPOLL_CTRL* ctrl);
TCPPOLL_API int VR_STDCALL TCPPOLL_encerra(TCPPOLL_CTRL* ctrl);
TCPPOLL_API int VR_STDCALL TCPPOLL_use_handle(TCPPOLL_CTRL* ctrl, int socket);
TCPPOLL_API int VR_STDCALL TCPPOLL_inet_addr(TCPPOLL_ENDERECO* ender, const char* texto, int porta);
TCPPOLL_API int VR_STDCALL TCPPOLL_extrai_port(const TCPPOLL_ENDERECO* ender);
TCPPOLL_API void VR_STDCALL TCPPOLL_altera_port(TCPPOLL_ENDERECO* ender, int porta);
TCPPOLL_API int VR_STDCALL TCPPOLL_pega_outrolado(const TCPPOLL_CTRL* ctrl,
                                                  TCPPOLL_ENDERECO* ender);
TCPPOLL_API char* VR_STDCALL TCPPOLL_descreve_apenas_ip(char* texto, const TCPPOLL_ENDERECO* ender);
TCPPOLL_API char* VR_STDCALL TCPPOLL_descreve_endereco(char* texto, const TCPPOLL_ENDERECO* ender);
TCPPOLL_API char* VR_STDCALL TCPPOLL_inet_ntoa(char* texto, const char* nome);
TCPPOLL_API char* VR_STDCALL TCPPOLL_endereco_local(char* texto);
TCPPOLL_API void VR_STDCALL TCPPOLL_soma_em_endereco(TCPPOLL_ENDERECO* ender, int n);
TCPPOLL_API int VR_STDCALL TCPPOLL_resolve_nome(const char* nome, char* texto, int tamanho);
TCPPOLL_API int32_t* VR_CDECL TCPPOLL_aponta_tam_ender(void);
TCPPOLL_API int32_t* VR_CDECL TCPPOLL_aponta_tam_ctrl(void);
TCPPOLL_API int32_t* VR_CDECL TCPPOLL_aponta_contagem_limite(void);

/* Listening. */
TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_srv_listen(TCPPOLL_CTRL* ctrl,
                                                      const TCPPOLL_ENDERECO* ender, int porta,
                                                      int segundos, int slots,
                                                      TCPPOLL_FUNCAO tratador, intptr_t arg1,
                                                      intptr_t arg2);
TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_listen(TCPPOLL_CTRL* ctrl, const TCPPOLL_ENDERECO* ender,
                                                  int porta, int segundos);
TCPPOLL_API int VR_STDCALL TCPPOLL_ve_listen_acabou_mt(TCPPOLL_CTRL* ctrl, TCPPOLL_CTRL* saida,
                                                       int flags, TCPPOLL_FUNCAO funcao,
                                                       intptr_t arg1, intptr_t arg2);
TCPPOLL_API int VR_STDCALL TCPPOLL_ve_se_listen_acabou(TCPPOLL_CTRL* ctrl, TCPPOLL_CTRL* saida);
TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_aborlisten(TCPPOLL_CTRL* ctrl, int segundos);
TCPPOLL_API int VR_STDCALL TCPPOLL_ve_se_aborlisten_acabou(TCPPOLL_CTRL* ctrl);

/* Connecting and disconnecting. */
TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_cnx_opc(int ignorado, TCPPOLL_CTRL* ctrl,
                                                   const TCPPOLL_ENDERECO* ender, int segundos,
                                                   const TCPPOLL_ENDERECO* local);
TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_conexao(TCPPOLL_CTRL* ctrl,
                                                   const TCPPOLL_ENDERECO* ender, int segundos,
                                                   const TCPPOLL_ENDERECO* local);
TCPPOLL_API int VR_STDCALL TCPPOLL_ve_se_conectou(TCPPOLL_CTRL* ctrl);
TCPPOLL_API int VR_STDCALL TCPPOLL_continua_conectado(TCPPOLL_CTRL* ctrl);
TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_validacao(TCPPOLL_CTRL* ctrl, int segundos);
TCPPOLL_API int VR_STDCALL TCPPOLL_ve_se_revalidou(TCPPOLL_CTRL* ctrl);
TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_desconexao(TCPPOLL_CTRL* ctrl, int segundos);
TCPPOLL_API int VR_STDCALL TCPPOLL_ve_se_desconectou(TCPPOLL_CTRL* ctrl);

/* Data. tx_vazio: 0 healthy and the send queue empty, 1 healthy with bytes
 * still queued, 2 no socket or the connection failed (socket closed). */
TCPPOLL_API int VR_STDCALL TCPPOLL_envia_um_byte(TCPPOLL_CTRL* ctrl, int byte);
TCPPOLL_API int VR_STDCALL TCPPOLL_envia_um_bloco(TCPPOLL_CTRL* ctrl, const void* bytes,
                                                  int tamanho, int* enviados);
TCPPOLL_API int VR_STDCALL TCPPOLL_tx_vazio(TCPPOLL_CTRL* ctrl);
TCPPOLL_API int VR_STDCALL TCPPOLL_recebe_um_byte(TCPPOLL_CTRL* ctrl, unsigned char* byte);
TCPPOLL_API int VR_STDCALL TCPPOLL_recebe_um_bloco(TCPPOLL_CTRL* ctrl, void* buffer, int tamanho,
                                                   int* recebidos);

VR_EXTERN_C_END

#endif
