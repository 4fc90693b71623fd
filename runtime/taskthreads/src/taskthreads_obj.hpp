// The thread object. The documented fields come first, in their order; the
// two after the closing stamp are this build's own bookkeeping.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "vorn/taskthreads.h"

struct TASKTHREADS {
  uint32_t carimbo_abre;
  pthread_t thread;
  uint32_t estado;  // TASKTHREADS_INICIADO ... TASKTHREADS_RODANDO
  TASKTHREADS_funcao funcao;
  intptr_t arg1;
  intptr_t arg2;
  uint32_t marca;  // set by TASKTHREADS_escalador, cleared by the clean-up
  VMUTEX lock;     // guards the state word
  uint32_t carimbo_fecha;

  std::atomic<int> tid;  // kernel id of the last started thread
  bool por_juntar;       // a joinable handle that nobody joined or detached yet
};
