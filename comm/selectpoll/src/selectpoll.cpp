// select() sets over the platform layer's socket set, waited on with
// poll(): descriptors of 1024 and above work, and each set is rewritten in
// place to its ready members as Windows select does.
#include "vorn/selectpoll.h"

#include <cstddef>
#include <cstring>

#include "vorn/plat/net.hpp"

namespace net = vorn::plat::net;

// The caller supplies the memory, so these sizes are part of the interface: 264 = 4 (maior) + 4
// (contagem) + 64 * 4 (sockets), and 796 = 3 * 264 + 4 (pendentes).
static_assert(sizeof(SELECTPOLL_UMCONJ) == SELECTPOLL_TAM_UMCONJ);
static_assert(sizeof(SELECTPOLL_CONJ) == SELECTPOLL_TAM_CONJ);
static_assert(SELECTPOLL_MAX_SOCKETS == net::kSetSize);
// Equal to 264 - 4 = 260 bytes, so the platform set is a count plus 64 entries, and the two copy
// helpers can move the entry array whole.
static_assert(sizeof(net::SocketSet) ==
              sizeof(SELECTPOLL_UMCONJ) - offsetof(SELECTPOLL_UMCONJ, contagem));

namespace {

bool empty(const SELECTPOLL_UMCONJ& c) { return c.contagem == 0; }

// The set part of one caller set, copied in and out.
void to_set(const SELECTPOLL_UMCONJ& c, net::SocketSet* s) {
  // The count sits in caller memory and may hold anything, so it is cut to 64 before the platform
  // layer walks the entries.
  s->count = c.contagem > net::kSetSize ? net::kSetSize : c.contagem;
  std::memcpy(s->fds, c.sockets, sizeof s->fds);
}

// Leaves maior alone: after a wait it is still the highest socket included, not the highest ready
// one.
void from_set(const net::SocketSet& s, SELECTPOLL_UMCONJ* c) {
  c->contagem = s.count;
  std::memcpy(c->sockets, s.fds, sizeof s.fds);
}

// The member pointer picks which of the three sets to ask. The socket stays in its set after a
// hit, so asking again answers 1 again and lowers the count again.
int pending_one(SELECTPOLL_CONJ* t, SELECTPOLL_UMCONJ SELECTPOLL_CONJ::*set, int socket) {
  if (!t || socket < 0) return 0;
  if (!SELECTPOLL_UMCONJ_pendente(&(t->*set), socket)) return 0;
  t->pendentes -= 1;
  return 1;
}

}  // namespace

