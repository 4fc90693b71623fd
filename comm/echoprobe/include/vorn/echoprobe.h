/* echoprobe: is a host and port reachable and, unless told otherwise, does
 * the program listening there answer the six-byte probe of the system's
 * echo services? One call connects, exchanges the probe, checks the answer
 * and disconnects, calling the idle hook once per round while it waits.
 *
 * The probe: the marker bytes 0x56 0x4E 0x45 0x50, a challenge byte (the
 * low byte of the current moment) and the trailer 0x7E. The answer repeats
 * the marker and the trailer, with the challenge XORed with 0xA5. */
#ifndef VORN_ECHOPROBE_H
#define VORN_ECHOPROBE_H

#include "vorn/abi.h"

#ifdef ECHOPROBE_BUILD
#define ECHOPROBE_API VR_DLLEXPORT
#else
#define ECHOPROBE_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

typedef void(VR_CDECL* ECHOPROBE_ESCALADOR)(void);

#define ECHOPROBE_PORTA_PADRAO 29999
#define ECHOPROBE_MARCA0 0x56
#define ECHOPROBE_MARCA1 0x4E
#define ECHOPROBE_MARCA2 0x45
#define ECHOPROBE_MARCA3 0x50
#define ECHOPROBE_MASCARA 0xA5
#define ECHOPROBE_FINAL 0x7E

/* Flag bit 0: connect only, no probe. Port 139 is always connect-only. */
#define ECHOPROBE_SO_CONECTA 0x01

/* Result codes. */
#define ECHOPROBE_OK 0
#define ECHOPROBE_ENDERECO_INVALIDO 1
#define ECHOPROBE_SEM_MEMORIA 2
#define ECHOPROBE_NAO_INICIOU 3
#define ECHOPROBE_FALHOU 4
#define ECHOPROBE_PRAZO_CONEXAO 5
#define ECHOPROBE_OUTRO 6
#define ECHOPROBE_RESPOSTA_ERRADA 7
#define ECHOPROBE_TAMANHO_ZERO 8
#define ECHOPROBE_CTRL_NAO_INICIOU 9
#define ECHOPROBE_PRAZO_ENVIO 11
#define ECHOPROBE_ERRO_ENVIO 12
#define ECHOPROBE_ERRO_RECEPCAO 13
#define ECHOPROBE_PRAZO_RECEPCAO 14

ECHOPROBE_API int VR_STDCALL ECHOPROBE_flag_testa(const char* endereco, int porta,
                                                  ECHOPROBE_ESCALADOR escalador, int flags);
ECHOPROBE_API int VR_STDCALL ECHOPROBE_testa(const char* endereco, int porta,
                                             ECHOPROBE_ESCALADOR escalador);

VR_EXTERN_C_END

#endif
