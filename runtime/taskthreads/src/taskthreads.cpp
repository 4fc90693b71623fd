// Mutexes, mutex + condition pairs and thread objects over POSIX threads.
//
// Thread objects are found through a process-wide set of live objects before
// their stamps are read, so a stale pointer (an object destroyed, or a
// detached one that freed itself) is rejected without touching its memory.
// Lock order: the set's mutex, then an object's lock; nothing holding an
// object's lock takes the set's mutex.
//
// Timed waits measure their deadline on the monotonic clock: the system sets
// the computer's clock itself, and a step of the time of day must neither
// stretch nor cut a time-out.
#include "vorn/taskthreads.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <new>
#include <unordered_set>

#include "taskthreads_obj.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

static_assert(sizeof(VMUTEX) == VMUTEX_TAMANHO);
static_assert(sizeof(VCONDIC) == VCONDIC_TAMANHO);
static_assert(offsetof(VCONDIC, mutex) == 0);

namespace {

constexpr uint32_t kAbre = TASKTHREADS_CARIMBO_ABRE;
constexpr uint32_t kFecha = TASKTHREADS_CARIMBO_FECHA;
constexpr uint32_t kIniciado = TASKTHREADS_INICIADO;
constexpr uint32_t kTerminado = TASKTHREADS_TERMINADO;
constexpr uint32_t kDestacado = TASKTHREADS_DESTACADO;
constexpr uint32_t kRodando = TASKTHREADS_RODANDO;

struct Vivos {
  std::mutex m;
  std::unordered_set<const TASKTHREADS*> objetos;
};

// Deliberately leaked: detached threads may still end while the process exits.
Vivos& vivos() {
  static Vivos* v = new Vivos;
  return *v;
}

bool carimbado(const TASKTHREADS* o) {
  return o->carimbo_abre == kAbre && o->carimbo_fecha == kFecha;
}

// A live, valid object with its lock taken, or null.
TASKTHREADS* trava_valido(TASKTHREADS* obj) {
  if (!obj) return nullptr;
  Vivos& v = vivos();
  std::lock_guard<std::mutex> lk(v.m);
  if (!v.objetos.count(obj) || !carimbado(obj)) return nullptr;
  pthread_mutex_lock(&obj->lock);
  return obj;
}

void destrava(TASKTHREADS* o) { pthread_mutex_unlock(&o->lock); }

// Called with the set's mutex and the object's lock held; releases the lock.
void libera_objeto(TASKTHREADS* o) {
  o->carimbo_abre = 0;
  o->carimbo_fecha = 0;
  vivos().objetos.erase(o);
  pthread_mutex_unlock(&o->lock);
  pthread_mutex_destroy(&o->lock);
  o->~TASKTHREADS();
  vorn::plat::mem::release(o);
}

// The clean-up of a thread: on return of its function and on cancellation.
void limpeza(TASKTHREADS* o) noexcept {
  Vivos& v = vivos();
  std::lock_guard<std::mutex> lk(v.m);
  pthread_mutex_lock(&o->lock);
  o->marca = 0;
  o->estado = (o->estado & ~(kIniciado | kRodando)) | kTerminado;
  if (o->estado & kDestacado) libera_objeto(o);
  else destrava(o);
}

struct Limpeza {
  TASKTHREADS* o;
  ~Limpeza() { limpeza(o); }
};

// Not noexcept: cancellation unwinds through here, running Limpeza.
extern "C" void* inicio_thread(void* p) {
  auto* o = static_cast<TASKTHREADS*>(p);
  // TASKTHREADS_dispara waits for this before it releases the lock.
  o->tid.store(static_cast<int>(gettid()), std::memory_order_release);
  o->tid.notify_all();
  pthread_mutex_lock(&o->lock);
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
  Limpeza limpa{o};
  o->estado |= kRodando;
  const TASKTHREADS_funcao fn = o->funcao;
  const intptr_t a1 = o->arg1;
  const intptr_t a2 = o->arg2;
  pthread_mutex_unlock(&o->lock);
  fn(o, a1, a2);
  return nullptr;
}

// Reaps a joinable thread that already ran its clean-up: it is only exiting.
void recolhe_terminada(TASKTHREADS* o) {
  if (o->por_juntar && !(o->estado & kIniciado)) {
    pthread_join(o->thread, nullptr);
    o->por_juntar = false;
  }
}

timespec prazo(int32_t ms) {
  if (ms < 0) ms = 0;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000L;
  if (ts.tv_nsec >= 1'000'000'000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1'000'000'000L;
  }
  return ts;
}

bool passou(const timespec& dl) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec > dl.tv_sec || (ts.tv_sec == dl.tv_sec && ts.tv_nsec >= dl.tv_nsec);
}

}  // namespace

