// The broker client's forwarders: amqplink bound by name through one
// function-slot registry, kept from the first call to MSGQUEUE_termina.
#include <cstdint>

#include "vorn/libslots.h"
#include "vorn/msgqueue.h"
#include "vorn/plat/boundary.hpp"

namespace {

using vorn::plat::guarded;

// Passes broker calls to functions fetched by name from amqplink.dll. A forwarding call picks its
// Slot; forward() has bind() start the registry if needed, register the name and fetch the
// address, then calls it and turns the outcome into 0 or a code of that slot. The registry pointer
// and the tried flag are shared by these calls, and a failed start is remembered until
// MSGQUEUE_termina clears both. MSGQUEUE_recebe_msg also rewrites one outcome, reporting an empty
// queue as success.
constexpr const char* kAlias = "AMQPLINK";
constexpr const char* kFile = "amqplink.dll";

// The codes tell which stage failed: registering the name, fetching the address, or the function's
// own non-zero status. For kConecta these are 25315, 25316 and 25317.
struct Slot {
  int32_t number;
  const char* function;
  int register_code;
  int fetch_code;
  int status_code;  // 0: the status is not looked at
};

constexpr Slot kCria{0, "AMQPLINK_cria", 25310, 25311, 25312};
constexpr Slot kDestroi{1, "AMQPLINK_destroi", 25313, 25314, 0};
constexpr Slot kConecta{2, "AMQPLINK_conecta", 25315, 25316, 25317};
constexpr Slot kDesconecta{3, "AMQPLINK_desconecta", 25318, 25319, 25320};
constexpr Slot kEnvia{4, "AMQPLINK_envia_msg", 25321, 25322, 25323};
constexpr Slot kCriaFila{5, "AMQPLINK_cria_fila_msg", 25324, 25325, 25326};
constexpr Slot kFree{6, "AMQPLINK_free", 25327, 25328, 0};
constexpr Slot kRecebe{7, "AMQPLINK_recebe_msg", 25329, 25330, 25331};
constexpr Slot kDesvincula{8, "AMQPLINK_desvincula_fila", 25332, 25333, 25334};
constexpr Slot kUltimo{9, "AMQPLINK_ultimo_status", 25335, 25336, 0};

// One thread's state (the registry's own rule); trivially destructible.
LIBSLOTS* g_registry = nullptr;
// True with a null g_registry means the one attempt failed.
bool g_tried = false;

// The first failure returns its exact cause; later calls return MSGQUEUE_INICIO_FALHOU without
// trying to load again.
int initialise() {
  if (g_tried) return g_registry ? MSGQUEUE_OK : MSGQUEUE_INICIO_FALHOU;
  g_tried = true;
  LIBSLOTS* reg = LIBSLOTS_cria(1, 10);
  if (!reg) return MSGQUEUE_ERRO_REGISTRO;
  if (LIBSLOTS_registra_biblioteca(reg, kAlias, kFile) != 0) {
    // reg has not reached g_registry yet, so MSGQUEUE_termina could not release it.
    LIBSLOTS_destroi(reg);
    return MSGQUEUE_ERRO_BIBLIOTECA;
  }
  g_registry = reg;
  return MSGQUEUE_OK;
}

// Initialises, names the slot and fetches its function: 0 with *fn set, or
// the code to answer.
int bind(const Slot& s, void** fn) {
  if (int rc = initialise(); rc != MSGQUEUE_OK) return rc;
  if (LIBSLOTS_registra_funcao(g_registry, s.number, s.function) != 0) return s.register_code;
  // A null address counts as a failed fetch even when the result is 0, because forward() calls fn
  // without a further check.
  if (LIBSLOTS_pega_funcao(g_registry, s.number, kAlias, fn) != 0 || !*fn) return s.fetch_code;
  return MSGQUEUE_OK;
}

// Binds and calls the slot's function (int f(intptr_t...)) with the
// arguments as given; the status goes to *status when given.
template <class... A>
int forward(const Slot& s, int32_t* status, A... args) {
  void* fn = nullptr;
  // Nothing was called on this path, so *status keeps the caller's value.
  if (int rc = bind(s, &fn); rc != MSGQUEUE_OK) return rc;
  using Fn = int (*)(A...);
  // The signature is built from the deduced argument types, so wrappers must pass intptr_t values;
  // an int32_t argument would change the function type called.
  const int st = reinterpret_cast<Fn>(fn)(args...);
  if (status) *status = st;
  if (s.status_code == 0) return MSGQUEUE_OK;
  return st != 0 ? s.status_code : MSGQUEUE_OK;
}

// Slots that ignore the status have no code for it, so the fetch code stands in: 25331 for
// kRecebe, but 25328 for kFree.
int fallback(const Slot& s) { return s.status_code ? s.status_code : s.fetch_code; }

}  // namespace

