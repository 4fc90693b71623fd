/* stationnet: messages between the stations of a store by station number
 * (VNETB_*, VTCPV_*), carried over TCP by a session layer (VTCP_*).
 *
 * A station has a number 0-255 in a named subnet and listens on base port +
 * its number. A message travels as one framed unit over a connection that
 * stays open while traffic continues; the receiver learns the sender's
 * number from the source port of the connection.
 *
 * All work runs inside the host's calls: the library has no threads and no
 * locks, so every call must come from the host's one thread, and the host
 * calls a polling export (VNETB_semaf, VNETB_verif, VNETB_real_escalador)
 * regularly.
 *
 * "Delivered" (VNETB_verif 3) means the message was handed to TCP and
 * acknowledged by the peer's kernel. The protocol has no application
 * acknowledgement: a message that then meets a full receive queue at the
 * peer is lost while the sender sees success.
 *
 * The peer protocol carries no authentication: a receiver identifies the
 * sender only by subnet, base port and source port. Station messaging is
 * meant for the store's own network only. */
#ifndef VORN_STATIONNET_H
#define VORN_STATIONNET_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef STATIONNET_BUILD
#define STATIONNET_API VR_DLLEXPORT
#else
#define STATIONNET_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Longest data of one message (VNETB_dispara, VNETB_lemsg). */
#define VNETB_MAX_DADOS 32756
/* Bytes of the caller's own header in front of the data (not sent). */
#define VNETB_CABECALHO 14
/* VNETB_verif answers. */
#define VNETB_DESCONHECIDO 0
#define VNETB_EM_ANDAMENTO 1
#define VNETB_ENTREGUE 3
#define VNETB_FALHOU 4

/* The session layer's settings block (VTCP_aponta_config): little-endian,
 * packed, 26 bytes. */
#pragma pack(push, 1)
typedef struct VTCP_CONFIG {
  uint8_t sessoes;   /* session slots */
  uint8_t cadavez;   /* sessions driven per scheduler call (0: all) */
  uint8_t ctrlisten; /* listen groups */
  uint8_t reserva;
  uint16_t filarx[3];                  /* receive queue sizes */
  uint16_t filatx;                     /* transmit table entries */
  uint16_t t1, t2, t4, t3, t5, t6, t7; /* seconds; T4 before T3 */
} VTCP_CONFIG;
#pragma pack(pop)

/* ---- station messaging */

/* 0, or the session layer's installation code (118, 119, 103). */
STATIONNET_API int VR_CDECL VNETB_instala(void);
STATIONNET_API int VR_CDECL VNETB_desinstala(void);
/* Own station number (taken modulo 256). */
STATIONNET_API int VR_STDCALL VNETB_endereco(int estacao);
/* Starts (or resumes) listening; 0. */
STATIONNET_API int VR_CDECL VNETB_reset(void);
/* Stops listening and closes every station connection. */
STATIONNET_API int VR_CDECL VNETB_para(void);
/* Sends `tamanho` bytes that start at byte 14 of `mensagem` (0 to 32756) to
 * a station (taken modulo 256). The transmit id, or 0 when the message could
 * not be started: stopped service, unknown station, no free session slot, a
 * full transmit table (ids are held until released through VNETB_verif), or
 * a connection to that station still carrying the previous message (a
 * connection carries one message at a time). */
STATIONNET_API int VR_STDCALL VNETB_dispara(int estacao, const void* mensagem, int tamanho);
/* 0 unknown, 1 in progress, 3 delivered, 4 failed; a nonzero `libera`
 * releases the id. */
STATIONNET_API int VR_STDCALL VNETB_verif(int libera, int id);
/* 0 when a received message waits, -1 otherwise. */
STATIONNET_API int VR_CDECL VNETB_semaf(void);
/* Copies the data of the waiting message into `buffer` (which must hold
 * VNETB_MAX_DADOS bytes), stores the sender and removes the message; the
 * data length, 0 when none waits. */
STATIONNET_API int VR_STDCALL VNETB_lemsg(int ignorado, uint16_t* estacao, void* buffer);
STATIONNET_API int VR_STDCALL VNETB_notifica_falha(int estacao);
STATIONNET_API int VR_CDECL VNETB_real_escalador(void);
/* Zero-fills a 288-byte statistics record. */
STATIONNET_API int VR_STDCALL VNETB_estatistica(void* registro);
/* The 18-byte configuration block, kept for callers, not interpreted. */
STATIONNET_API int VR_STDCALL VNETB_leconf(void* destino);
STATIONNET_API int VR_STDCALL VNETB_muda_conf(const void* origem);
STATIONNET_API unsigned char* VR_CDECL VNETB_aponta_config(void);
/* The subnet: 5 characters and NUL. */
STATIONNET_API char* VR_CDECL VNETB_aponta_subrede(void);
/* A text cell for a dump file name (unused by the library). */
STATIONNET_API char* VR_CDECL VNETB_aponta_nome_arq_dump(void);
STATIONNET_API int VR_CDECL VNETB_carrega_cfg(void);
STATIONNET_API int VR_CDECL VTCPV_pega_port_inicial(void);
/* Writes the own address as dotted text (empty when none); the text. */
STATIONNET_API char* VR_STDCALL VTCPV_pega_meu_ip(char* texto);

/* ---- session layer */

/* 0; 118 or 119 when the TCP layer's address or control size is not above
 * 0; 103 when its tables cannot be made. */
STATIONNET_API int VR_CDECL VTCP_instala(void);
STATIONNET_API int VR_CDECL VTCP_desinstala(void);
STATIONNET_API int VR_CDECL VTCP_escalador(void);
/* Takes one setting ("KEY=value", or a "PV." setting); 1 when taken. */
STATIONNET_API int VR_STDCALL VTCP_tratou_argumento(const char* texto);
STATIONNET_API int VR_CDECL VTCP_reset(void);
STATIONNET_API VTCP_CONFIG* VR_CDECL VTCP_aponta_config(void);
STATIONNET_API const char* VR_CDECL VTCP_aponta_nome_cfg(void);
STATIONNET_API const char* VR_CDECL VTCP_aponta_nome2_cfg(void);

VR_EXTERN_C_END

#endif