extern "C" {

// ---- mutexes

TASKTHREADS_API int VR_STDCALL VMUTEX_inicializa(VMUTEX* m) {
  return m ? pthread_mutex_init(m, nullptr) : EINVAL;
}

TASKTHREADS_API int VR_STDCALL VMUTEX_destroi(VMUTEX* m) {
  return m ? pthread_mutex_destroy(m) : EINVAL;
}

TASKTHREADS_API int VR_STDCALL VMUTEX_requisita(VMUTEX* m) {
  return m ? pthread_mutex_lock(m) : EINVAL;
}

TASKTHREADS_API int VR_STDCALL VMUTEX_libera(VMUTEX* m) {
  return m ? pthread_mutex_unlock(m) : EINVAL;
}

TASKTHREADS_API pthread_mutex_t* VR_STDCALL VMUTEX_ptr_mutex(VMUTEX* m) { return m; }

// ---- mutex + condition pairs

TASKTHREADS_API int VR_STDCALL VCONDIC_inicializa(VCONDIC* c) {
  if (!c) return EINVAL;
  pthread_mutex_init(&c->mutex, nullptr);
  return pthread_cond_init(&c->cond, nullptr);
}

TASKTHREADS_API int VR_STDCALL VCONDIC_destroi(VCONDIC* c) {
  if (!c) return EINVAL;
  pthread_mutex_destroy(&c->mutex);
  return pthread_cond_destroy(&c->cond);
}

TASKTHREADS_API int VR_STDCALL VCONDIC_requisita(VCONDIC* c) {
  return c ? pthread_mutex_lock(&c->mutex) : EINVAL;
}

TASKTHREADS_API int VR_STDCALL VCONDIC_libera(VCONDIC* c) {
  return c ? pthread_mutex_unlock(&c->mutex) : EINVAL;
}

TASKTHREADS_API VMUTEX* VR_STDCALL VCONDIC_ptr_zmutex(VCONDIC* c) {
  return c ? &c->mutex : nullptr;
}

TASKTHREADS_API pthread_mutex_t* VR_STDCALL VCONDIC_ptr_mutex(VCONDIC* c) {
  return c ? &c->mutex : nullptr;
}

TASKTHREADS_API pthread_cond_t* VR_STDCALL VCONDIC_ptr_cond(VCONDIC* c) {
  return c ? &c->cond : nullptr;
}

TASKTHREADS_API int VR_STDCALL VCONDIC_req_espera(VCONDIC* c) {
  if (!c) return EINVAL;
  const int r = pthread_mutex_lock(&c->mutex);
  if (r) return r;
  return pthread_cond_wait(&c->cond, &c->mutex);
}

TASKTHREADS_API int VR_STDCALL VCONDIC_req_espera_cond(VCONDIC* c, int* flag) {
  if (!c) return EINVAL;
  int r = pthread_mutex_lock(&c->mutex);
  if (r) return r;
  if (!flag) return EINVAL;
  while (*flag == 0) {
    r = pthread_cond_wait(&c->cond, &c->mutex);
    if (r) return r;
  }
  return 0;
}

TASKTHREADS_API int VR_STDCALL VCONDIC_req_espera_tempo(VCONDIC* c, int32_t milissegundos) {
  if (!c || pthread_mutex_lock(&c->mutex) != 0) return 2;
  const timespec dl = prazo(milissegundos);
  const int r = pthread_cond_clockwait(&c->cond, &c->mutex, CLOCK_MONOTONIC, &dl);
  return r == 0 ? 0 : (r == ETIMEDOUT ? 1 : 2);
}

TASKTHREADS_API int VR_STDCALL VCONDIC_req_espera_cond_tempo(VCONDIC* c, int32_t milissegundos,
                                                             VCONDIC_predicado pred) {
  if (!c || pthread_mutex_lock(&c->mutex) != 0) return 1;
  const timespec dl = prazo(milissegundos);
  for (;;) {
    if (pred && pred()) return 0;
    const int r = pthread_cond_clockwait(&c->cond, &c->mutex, CLOCK_MONOTONIC, &dl);
    // Other errors repeat the loop, but never past the deadline.
    if (r == ETIMEDOUT || (r != 0 && passou(dl))) return 1;
  }
}

TASKTHREADS_API int VR_STDCALL VCONDIC_sinaliza_e_libera(VCONDIC* c) {
  if (!c) return EINVAL;
  const int r = pthread_cond_broadcast(&c->cond);
  const int u = pthread_mutex_unlock(&c->mutex);
  return r ? r : u;
}

TASKTHREADS_API int VR_STDCALL VCONDIC_if_sinaliza_e_libera(VCONDIC* c, int flag) {
  if (!c) return EINVAL;
  const int r = flag ? pthread_cond_broadcast(&c->cond) : 0;
  const int u = pthread_mutex_unlock(&c->mutex);
  return r ? r : u;
}

// ---- thread objects

TASKTHREADS_API TASKTHREADS* VR_STDCALL TASKTHREADS_cria(void) {
  void* mem = vorn::plat::mem::alloc(sizeof(TASKTHREADS));
  if (!mem) return nullptr;
  auto* o = new (mem) TASKTHREADS{};
  pthread_mutex_init(&o->lock, nullptr);
  o->carimbo_abre = kAbre;
  o->carimbo_fecha = kFecha;
  const bool listed = vorn::plat::guarded_void([&] {
    Vivos& v = vivos();
    std::lock_guard<std::mutex> lk(v.m);
    v.objetos.insert(o);
  });
  if (!listed) {
    pthread_mutex_destroy(&o->lock);
    o->~TASKTHREADS();
    vorn::plat::mem::release(o);
    return nullptr;
  }
  return o;
}

TASKTHREADS_API int VR_STDCALL TASKTHREADS_dispara(TASKTHREADS* obj, TASKTHREADS_funcao fn,
                                                   intptr_t arg1, intptr_t arg2, int flags) {
  TASKTHREADS* o = trava_valido(obj);
  if (!o) return TASKTHREADS_INVALIDO;
  if (o->estado & (kIniciado | kRodando)) {
    destrava(o);
    return TASKTHREADS_OK;
  }
  if (!fn) {
    destrava(o);
    return TASKTHREADS_FALHA;
  }
  recolhe_terminada(o);
  const bool destacado = (flags & TASKTHREADS_FLAG_DESTACADO) != 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (destacado) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  o->funcao = fn;
  o->arg1 = arg1;
  o->arg2 = arg2;
  o->tid.store(0, std::memory_order_relaxed);
  // The lock stays taken until the state says started: the new thread's
  // first step waits for it, so even a thread that ends at once (and a
  // detached one that frees its object) cannot overtake its own start.
  const int r = pthread_create(&o->thread, &attr, inicio_thread, o);
  pthread_attr_destroy(&attr);
  if (r != 0) {
    destrava(o);
    return r == EAGAIN ? TASKTHREADS_SEM_RECURSOS : TASKTHREADS_FALHA;
  }
  o->estado = (o->estado & ~(kTerminado | kDestacado)) | kIniciado | (destacado ? kDestacado : 0);
  o->por_juntar = !destacado;
  o->tid.wait(0, std::memory_order_acquire);
  destrava(o);
  return TASKTHREADS_OK;
}

TASKTHREADS_API void VR_STDCALL TASKTHREADS_escalador(TASKTHREADS* obj) {
  pthread_testcancel();
  TASKTHREADS* o = trava_valido(obj);
  if (!o) return;
  o->marca |= 0xFFu;
  destrava(o);
}

TASKTHREADS_API int VR_STDCALL TASKTHREADS_manda_terminar(TASKTHREADS* obj) {
  TASKTHREADS* o = trava_valido(obj);
  if (!o) return TASKTHREADS_INVALIDO;
  int r = TASKTHREADS_OK;
  // Asked under the lock: the thread cannot pass its clean-up meanwhile, so
  // its handle is still valid even when it is detached.
  if (o->estado & kIniciado)
    r = pthread_cancel(o->thread) == 0 ? TASKTHREADS_OK : TASKTHREADS_FALHA;
  destrava(o);
  return r;
}

TASKTHREADS_API int VR_STDCALL TASKTHREADS_espera_terminar(TASKTHREADS* obj) {
  TASKTHREADS* o = trava_valido(obj);
  if (!o) return TASKTHREADS_INVALIDO;
  if (!(o->estado & kIniciado)) {
    recolhe_terminada(o);
    destrava(o);
    return TASKTHREADS_OK;
  }
  if ((o->estado & kDestacado) || !o->por_juntar || pthread_equal(o->thread, pthread_self())) {
    destrava(o);
    return TASKTHREADS_FALHA;
  }
  o->por_juntar = false;
  const pthread_t t = o->thread;
  destrava(o);
  return pthread_join(t, nullptr) == 0 ? TASKTHREADS_OK : TASKTHREADS_FALHA;
}

TASKTHREADS_API int VR_STDCALL TASKTHREADS_destaca(TASKTHREADS* obj) {
  TASKTHREADS* o = trava_valido(obj);
  if (!o) return TASKTHREADS_INVALIDO;
  int r = TASKTHREADS_OK;
  if (o->estado & kIniciado) {
    if (!(o->estado & kDestacado)) {
      if (!o->por_juntar || pthread_detach(o->thread) != 0) {
        r = TASKTHREADS_FALHA;
      } else {
        o->por_juntar = false;
        o->estado |= kDestacado;
      }
    }
  } else if (o->por_juntar) {
    // The thread already ended: the object stays as it is, only the
    // finished thread's resources are given back.
    pthread_detach(o->thread);
    o->por_juntar = false;
  }
  destrava(o);
  return r;
}

TASKTHREADS_API int VR_STDCALL TASKTHREADS_destroi(TASKTHREADS* obj) {
  if (!obj) return 0;
  Vivos& v = vivos();
  std::lock_guard<std::mutex> lk(v.m);
  if (!v.objetos.count(obj) || !carimbado(obj)) return 0;
  TASKTHREADS* o = obj;
  pthread_mutex_lock(&o->lock);
  if (o->estado & kIniciado) {
    // Its thread still runs: the object turns detached and frees itself
    // when the thread ends, instead of being freed under the thread.
    if (o->por_juntar && pthread_detach(o->thread) == 0) o->por_juntar = false;
    o->estado |= kDestacado;
    o->carimbo_abre = 0;
    o->carimbo_fecha = 0;
    v.objetos.erase(o);
    destrava(o);
    return 0;
  }
  if (o->por_juntar) pthread_detach(o->thread);
  libera_objeto(o);
  return 0;
}

TASKTHREADS_API int VR_STDCALL TASKTHREADS_ident(TASKTHREADS* obj) {
  TASKTHREADS* o = trava_valido(obj);
  if (!o) return 0;
  const int t = o->tid.load(std::memory_order_acquire);
  destrava(o);
  return t;
}

TASKTHREADS_API uint32_t VR_STDCALL TASKTHREADS_carimba(uint32_t* endereco) {
  if (endereco) *endereco = kAbre;
  return kAbre;
}

TASKTHREADS_API void VR_STDCALL TASKTHREADS_tira_carimbo(uint32_t* endereco) {
  if (endereco) *endereco = 0;
}

TASKTHREADS_API int VR_STDCALL TASKTHREADS_consistente(const uint32_t* endereco) {
  return endereco && *endereco == kAbre ? 1 : 0;
}

}  // extern "C"