extern "C" {

MSGQUEUE_API int VR_STDCALL MSGQUEUE_inicializa(void) {
  return guarded(MSGQUEUE_ERRO_REGISTRO, [] { return initialise(); });
}

MSGQUEUE_API void VR_STDCALL MSGQUEUE_termina(void) {
  vorn::plat::guarded_void([] {
    // Both globals are reset before the registry is destroyed, so the next forwarded call starts a
    // new one.
    LIBSLOTS* reg = g_registry;
    g_registry = nullptr;
    g_tried = false;
    LIBSLOTS_destroi(reg);
  });
}

MSGQUEUE_API int VR_STDCALL MSGQUEUE_cria(int32_t* status, intptr_t a) {
  return guarded(fallback(kCria), [&] { return forward(kCria, status, a); });
}

MSGQUEUE_API int VR_STDCALL MSGQUEUE_destroi(intptr_t a) {
  return guarded(fallback(kDestroi), [&] { return forward(kDestroi, nullptr, a); });
}

MSGQUEUE_API int VR_STDCALL MSGQUEUE_conecta(int32_t* status, intptr_t a, intptr_t b, intptr_t c,
                                             intptr_t d, intptr_t e, intptr_t f) {
  return guarded(fallback(kConecta), [&] { return forward(kConecta, status, a, b, c, d, e, f); });
}

MSGQUEUE_API int VR_STDCALL MSGQUEUE_x_conecta(int32_t* status, int32_t* ultimo, intptr_t a,
                                               intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                                               intptr_t f) {
  const int rc = MSGQUEUE_conecta(status, a, b, c, d, e, f);
  // Asked even after a failed connection, and its own result is dropped so that rc remains the
  // connection's.
  if (ultimo) MSGQUEUE_ultimo_status(ultimo, a);
  return rc;
}

MSGQUEUE_API int VR_STDCALL MSGQUEUE_desconecta(int32_t* status, intptr_t a) {
  return guarded(fallback(kDesconecta), [&] { return forward(kDesconecta, status, a); });
}

MSGQUEUE_API int VR_STDCALL MSGQUEUE_envia_msg(int32_t* status, intptr_t a, intptr_t b, intptr_t c,
                                               intptr_t d) {
  return guarded(fallback(kEnvia), [&] { return forward(kEnvia, status, a, b, c, d); });
}

MSGQUEUE_API int VR_STDCALL MSGQUEUE_cria_fila_msg(int32_t* status, intptr_t a, intptr_t b,
                                                   intptr_t c) {
  return guarded(fallback(kCriaFila), [&] { return forward(kCriaFila, status, a, b, c); });
}

MSGQUEUE_API int VR_STDCALL MSGQUEUE_libera(intptr_t a) {
  return guarded(fallback(kFree), [&] { return forward(kFree, nullptr, a); });
}

MSGQUEUE_API int VR_STDCALL MSGQUEUE_recebe_msg(int32_t* status, intptr_t a, intptr_t b, intptr_t c,
                                                intptr_t* mensagem) {
  return guarded(fallback(kRecebe), [&] {
    // A local status lets the empty queue be recognised even when the caller passes a null status.
    int32_t st = 0;
    const int rc = forward(kRecebe, &st, a, b, c, reinterpret_cast<intptr_t>(mensagem));
    // These two results mean the function ran; a failure to bind leaves *status alone.
    if (rc == kRecebe.status_code || rc == MSGQUEUE_OK) {
      if (status) *status = st;
    }
    // An empty queue arrives as 25331 with MSGQUEUE_SEM_MENSAGEM and leaves as 0 with a zero
    // message word, so callers must look at the word or the status.
    if (rc == kRecebe.status_code && st == MSGQUEUE_SEM_MENSAGEM) {
      if (mensagem) *mensagem = 0;
      return MSGQUEUE_OK;
    }
    return rc;
  });
}

MSGQUEUE_API int VR_STDCALL MSGQUEUE_desvincula_fila(int32_t* status, intptr_t a, intptr_t b,
                                                     intptr_t c) {
  return guarded(fallback(kDesvincula), [&] { return forward(kDesvincula, status, a, b, c); });
}

MSGQUEUE_API int VR_STDCALL MSGQUEUE_ultimo_status(int32_t* valor, intptr_t a) {
  return guarded(fallback(kUltimo), [&] { return forward(kUltimo, valor, a); });
}

}  // extern "C"
