/*
 * Arming stores the current second plus the given seconds in a record, and testing compares that
 * stored value with the same clock, so a record must be armed before it is tested. The keyword
 * match shares nothing with this.
 */
#include "vorn/deadline.h"

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/deadline.hpp"

namespace {

int32_t now_plus(int32_t seconds) {
  return static_cast<int32_t>(vorn::plat::time::deadline_now() + seconds);
}

// Reaching the second counts as expired, so arming with 0 seconds expires at once.
bool reached(int32_t deadline) { return vorn::plat::time::deadline_now() >= deadline; }

}  // namespace

extern "C" {

void arma_prazo_conexao(TCPFRAME_CONEXAO* registro, int32_t segundos) {
  if (registro) registro->prazo = now_plus(segundos);
}

int prazo_conexao_estourou(const TCPFRAME_CONEXAO* registro) {
  return registro && reached(registro->prazo) ? 1 : 0;
}

void arma_prazo_sessao(int32_t* registro, int32_t segundos) {
  if (registro) registro[1] = now_plus(segundos);
}

int prazo_sessao_estourou(const int32_t* registro) {
  return registro && reached(registro[1]) ? 1 : 0;
}

// Only ASCII letters fold; Latin-1 bytes must match exactly.
char* pega_apos_prefixo(const char* argumento, const char* palavra) {
  return const_cast<char*>(vorn::plat::after_prefix_nocase(argumento, palavra));
}

}  // extern "C"
