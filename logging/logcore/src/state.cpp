// The state hung on a log record. It is published with a compare-and-swap,
// so two threads making the first call at once agree on one state, and it
// is never destroyed: an uninstalled state goes to a free list, because
// another thread may still be waiting on its mutex.
#include <atomic>
#include <mutex>
#include <new>

#include "logcore_internal.hpp"
#include "vorn/plat/mem.hpp"

namespace logcore {
namespace {

std::mutex g_free_mutex;
State* g_free = nullptr;  // states whose record let them go

std::atomic_ref<void*> slot(LOGCORE_LOG* log) { return std::atomic_ref<void*>(log->estado); }

State* take() noexcept {
  {
    std::lock_guard<std::mutex> g(g_free_mutex);
    if (g_free) {
      State* s = g_free;
      g_free = s->next_free;
      s->next_free = nullptr;
      s->dropping = false;
      return s;
    }
  }
  void* p = vorn::plat::mem::alloc(sizeof(State));
  if (!p) return nullptr;
  State* s = new (p) State();
  VMUTEX_inicializa(&s->mutex);
  return s;
}

void give_back(State* s) noexcept {
  std::lock_guard<std::mutex> g(g_free_mutex);
  s->next_free = g_free;
  g_free = s;
}

}  // namespace

State* ensure_state(LOGCORE_LOG* log) noexcept {
  auto ref = slot(log);
  if (void* cur = ref.load(std::memory_order_acquire)) return static_cast<State*>(cur);
  State* mine = take();
  if (!mine) return nullptr;
  void* expected = nullptr;
  if (ref.compare_exchange_strong(expected, mine, std::memory_order_acq_rel,
                                  std::memory_order_acquire))
    return mine;
  give_back(mine);
  return static_cast<State*>(expected);
}

State* lock(LOGCORE_LOG* log) noexcept {
  for (;;) {
    State* s = ensure_state(log);
    if (!s) return nullptr;
    VMUTEX_requisita(&s->mutex);
    // An uninstall may have let this state go while we waited.
    if (slot(log).load(std::memory_order_acquire) == s) return s;
    VMUTEX_libera(&s->mutex);
  }
}

void unlock(State* st) noexcept { VMUTEX_libera(&st->mutex); }

void retire(LOGCORE_LOG* log, State* st) noexcept {
  slot(log).store(nullptr, std::memory_order_release);
  give_back(st);
}

}  // namespace logcore