extern "C" {

SELECTPOLL_API void VR_STDCALL SELECTPOLL_UMCONJ_zera(SELECTPOLL_UMCONJ* conj) {
  if (!conj) return;
  // The sockets array keeps its old content; contagem alone says how many entries count.
  conj->maior = -1;
  conj->contagem = 0;
}

SELECTPOLL_API void VR_STDCALL SELECTPOLL_UMCONJ_inclui(SELECTPOLL_UMCONJ* conj, int socket) {
  if (!conj || socket < 0) return;
  // Raised before the room check, so a socket that a full set ignores still moves maior.
  if (socket > conj->maior) conj->maior = socket;
  if (conj->contagem < SELECTPOLL_MAX_SOCKETS) conj->sockets[conj->contagem++] = socket;
}

SELECTPOLL_API int VR_STDCALL SELECTPOLL_UMCONJ_pendente(const SELECTPOLL_UMCONJ* conj,
                                                         int socket) {
  if (!conj || socket < 0 || empty(*conj)) return 0;
  net::SocketSet s;
  to_set(*conj, &s);
  return net::set_has(&s, socket) ? 1 : 0;
}

SELECTPOLL_API void VR_STDCALL SELECTPOLL_zera(SELECTPOLL_CONJ* t) {
  if (!t) return;
  SELECTPOLL_UMCONJ_zera(&t->leitura);
  SELECTPOLL_UMCONJ_zera(&t->escrita);
  SELECTPOLL_UMCONJ_zera(&t->erro);
  t->pendentes = 0;
}

SELECTPOLL_API void VR_STDCALL SELECTPOLL_inclui(SELECTPOLL_CONJ* t, int socket, int flags) {
  if (!t || socket < 0) return;
  // Flags combine: 5 (1 + 4) includes the socket in the read and error sets.
  if (flags & SELECTPOLL_LEITURA) SELECTPOLL_UMCONJ_inclui(&t->leitura, socket);
  if (flags & SELECTPOLL_ESCRITA) SELECTPOLL_UMCONJ_inclui(&t->escrita, socket);
  if (flags & SELECTPOLL_ERRO) SELECTPOLL_UMCONJ_inclui(&t->erro, socket);
}

SELECTPOLL_API void VR_STDCALL SELECTPOLL_input_inclui(SELECTPOLL_CONJ* t, int socket) {
  // Only the triple is checked here; the call below drops negative sockets.
  if (t) SELECTPOLL_UMCONJ_inclui(&t->leitura, socket);
}

SELECTPOLL_API void VR_STDCALL SELECTPOLL_output_inclui(SELECTPOLL_CONJ* t, int socket) {
  if (t) SELECTPOLL_UMCONJ_inclui(&t->escrita, socket);
}

SELECTPOLL_API void VR_STDCALL SELECTPOLL_error_inclui(SELECTPOLL_CONJ* t, int socket) {
  if (t) SELECTPOLL_UMCONJ_inclui(&t->erro, socket);
}

SELECTPOLL_API int VR_STDCALL SELECTPOLL_selecionou(SELECTPOLL_CONJ* t, int segundos,
                                                    int microssegundos) {
  if (!t) return 0;
  // With nothing to wait on it returns before pendentes is written, so the count of an earlier
  // wait stays. It also keeps a wait without limit from starting on no sockets.
  if (empty(t->leitura) && empty(t->escrita) && empty(t->erro)) return 0;
  // Empty sets are not passed at all.
  net::SocketSet rd, wr, ex;
  net::SocketSet* sets[3] = {nullptr, nullptr, nullptr};
  SELECTPOLL_UMCONJ* mine[3] = {&t->leitura, &t->escrita, &t->erro};
  net::SocketSet* room[3] = {&rd, &wr, &ex};
  for (int k = 0; k < 3; ++k) {
    if (empty(*mine[k])) continue;
    // The wait works on local copies, so the caller's sets change only after it succeeds.
    to_set(*mine[k], room[k]);
    sets[k] = room[k];
  }
  // Widened to 64 bits before multiplying, since 2148 seconds in microseconds no longer fits 32
  // bits. Negative seconds give -1, whatever the microseconds; negative microseconds count as 0.
  // Example: 1 and 500000 give 1500000.
  const int64_t us =
      segundos < 0 ? -1 : int64_t(segundos) * 1'000'000 + (microssegundos > 0 ? microssegundos : 0);
  const int r = net::select_sets(sets[0], sets[1], sets[2], us);
  // Stored before the failure check, so a caller that gets 0 can tell a failure (negative count)
  // from a timeout (0).
  t->pendentes = r;
  if (r < 0) return 0;
  // Each set that took part now holds only its ready sockets, so the caller must include sockets
  // again before the next wait.
  for (int k = 0; k < 3; ++k)
    if (sets[k]) from_set(*sets[k], mine[k]);
  return r;
}

SELECTPOLL_API int VR_STDCALL SELECTPOLL_pendente(SELECTPOLL_CONJ* t, int socket, int flags) {
  if (!t || socket < 0) return 0;
  int bits = 0;
  if ((flags & SELECTPOLL_LEITURA) && SELECTPOLL_UMCONJ_pendente(&t->leitura, socket))
    bits |= SELECTPOLL_LEITURA;
  if ((flags & SELECTPOLL_ESCRITA) && SELECTPOLL_UMCONJ_pendente(&t->escrita, socket))
    bits |= SELECTPOLL_ESCRITA;
  if ((flags & SELECTPOLL_ERRO) && SELECTPOLL_UMCONJ_pendente(&t->erro, socket))
    bits |= SELECTPOLL_ERRO;
  // One call lowers the count by one however many bits it found, while the wait counted one per
  // set: a socket ready to read and write counts 2, and asking for both at once leaves 1.
  if (bits) t->pendentes -= 1;
  return bits;
}

SELECTPOLL_API int VR_STDCALL SELECTPOLL_input_pendente(SELECTPOLL_CONJ* t, int socket) {
  return pending_one(t, &SELECTPOLL_CONJ::leitura, socket);
}

SELECTPOLL_API int VR_STDCALL SELECTPOLL_output_pendente(SELECTPOLL_CONJ* t, int socket) {
  return pending_one(t, &SELECTPOLL_CONJ::escrita, socket);
}

SELECTPOLL_API int VR_STDCALL SELECTPOLL_error_pendente(SELECTPOLL_CONJ* t, int socket) {
  return pending_one(t, &SELECTPOLL_CONJ::erro, socket);
}

}  // extern "C"
