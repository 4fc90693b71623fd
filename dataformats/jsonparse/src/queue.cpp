// FILAJSON: a fixed ring of trees owned by the queue, under one mutex.
#include <new>

#include "node.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/taskthreads.h"

using vorn::plat::guarded;
using vorn::plat::guarded_void;
namespace mem = vorn::plat::mem;
namespace jp = vorn::jsonparse;

// Holds JSON trees first in, first out, in a ring of pointers that never grows. Adding stores a
// deep copy at head, so the caller keeps its own tree; taking hands over the pointer at tail,
// which the caller then owns, while peeking returns a fresh copy. Both indexes wrap at capacity,
// so count alone tells empty from full. The calls share this state under the mutex, and
// destruction must come after the last of them.
struct FILAJSON {
  int32_t head;  // next free slot
  int32_t tail;  // oldest entry
  int32_t count;
  int32_t capacity;   // 0: always full
  int32_t allocated;  // the slot array came from the heap
  VJSON* inline_slots[2];
  VJSON** slots;
  VMUTEX mutex;
};

namespace {

class Lock {
 public:
  explicit Lock(FILAJSON* q) : q_(q) { VMUTEX_requisita(&q_->mutex); }
  ~Lock() { VMUTEX_libera(&q_->mutex); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  FILAJSON* q_;
};

}  // namespace

JSONPARSE_API FILAJSON* VR_STDCALL FILAJSON_cria(int32_t capacidade) {
  return guarded<FILAJSON*>(nullptr, [&]() -> FILAJSON* {
    auto* q = static_cast<FILAJSON*>(mem::alloc(sizeof(FILAJSON)));
    if (!q) return nullptr;
    // Zeros make an empty queue of capacity 0. FILAJSON_poe refuses before it wraps head, so %
    // capacity never divides by zero.
    std::memset(static_cast<void*>(q), 0, sizeof *q);
    if (VMUTEX_inicializa(&q->mutex) != 0) {
      mem::release(q);
      return nullptr;
    }
    // A negative capacity is an always-full queue, as 0 is.
    if (capacidade > 0) {
      const std::size_t bytes = static_cast<std::size_t>(capacidade) * sizeof(VJSON*);
      q->slots = static_cast<VJSON**>(mem::alloc(bytes));
      if (q->slots) {
        std::memset(static_cast<void*>(q->slots), 0, bytes);
        q->allocated = 1;
        q->capacity = capacidade;
      } else {
        // Without memory for the array the queue still works with two places, even when 100 were
        // asked for.
        q->slots = q->inline_slots;
        q->capacity = 2;
      }
    }
    return q;
  });
}

JSONPARSE_API int VR_STDCALL FILAJSON_poe(FILAJSON* fila, const VJSON* arvore) {
  if (!fila) return FILAJSON_NULA;
  if (!arvore) return FILAJSON_OK;
  return guarded(FILAJSON_SEM_MEMORIA, [&] {
    Lock lock(fila);
    if (fila->count >= fila->capacity) return FILAJSON_CHEIA;
    VJSON* copy = jp::deep_copy(arvore);
    if (!copy) return FILAJSON_SEM_MEMORIA;
    fila->slots[fila->head] = copy;
    fila->head = (fila->head + 1) % fila->capacity;
    ++fila->count;
    return FILAJSON_OK;
  });
}

JSONPARSE_API VJSON* VR_STDCALL FILAJSON_proximo(FILAJSON* fila) {
  if (!fila) return nullptr;
  return guarded<VJSON*>(nullptr, [&]() -> VJSON* {
    Lock lock(fila);
    if (fila->count == 0) return nullptr;
    VJSON* tree = fila->slots[fila->tail];
    fila->slots[fila->tail] = nullptr;
    fila->tail = (fila->tail + 1) % fila->capacity;
    --fila->count;
    return tree;
  });
}

JSONPARSE_API VJSON* VR_STDCALL FILAJSON_copia_primeiro(FILAJSON* fila) {
  if (!fila) return nullptr;
  return guarded<VJSON*>(nullptr, [&]() -> VJSON* {
    Lock lock(fila);
    if (fila->count == 0) return nullptr;
    return jp::deep_copy(fila->slots[fila->tail]);
  });
}

JSONPARSE_API int VR_STDCALL FILAJSON_quantos(FILAJSON* fila) {
  if (!fila) return 0;
  Lock lock(fila);
  return fila->count;
}

JSONPARSE_API void VR_STDCALL FILAJSON_destroi(FILAJSON* fila) {
  if (!fila) return;
  guarded_void([&] {
    {
      Lock lock(fila);
      // Starts at the oldest entry: with capacity 3, tail 2 and count 2, it frees slots 2 and 0.
      for (int32_t i = 0, at = fila->tail; i < fila->count; ++i) {
        jp::destroy(fila->slots[at]);
        fila->slots[at] = nullptr;
        at = (at + 1) % fila->capacity;
      }
      fila->count = 0;
      // inline_slots lies inside the queue's own block, so only a heap array is released apart.
      if (fila->allocated) mem::release(fila->slots);
      fila->slots = nullptr;
    }
    // The inner block has ended, so the mutex is unlocked before it is destroyed, and the memory
    // holding it goes last.
    VMUTEX_destroi(&fila->mutex);
    mem::release(fila);
  });
}
