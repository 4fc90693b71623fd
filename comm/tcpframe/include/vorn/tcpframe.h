/* tcpframe: whole framed messages over one tcppoll connection. Calls wait
 * until the exchange is done, failed or timed out, calling the idle hook
 * of TCPFRAME_aponta_pf_escalador once per round of every waiting loop.
 * Framing modes: 0 two length bytes (low first), 1 five ASCII digits of the
 * length, 2 the bytes then LF. */
#ifndef VORN_TCPFRAME_H
#define VORN_TCPFRAME_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef TCPFRAME_BUILD
#define TCPFRAME_API VR_DLLEXPORT
#else
#define TCPFRAME_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* The connection record, in caller memory (TCPFRAME_TAM_CONEXAO bytes). */
typedef struct TCPFRAME_CONEXAO {
  char endereco[30]; /* dotted IPv4 address, at most 29 characters */
  uint16_t porta;
  int32_t conectado; /* 1 while connected */
  int32_t prazo;     /* deadline, a moment of the deadline clock */
  void* local;       /* library-owned address to bind to, or null */
  void* remoto;      /* library-owned address, while connected */
  void* ctrl;        /* library-owned tcppoll control, while connected */
} TCPFRAME_CONEXAO;
#define TCPFRAME_TAM_CONEXAO 64

typedef void(VR_CDECL* TCPFRAME_ESCALADOR)(void);

/* Result codes. */
#define TCPFRAME_OK 0
#define TCPFRAME_TAMANHO_ZERO 1
#define TCPFRAME_DESCONECTADO 2
#define TCPFRAME_SEM_MEMORIA_ENDERECO 3
#define TCPFRAME_PERDIDA_RECEBENDO 4
#define TCPFRAME_SEM_MEMORIA_CTRL 5
#define TCPFRAME_PRAZO_TX 6
#define TCPFRAME_ENDERECO_INVALIDO 7
#define TCPFRAME_PRAZO_RX 8
#define TCPFRAME_NAO_INICIOU 9
#define TCPFRAME_FALHOU 10
#define TCPFRAME_PRAZO_CONEXAO 11
#define TCPFRAME_OUTRO 12
#define TCPFRAME_PRAZO_ENVIO 13
#define TCPFRAME_ERRO_ENVIO 14
#define TCPFRAME_GRANDE_DEMAIS 15
#define TCPFRAME_CTRL_NAO_INICIOU 16
#define TCPFRAME_ERRO_ARQUIVO 17
#define TCPFRAME_MODO_DESCONHECIDO 18
#define TCPFRAME_CABECALHO_INVALIDO 19

TCPFRAME_API int VR_STDCALL TCPFRAME_cria(TCPFRAME_CONEXAO* cnx);
TCPFRAME_API int VR_STDCALL TCPFRAME_cria_com_port_forcado(TCPFRAME_CONEXAO* cnx, int porta_local);
TCPFRAME_API int VR_STDCALL TCPFRAME_destroi(TCPFRAME_CONEXAO* cnx);
TCPFRAME_API void VR_STDCALL TCPFRAME_muda_ip(TCPFRAME_CONEXAO* cnx, const char* endereco);
TCPFRAME_API void VR_STDCALL TCPFRAME_muda_port(TCPFRAME_CONEXAO* cnx, int porta);
TCPFRAME_API int VR_STDCALL TCPFRAME_conecta(TCPFRAME_CONEXAO* cnx);
TCPFRAME_API int VR_STDCALL TCPFRAME_desconecta(TCPFRAME_CONEXAO* cnx);

TCPFRAME_API int VR_STDCALL TCPFRAME_modo_so_envia(TCPFRAME_CONEXAO* cnx, int modo,
                                                   const void* bytes, int tamanho);
TCPFRAME_API int VR_STDCALL TCPFRAME_modo_x_so_recebe(TCPFRAME_CONEXAO* cnx, int modo,
                                                      uint16_t* contagem, void* buffer, int tamanho,
                                                      int segundos);
TCPFRAME_API int VR_STDCALL TCPFRAME_modo_recebe_em_arq(TCPFRAME_CONEXAO* cnx, int modo,
                                                        const char* arquivo, int segundos);
TCPFRAME_API int VR_STDCALL TCPFRAME_modo_x_envia_e_recebe(TCPFRAME_CONEXAO* cnx, int modo,
                                                           const void* bytes, int tamanho,
                                                           uint16_t* contagem, void* buffer,
                                                           int tam_buffer, int segundos);

/* Mode 0 forms. */
TCPFRAME_API int VR_STDCALL TCPFRAME_so_envia(TCPFRAME_CONEXAO* cnx, const void* bytes,
                                              int tamanho);
TCPFRAME_API int VR_STDCALL TCPFRAME_recebe_em_arq(TCPFRAME_CONEXAO* cnx, const char* arquivo,
                                                   int segundos);
TCPFRAME_API int VR_STDCALL TCPFRAME_x_so_recebe(TCPFRAME_CONEXAO* cnx, uint16_t* contagem,
                                                 void* buffer, int tamanho, int segundos);
TCPFRAME_API int VR_STDCALL TCPFRAME_x_envia_e_recebe(TCPFRAME_CONEXAO* cnx, const void* bytes,
                                                      int tamanho, uint16_t* contagem, void* buffer,
                                                      int tam_buffer, int segundos);
/* Counted-buffer forms: the count as 16 bits at the start of the buffer,
 * the bytes after it (size - 2 bytes of room, at most 65535). */
TCPFRAME_API int VR_STDCALL TCPFRAME_so_recebe(TCPFRAME_CONEXAO* cnx, void* buffer, int tamanho,
                                               int segundos);
TCPFRAME_API int VR_STDCALL TCPFRAME_envia_e_recebe(TCPFRAME_CONEXAO* cnx, const void* bytes,
                                                    int tamanho, void* buffer, int tam_buffer,
                                                    int segundos);

TCPFRAME_API TCPFRAME_ESCALADOR* VR_CDECL TCPFRAME_aponta_pf_escalador(void);

VR_EXTERN_C_END

#endif
