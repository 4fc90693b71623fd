/* selectpoll: select() over caller-memory socket sets. A triple of sets
 * (read, write, error) is cleared, filled, waited on, then asked which
 * sockets are pending, while the library counts the pending ones not yet
 * asked for. */
#ifndef VORN_SELECTPOLL_H
#define VORN_SELECTPOLL_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef SELECTPOLL_BUILD
#define SELECTPOLL_API VR_DLLEXPORT
#else
#define SELECTPOLL_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

#define SELECTPOLL_MAX_SOCKETS 64

/* One set: the highest socket included (-1 when empty), then the socket
 * set itself (a count and 64 entries; duplicates kept, a 65th ignored). */
typedef struct SELECTPOLL_UMCONJ {
  int32_t maior;
  uint32_t contagem;
  int32_t sockets[SELECTPOLL_MAX_SOCKETS];
} SELECTPOLL_UMCONJ;
#define SELECTPOLL_TAM_UMCONJ 264

/* The triple and the pending count. */
typedef struct SELECTPOLL_CONJ {
  SELECTPOLL_UMCONJ leitura;
  SELECTPOLL_UMCONJ escrita;
  SELECTPOLL_UMCONJ erro;
  int32_t pendentes;
} SELECTPOLL_CONJ;
#define SELECTPOLL_TAM_CONJ 796

/* Flags of SELECTPOLL_inclui and SELECTPOLL_pendente. */
#define SELECTPOLL_LEITURA 1
#define SELECTPOLL_ESCRITA 2
#define SELECTPOLL_ERRO 4

SELECTPOLL_API void VR_STDCALL SELECTPOLL_UMCONJ_zera(SELECTPOLL_UMCONJ* conj);
SELECTPOLL_API void VR_STDCALL SELECTPOLL_UMCONJ_inclui(SELECTPOLL_UMCONJ* conj, int socket);
SELECTPOLL_API int VR_STDCALL SELECTPOLL_UMCONJ_pendente(const SELECTPOLL_UMCONJ* conj, int socket);

SELECTPOLL_API void VR_STDCALL SELECTPOLL_zera(SELECTPOLL_CONJ* t);
SELECTPOLL_API void VR_STDCALL SELECTPOLL_inclui(SELECTPOLL_CONJ* t, int socket, int flags);
SELECTPOLL_API void VR_STDCALL SELECTPOLL_input_inclui(SELECTPOLL_CONJ* t, int socket);
SELECTPOLL_API void VR_STDCALL SELECTPOLL_output_inclui(SELECTPOLL_CONJ* t, int socket);
SELECTPOLL_API void VR_STDCALL SELECTPOLL_error_inclui(SELECTPOLL_CONJ* t, int socket);
/* Waits (seconds below 0: no limit); the number of ready (socket, set)
 * pairs, stored as the pending count; 0 when negative (the count keeps it). */
SELECTPOLL_API int VR_STDCALL SELECTPOLL_selecionou(SELECTPOLL_CONJ* t, int segundos,
                                                    int microssegundos);
SELECTPOLL_API int VR_STDCALL SELECTPOLL_pendente(SELECTPOLL_CONJ* t, int socket, int flags);
SELECTPOLL_API int VR_STDCALL SELECTPOLL_input_pendente(SELECTPOLL_CONJ* t, int socket);
SELECTPOLL_API int VR_STDCALL SELECTPOLL_output_pendente(SELECTPOLL_CONJ* t, int socket);
SELECTPOLL_API int VR_STDCALL SELECTPOLL_error_pendente(SELECTPOLL_CONJ* t, int socket);

VR_EXTERN_C_END

#endif
