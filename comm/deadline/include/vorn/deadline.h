/* deadline: the deadline and prefix routines of the TCP libraries. An
 * internal static library with hidden symbols, linked into the libraries
 * that need them and exported by none. Deadlines are whole seconds on the
 * platform layer's process-wide deadline clock. */
#ifndef VORN_DEADLINE_H
#define VORN_DEADLINE_H

#include <stdint.h>

#include "vorn/tcpframe.h"

#if defined(__GNUC__)
#define DEADLINE_INTERNAL __attribute__((visibility("hidden")))
#else
#define DEADLINE_INTERNAL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The framed-connection record's deadline becomes now + seconds; a null
 * record is ignored. */
DEADLINE_INTERNAL void arma_prazo_conexao(TCPFRAME_CONEXAO* registro, int32_t segundos);
/* 1 when now has reached the record's deadline, else 0 (0 for null). */
DEADLINE_INTERNAL int prazo_conexao_estourou(const TCPFRAME_CONEXAO* registro);

/* A session record: two int32_t words, the second the deadline (the first
 * is left alone). */
DEADLINE_INTERNAL void arma_prazo_sessao(int32_t* registro, int32_t segundos);
DEADLINE_INTERNAL int prazo_sessao_estourou(const int32_t* registro);

/* When the argument starts with the keyword (given in upper case; ASCII
 * letters compared without regard to case, other bytes as they are), the
 * address in the argument right after it; else null. Nulls give null. */
DEADLINE_INTERNAL char* pega_apos_prefixo(const char* argumento, const char* palavra);

#ifdef __cplusplus
}
#endif

#endif
