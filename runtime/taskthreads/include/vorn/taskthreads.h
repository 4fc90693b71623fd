/* taskthreads: mutexes and mutex + condition pairs in caller memory, and
   thread objects that run a caller function, can be cancelled, joined or
   detached, and reject stale pointers. */
#ifndef VORN_TASKTHREADS_H
#define VORN_TASKTHREADS_H

#include <pthread.h>
#include <stdint.h>

#include "vorn/abi.h"

#ifdef TASKTHREADS_BUILD
#define TASKTHREADS_API VR_DLLEXPORT
#else
#define TASKTHREADS_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* The native mutex itself. A zeroed record is a valid default mutex. */
typedef pthread_mutex_t VMUTEX;

/* A mutex and a condition, in this order. A zeroed record is valid. */
typedef struct VCONDIC {
  VMUTEX mutex;
  pthread_cond_t cond;
} VCONDIC;

#define VMUTEX_TAMANHO 40
#define VCONDIC_TAMANHO 88

/* Thread objects belong to the library. */
typedef struct TASKTHREADS TASKTHREADS;

/* The thread function; its result is ignored. */
typedef int(VR_STDCALL* TASKTHREADS_funcao)(TASKTHREADS* obj, intptr_t arg1, intptr_t arg2);

/* Predicate of VCONDIC_req_espera_cond_tempo, called with the mutex held. */
typedef int(VR_STDCALL* VCONDIC_predicado)(void);

/* Validity stamps: the opening marker is also what TASKTHREADS_carimba writes. */
#define TASKTHREADS_CARIMBO_ABRE 0x54534B4FU
#define TASKTHREADS_CARIMBO_FECHA 0x4F4B5354U

/* State bits of a thread object. */
#define TASKTHREADS_INICIADO 0x01u
#define TASKTHREADS_TERMINADO 0x02u
#define TASKTHREADS_DESTACADO 0x04u
#define TASKTHREADS_RODANDO 0x08u

/* Flag of TASKTHREADS_dispara: the thread is detached. */
#define TASKTHREADS_FLAG_DESTACADO 0x01

/* Results of the TASKTHREADS_ calls. */
#define TASKTHREADS_OK 0
#define TASKTHREADS_SEM_RECURSOS 1
#define TASKTHREADS_FALHA 2
#define TASKTHREADS_INVALIDO 3

/* Mutexes: each answers the POSIX call's result (0 or an error number). */
TASKTHREADS_API int VR_STDCALL VMUTEX_inicializa(VMUTEX* m);
TASKTHREADS_API int VR_STDCALL VMUTEX_destroi(VMUTEX* m);
TASKTHREADS_API int VR_STDCALL VMUTEX_requisita(VMUTEX* m);
TASKTHREADS_API int VR_STDCALL VMUTEX_libera(VMUTEX* m);
TASKTHREADS_API pthread_mutex_t* VR_STDCALL VMUTEX_ptr_mutex(VMUTEX* m);

/* Mutex + condition pairs. Every wait returns with the mutex held. */
TASKTHREADS_API int VR_STDCALL VCONDIC_inicializa(VCONDIC* c);
TASKTHREADS_API int VR_STDCALL VCONDIC_destroi(VCONDIC* c);
TASKTHREADS_API int VR_STDCALL VCONDIC_requisita(VCONDIC* c);
TASKTHREADS_API int VR_STDCALL VCONDIC_libera(VCONDIC* c);
TASKTHREADS_API VMUTEX* VR_STDCALL VCONDIC_ptr_zmutex(VCONDIC* c);
TASKTHREADS_API pthread_mutex_t* VR_STDCALL VCONDIC_ptr_mutex(VCONDIC* c);
TASKTHREADS_API pthread_cond_t* VR_STDCALL VCONDIC_ptr_cond(VCONDIC* c);
TASKTHREADS_API int VR_STDCALL VCONDIC_req_espera(VCONDIC* c);
TASKTHREADS_API int VR_STDCALL VCONDIC_req_espera_cond(VCONDIC* c, int* flag);
/* 0 woken, 1 time-out, 2 other error. */
TASKTHREADS_API int VR_STDCALL VCONDIC_req_espera_tempo(VCONDIC* c, int32_t milissegundos);
/* 0 as soon as the predicate answers non-zero, 1 on time-out. */
TASKTHREADS_API int VR_STDCALL VCONDIC_req_espera_cond_tempo(VCONDIC* c, int32_t milissegundos,
                                                             VCONDIC_predicado pred);
TASKTHREADS_API int VR_STDCALL VCONDIC_sinaliza_e_libera(VCONDIC* c);
TASKTHREADS_API int VR_STDCALL VCONDIC_if_sinaliza_e_libera(VCONDIC* c, int flag);

/* Thread objects. */
TASKTHREADS_API TASKTHREADS* VR_STDCALL TASKTHREADS_cria(void);
TASKTHREADS_API int VR_STDCALL TASKTHREADS_dispara(TASKTHREADS* obj, TASKTHREADS_funcao fn,
                                                   intptr_t arg1, intptr_t arg2, int flags);
TASKTHREADS_API void VR_STDCALL TASKTHREADS_escalador(TASKTHREADS* obj);
TASKTHREADS_API int VR_STDCALL TASKTHREADS_manda_terminar(TASKTHREADS* obj);
TASKTHREADS_API int VR_STDCALL TASKTHREADS_espera_terminar(TASKTHREADS* obj);
TASKTHREADS_API int VR_STDCALL TASKTHREADS_destaca(TASKTHREADS* obj);
TASKTHREADS_API int VR_STDCALL TASKTHREADS_destroi(TASKTHREADS* obj);
/* The kernel thread id of the object's last started thread; 0 when none. */
TASKTHREADS_API int VR_STDCALL TASKTHREADS_ident(TASKTHREADS* obj);

/* The validity stamp for other records. */
TASKTHREADS_API uint32_t VR_STDCALL TASKTHREADS_carimba(uint32_t* endereco);
TASKTHREADS_API void VR_STDCALL TASKTHREADS_tira_carimbo(uint32_t* endereco);
TASKTHREADS_API int VR_STDCALL TASKTHREADS_consistente(const uint32_t* endereco);

VR_EXTERN_C_END

#endif
