// The polled TCP layer.
//
// A control lives in caller memory; everything a thread of the library may
// touch (the lock, the acceptor, the accepted-socket cell, the handler and
// pending slots) lives in a library-owned block with a reference count.
// The control holds one reference and every thread of the library holds
// another, so the block outlives both the caller's control and the last
// thread: TCPPOLL_encerra may be followed at once by freeing the control.
//
// Threads are never cancelled: a caller's function stopped at an arbitrary
// cancellation point could leave its own locks held. They are stopped by
// shutting their sockets down instead: the acceptor's accept returns, and a
// handler or pending function sees its connection end. Each busy slot keeps
// a duplicate descriptor of its connection for that, so the shutdown never
// reaches a descriptor number that was closed and reused meanwhile.
//
// Lock order: the block's lock, then a thread object's own lock (taken
// inside taskthreads). No caller function and no blocking socket call runs
// while the block's lock is held (a shutdown does not block).
#include "vorn/tcppoll.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/deadline.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/net.hpp"
#include "vorn/taskthreads.h"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace net = vorn::plat::net;
namespace mem = vorn::plat::mem;

static_assert(sizeof(TCPPOLL_ENDERECO) == TCPPOLL_TAM_ENDER);
static_assert(sizeof(TCPPOLL_ENDERECO) == sizeof(sockaddr_in));
static_assert(offsetof(TCPPOLL_ENDERECO, porta) == offsetof(sockaddr_in, sin_port));
static_assert(offsetof(TCPPOLL_ENDERECO, ip) == offsetof(sockaddr_in, sin_addr));

namespace {

constexpr int kPendingSlots = 8;
constexpr int kBacklog = 5;
constexpr int kHandlerDrainSeconds = 3;

struct Block;

}  // namespace

struct TCPPOLL_CTRL {
  int32_t sock;
  sockaddr_in peer;
  int64_t deadline;
  uint8_t deadline_set;
  uint8_t disconnecting;  // shut down, waiting for the send queue to drain
  Block* block;
};
static_assert(offsetof(TCPPOLL_CTRL, sock) == 0);
static_assert(sizeof(TCPPOLL_CTRL) <= TCPPOLL_TAM_CTRL_MAX);

namespace {

struct HandlerSlot {
  TASKTHREADS* thread = nullptr;  // busy while set
  int wake_fd = -1;               // a duplicate of the connection, to shut it down
  TCPPOLL_FUNCAO fn = nullptr;
  intptr_t a1 = 0, a2 = 0;
  TCPPOLL_CTRL* ctrl = nullptr;
};

enum : uint8_t { kFree = 0, kRunning = 1, kDone = 2 };

struct PendingSlot {
  uint8_t state = kFree;
  bool owned = false;  // the function owns the connection (flags bit 0)
  TCPPOLL_FUNCAO fn = nullptr;
  intptr_t a1 = 0, a2 = 0;
  TCPPOLL_CTRL* ctrl = nullptr;  // library-owned, made on first use
  TASKTHREADS* thread = nullptr;
  int wake_fd = -1;  // a duplicate of the connection while running
};

struct Block {
  std::atomic<int> refs{1};
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  bool closing = false;
  TASKTHREADS* acceptor = nullptr;
  int listen_fd = -1;  // the acceptor's copy of the listening socket
  int waiting_fd = -1;
  sockaddr_in waiting_peer{};
  int slot_count = 0;
  int rr = 0;
  std::vector<HandlerSlot> slots;
  TCPPOLL_FUNCAO handler = nullptr;
  intptr_t h1 = 0, h2 = 0;
  PendingSlot pending[kPendingSlots];
};

int32_t g_tam_ender = TCPPOLL_TAM_ENDER;
int32_t g_tam_ctrl = sizeof(TCPPOLL_CTRL);
int32_t g_contagem_limite = 0;

struct Lock {
  explicit Lock(Block* b) : b_(b) { pthread_mutex_lock(&b_->lock); }
  ~Lock() { pthread_mutex_unlock(&b_->lock); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  Block* b_;
};

void free_control(TCPPOLL_CTRL* c);

void unref(Block* b) {
  if (!b || b->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The last user: no thread of the library touches the block any more.
  if (b->waiting_fd >= 0) net::close_socket(b->waiting_fd);
  for (PendingSlot& p : b->pending) free_control(p.ctrl);
  pthread_mutex_destroy(&b->lock);
  b->~Block();
  mem::release(b);
}

Block* new_block() {
  void* m = mem::alloc(sizeof(Block));
  if (!m) return nullptr;
  return new (m) Block{};
}

void reset_fields(TCPPOLL_CTRL* c) {
  c->sock = -1;
  std::memset(&c->peer, 0, sizeof c->peer);
  c->deadline = 0;
  c->deadline_set = 0;
  c->disconnecting = 0;
}

void close_ctrl_socket(TCPPOLL_CTRL* c) {
  if (c->sock >= 0) net::close_socket(c->sock);
  c->sock = -1;
  c->disconnecting = 0;
}

void arm(TCPPOLL_CTRL* c, int seconds) {
  if (seconds > 0) {
    c->deadline = vorn::plat::time::deadline_now() + seconds;
    c->deadline_set = 1;
  } else {
    c->deadline = 0;
    c->deadline_set = 0;
  }
}

bool passed(const TCPPOLL_CTRL* c) {
  return c->deadline_set && vorn::plat::time::deadline_now() >= c->deadline;
}

// The socket exists and reports no pending error; otherwise it is closed.
bool healthy(TCPPOLL_CTRL* c) {
  if (c->sock < 0) return false;
  int err = 0;
  if (!net::pending_error(c->sock, &err) || err != 0) {
    close_ctrl_socket(c);
    return false;
  }
  return true;
}

// A control made by the library for a connection it hands out.
TCPPOLL_CTRL* make_control() {
  void* m = mem::alloc(sizeof(TCPPOLL_CTRL));
  if (!m) return nullptr;
  auto* c = static_cast<TCPPOLL_CTRL*>(m);
  if (TCPPOLL_inicializa(c) != 0) {
    mem::release(m);
    return nullptr;
  }
  return c;
}

void free_control(TCPPOLL_CTRL* c) {
  if (!c) return;
  TCPPOLL_encerra(c);
  mem::release(c);
}

// Moves a connection (socket and peer) into a control.
void give(TCPPOLL_CTRL* to, int fd, const sockaddr_in& peer) {
  to->sock = fd;
  to->peer = peer;
  to->disconnecting = 0;
}

// ---- threads

// Stops the acceptor of a block: wakes its accept and joins it. Called
// without the lock.
void stop_acceptor(Block* b) {
  TASKTHREADS* t = nullptr;
  int fd = -1;
  {
    Lock lk(b);
    t = b->acceptor;
    b->acceptor = nullptr;
    fd = b->listen_fd;
    b->listen_fd = -1;
  }
  if (!t) return;
  if (fd >= 0) net::shutdown_both(fd);
  TASKTHREADS_espera_terminar(t);
  TASKTHREADS_destroi(t);
}

struct CancelOff {
  CancelOff() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_); }
  ~CancelOff() { pthread_setcancelstate(old_, nullptr); }
  CancelOff(const CancelOff&) = delete;
  CancelOff& operator=(const CancelOff&) = delete;

 private:
  int old_ = PTHREAD_CANCEL_ENABLE;
};

struct Unref {
  Block* b;
  ~Unref() { unref(b); }
};

int VR_STDCALL handler_thread(TASKTHREADS* self, intptr_t a1, intptr_t a2) {
  Block* b = reinterpret_cast<Block*>(a1);
  const int idx = static_cast<int>(a2);
  Unref hold{b};
  TCPPOLL_FUNCAO fn = nullptr;
  intptr_t h1 = 0, h2 = 0;
  TCPPOLL_CTRL* ctrl = nullptr;
  {
    Lock lk(b);
    if (idx >= 0 && idx < static_cast<int>(b->slots.size())) {
      fn = b->slots[idx].fn;
      h1 = b->slots[idx].a1;
      h2 = b->slots[idx].a2;
      ctrl = b->slots[idx].ctrl;
    }
  }
  // Runs when the handler returns, and when it unwinds.
  struct Finish {
    Block* b;
    int idx;
    TCPPOLL_CTRL* ctrl;
    ~Finish() {
      // The slot is free as soon as the handler has returned.
      int wake = -1;
      bool closing;
      {
        Lock lk(b);
        closing = b->closing;
        if (idx >= 0 && idx < static_cast<int>(b->slots.size())) {
          wake = b->slots[idx].wake_fd;
          b->slots[idx] = HandlerSlot{};
        }
      }
      net::close_socket(wake);
      // What the handler wrote last still reaches the peer: the linger-0
      // close would reset it away. Not when the listener is ending.
      if (ctrl && !closing && ctrl->sock >= 0 &&
          TCPPOLL_dispara_desconexao(ctrl, kHandlerDrainSeconds) == 0) {
        // Bounded in real time too: a test's frozen virtual clock must not
        // keep the thread here.
        for (int i = 0; i < kHandlerDrainSeconds * 1000 && TCPPOLL_ve_se_desconectou(ctrl) == 0;
             ++i)
          net::nap_ms(1);
      }
      free_control(ctrl);
    }
  } finish{b, idx, ctrl};
  if (fn && ctrl) fn(self, ctrl, h1, h2);
  return 0;
}

int VR_STDCALL pending_thread(TASKTHREADS* self, intptr_t a1, intptr_t a2) {
  Block* b = reinterpret_cast<Block*>(a1);
  const int idx = static_cast<int>(a2);
  Unref hold{b};
  TCPPOLL_FUNCAO fn;
  intptr_t p1, p2;
  TCPPOLL_CTRL* ctrl;
  {
    Lock lk(b);
    fn = b->pending[idx].fn;
    p1 = b->pending[idx].a1;
    p2 = b->pending[idx].a2;
    ctrl = b->pending[idx].ctrl;
  }
  struct Finish {
    Block* b;
    int idx;
    TCPPOLL_CTRL* ctrl;
    ~Finish() {
      int leftover = -1, wake = -1;
      {
        Lock lk(b);
        PendingSlot& p = b->pending[idx];
        p.thread = nullptr;
        wake = p.wake_fd;
        p.wake_fd = -1;
        if (p.owned || b->closing) {
          // Nobody collects it: a socket the function left open is closed.
          leftover = ctrl->sock;
          ctrl->sock = -1;
          p.state = kFree;
        } else {
          p.state = kDone;
        }
      }
      net::close_socket(leftover);
      net::close_socket(wake);
    }
  } finish{b, idx, ctrl};
  fn(self, ctrl, p1, p2);
  return 0;
}

// Hands an accepted connection to a free handler slot; false when none.
bool start_handler(Block* b, int fd, const sockaddr_in& peer) {
  TCPPOLL_CTRL* ctrl = make_control();
  if (!ctrl) return false;
  give(ctrl, fd, peer);
  TASKTHREADS* t = TASKTHREADS_cria();
  if (!t) {
    ctrl->sock = -1;
    free_control(ctrl);
    return false;
  }
  int wake = net::duplicate(fd);
  bool started = false;
  {
    Lock lk(b);
    guarded_void([&] {
      if (b->slots.empty() && b->slot_count > 0) {
        b->slots.assign(b->slot_count, HandlerSlot{});
        b->rr = 0;
      }
    });
    const int n = static_cast<int>(b->slots.size());
    for (int k = 0; k < n && !started && !b->closing; ++k) {
      const int i = b->rr % n;
      HandlerSlot& s = b->slots[i];
      if (s.thread) {
        b->rr = (i + 1) % n;
        continue;
      }
      s = HandlerSlot{t, wake, b->handler, b->h1, b->h2, ctrl};
      wake = -1;
      b->refs.fetch_add(1, std::memory_order_relaxed);
      if (TASKTHREADS_dispara(t, handler_thread, reinterpret_cast<intptr_t>(b), i,
                              TASKTHREADS_FLAG_DESTACADO) == TASKTHREADS_OK) {
        started = true;
        b->rr = (i + 1) % n;
      } else {
        b->refs.fetch_sub(1, std::memory_order_relaxed);
        wake = s.wake_fd;
        s = HandlerSlot{};
      }
      break;
    }
  }
  if (!started) {
    net::close_socket(wake);
    TASKTHREADS_destroi(t);
    ctrl->sock = -1;
    free_control(ctrl);
  }
  return started;
}

int VR_STDCALL acceptor_thread(TASKTHREADS*, intptr_t a1, intptr_t) {
  Block* b = reinterpret_cast<Block*>(a1);
  Unref hold{b};
  // Stopped by its flag and the shutdown of the listening socket, never by
  // cancellation (see the top of the file).
  CancelOff off;
  for (;;) {
    bool busy, stop;
    int lfd;
    {
      Lock lk(b);
      busy = b->waiting_fd >= 0;
      lfd = b->listen_fd;
      stop = b->closing || lfd < 0;
    }
    if (stop) break;
    if (busy) {
      // One accepted connection waits at a time.
      net::nap_ms(1);
      continue;
    }
    sockaddr_in peer{};
    const int c = net::accept_from(lfd, &peer);
    if (c < 0) {
      {
        Lock lk(b);
        if (b->closing || b->listen_fd < 0) break;
      }
      net::nap_ms(1);  // EMFILE and the like: no busy loop
      continue;
    }
    bool with_handlers;
    {
      Lock lk(b);
      with_handlers = b->slot_count > 0 && b->handler;
    }
    if (with_handlers) {
      if (!start_handler(b, c, peer)) net::close_socket(c);
      continue;
    }
    net::set_nonblocking(c, true);
    net::set_standard_options(c);
    bool kept = false;
    {
      Lock lk(b);
      if (!b->closing && b->waiting_fd < 0) {
        b->waiting_fd = c;
        b->waiting_peer = peer;
        kept = true;
      }
    }
    if (!kept) net::close_socket(c);
  }
  return 0;
}

// ---- polls for an accepted connection

// Moves a done slot's connection into the out control; the lock is held.
void collect(PendingSlot& p, TCPPOLL_CTRL* out) {
  give(out, p.ctrl->sock, p.ctrl->peer);
  p.ctrl->sock = -1;
  p.state = kFree;
}

// Starts the pending thread of a slot; the lock is held.
bool start_pending(Block* b, int i) {
  PendingSlot& p = b->pending[i];
  TASKTHREADS* t = TASKTHREADS_cria();
  if (!t) return false;
  p.thread = t;
  p.wake_fd = net::duplicate(p.ctrl->sock);
  b->refs.fetch_add(1, std::memory_order_relaxed);
  if (TASKTHREADS_dispara(t, pending_thread, reinterpret_cast<intptr_t>(b), i,
                          TASKTHREADS_FLAG_DESTACADO) != TASKTHREADS_OK) {
    b->refs.fetch_sub(1, std::memory_order_relaxed);
    p.thread = nullptr;
    net::close_socket(p.wake_fd);
    p.wake_fd = -1;
    TASKTHREADS_destroi(t);
    return false;
  }
  return true;
}

// Gives the first free pending slot its control, made outside the lock.
void ensure_slot_control(Block* b) {
  int idx = -1;
  {
    Lock lk(b);
    if (b->waiting_fd < 0) return;
    for (int i = 0; i < kPendingSlots && idx < 0; ++i)
      if (b->pending[i].state == kFree) idx = i;
    if (idx < 0 || b->pending[idx].ctrl) return;
  }
  TCPPOLL_CTRL* made = make_control();
  if (!made) return;
  {
    Lock lk(b);
    if (!b->pending[idx].ctrl) {
      b->pending[idx].ctrl = made;
      made = nullptr;
    }
  }
  free_control(made);
}

int poll_listen(TCPPOLL_CTRL* c, TCPPOLL_CTRL* out, int flags, TCPPOLL_FUNCAO fn, intptr_t a1,
                intptr_t a2) {
  if (!c || !c->block || c->sock < 0) return TCPPOLL_ERRO;
  Block* b = c->block;
  const bool owned = (flags & TCPPOLL_FLAG_FUNCAO_DONA) != 0;
  if (!out && !owned) return TCPPOLL_ERRO;
  if (fn) ensure_slot_control(b);
  TCPPOLL_FUNCAO run_here = nullptr;
  int run_slot = -1;
  {
    Lock lk(b);
    for (PendingSlot& p : b->pending) {
      if (p.state == kDone) {
        collect(p, out);
        return TCPPOLL_FEITO;
      }
    }
    if (owned) {
      if (!fn) return TCPPOLL_OK;
      if (b->waiting_fd < 0) return TCPPOLL_OK;
      for (int i = 0; i < kPendingSlots; ++i) {
        PendingSlot& p = b->pending[i];
        if (p.state != kFree || !p.ctrl) continue;
        give(p.ctrl, b->waiting_fd, b->waiting_peer);
        p.state = kRunning;
        p.owned = true;
        p.fn = fn;
        p.a1 = a1;
        p.a2 = a2;
        if (start_pending(b, i)) {
          b->waiting_fd = -1;
        } else {
          // The connection goes back to the cell for a later poll.
          p.ctrl->sock = -1;
          p.state = kFree;
        }
        break;
      }
      return TCPPOLL_OK;
    }
    for (int i = 0; i < kPendingSlots; ++i) {
      PendingSlot& p = b->pending[i];
      if (p.state == kRunning) continue;
      if (b->waiting_fd < 0) break;
      if (!fn) {
        give(out, b->waiting_fd, b->waiting_peer);
        b->waiting_fd = -1;
        return TCPPOLL_FEITO;
      }
      if (!p.ctrl) break;
      give(p.ctrl, b->waiting_fd, b->waiting_peer);
      b->waiting_fd = -1;
      p.state = kRunning;
      p.owned = false;
      p.fn = fn;
      p.a1 = a1;
      p.a2 = a2;
      if (!start_pending(b, i)) {
        run_here = fn;
        run_slot = i;
      }
      break;
    }
  }
  if (run_here) {
    // No thread: the function runs on the polling thread.
    TCPPOLL_CTRL* pc;
    {
      Lock lk(b);
      pc = b->pending[run_slot].ctrl;
    }
    run_here(nullptr, pc, a1, a2);
    Lock lk(b);
    PendingSlot& p = b->pending[run_slot];
    p.state = kDone;
    collect(p, out);
    return TCPPOLL_FEITO;
  }
  return passed(c) ? TCPPOLL_PRAZO : TCPPOLL_OK;
}

int start_connect(TCPPOLL_CTRL* c, const TCPPOLL_ENDERECO* ender, int seconds,
                  const TCPPOLL_ENDERECO* local) {
  if (!c) return TCPPOLL_ERRO;
  if (!ender) return TCPPOLL_ENDERECO_INVALIDO;
  // A control still draining an earlier connection gives it up now.
  if (c->disconnecting) close_ctrl_socket(c);
  if (c->sock >= 0) return TCPPOLL_OCUPADO;
  const int s = net::tcp_socket(true);
  if (s < 0) return TCPPOLL_FEITO;
  net::set_standard_options(s);
  if (local) {
    sockaddr_in la{};
    std::memcpy(&la, local, sizeof la);
    if (!net::bind_to(s, la)) {
      net::close_socket(s);
      return TCPPOLL_ERRO;
    }
  }
  sockaddr_in target{};
  std::memcpy(&target, ender, sizeof target);
  c->peer = target;
  const net::Error e = net::connect_start(s, target);
  if (e != net::Error::kNone && e != net::Error::kInProgress && e != net::Error::kWouldBlock) {
    net::close_socket(s);
    return TCPPOLL_OCUPADO;
  }
  c->sock = s;
  c->disconnecting = 0;
  arm(c, seconds);
  return TCPPOLL_OK;
}

void dotted(char* out, std::size_t n, const TCPPOLL_ENDERECO* e) {
  in_addr a{};
  a.s_addr = e->ip;
  if (!inet_ntop(AF_INET, &a, out, static_cast<socklen_t>(n))) std::snprintf(out, n, "?");
}

}  // namespace

extern "C" {

// ---- controls and addresses

TCPPOLL_API int VR_STDCALL TCPPOLL_inicializa(TCPPOLL_CTRL* ctrl) {
  if (!ctrl) return TCPPOLL_ERRO;
  reset_fields(ctrl);
  ctrl->block = new_block();
  return ctrl->block ? TCPPOLL_OK : TCPPOLL_FEITO;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_encerra(TCPPOLL_CTRL* ctrl) {
  if (!ctrl) return TCPPOLL_ERRO;
  Block* b = ctrl->block;
  if (b) {
    int waiting = -1;
    {
      Lock lk(b);
      b->closing = true;
      // Handler and pending threads are asked to stop: their connections
      // are shut down. Each frees its own slot and drops its reference to
      // the block when it ends, whenever that is.
      for (HandlerSlot& s : b->slots)
        if (s.thread && s.wake_fd >= 0) net::shutdown_both(s.wake_fd);
      for (PendingSlot& p : b->pending)
        if (p.state == kRunning && p.wake_fd >= 0) net::shutdown_both(p.wake_fd);
      waiting = b->waiting_fd;
      b->waiting_fd = -1;
    }
    stop_acceptor(b);
    net::close_socket(waiting);
  }
  close_ctrl_socket(ctrl);
  ctrl->block = nullptr;
  unref(b);
  return TCPPOLL_OK;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_use_handle(TCPPOLL_CTRL* ctrl, int socket) {
  if (!ctrl) return TCPPOLL_ERRO;
  if (ctrl->disconnecting) close_ctrl_socket(ctrl);
  ctrl->sock = socket < 0 ? -1 : socket;
  ctrl->disconnecting = 0;
  return TCPPOLL_OK;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_inet_addr(TCPPOLL_ENDERECO* ender, const char* texto,
                                             int porta) {
  if (!ender || !texto) return TCPPOLL_ENDERECO_INVALIDO;
  in_addr a{};
  if (!net::parse_ipv4(texto, &a)) return TCPPOLL_ENDERECO_INVALIDO;
  std::memset(ender, 0, sizeof *ender);
  ender->familia = AF_INET;
  ender->porta = htons(static_cast<uint16_t>(porta));
  ender->ip = a.s_addr;
  return TCPPOLL_OK;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_extrai_port(const TCPPOLL_ENDERECO* ender) {
  return ender ? ntohs(ender->porta) : 0;
}

TCPPOLL_API void VR_STDCALL TCPPOLL_altera_port(TCPPOLL_ENDERECO* ender, int porta) {
  if (ender) ender->porta = htons(static_cast<uint16_t>(porta));
}

TCPPOLL_API int VR_STDCALL TCPPOLL_pega_outrolado(const TCPPOLL_CTRL* ctrl,
                                                  TCPPOLL_ENDERECO* ender) {
  if (!ctrl || !ender) return TCPPOLL_ERRO;
  std::memcpy(ender, &ctrl->peer, sizeof *ender);
  return TCPPOLL_OK;
}

TCPPOLL_API char* VR_STDCALL TCPPOLL_descreve_apenas_ip(char* texto,
                                                        const TCPPOLL_ENDERECO* ender) {
  if (!texto) return texto;
  if (!ender) {
    std::strcpy(texto, "?");
  } else if (ender->familia != AF_INET) {
    std::sprintf(texto, "?(%u)", static_cast<unsigned>(ender->familia));
  } else {
    dotted(texto, INET_ADDRSTRLEN, ender);
  }
  return texto;
}

TCPPOLL_API char* VR_STDCALL TCPPOLL_descreve_endereco(char* texto, const TCPPOLL_ENDERECO* ender) {
  if (!texto) return texto;
  if (!ender) {
    std::strcpy(texto, "?");
  } else if (ender->familia != AF_INET) {
    std::sprintf(texto, "?(%u)", static_cast<unsigned>(ender->familia));
  } else {
    char ip[40];
    dotted(ip, sizeof ip, ender);
    std::sprintf(texto, "%.39s:%u", ip, static_cast<unsigned>(ntohs(ender->porta)));
  }
  return texto;
}

TCPPOLL_API char* VR_STDCALL TCPPOLL_inet_ntoa(char* texto, const char* nome) {
  if (!texto) return texto;
  texto[0] = '\0';
  in_addr a{};
  guarded_void([&] {
    if (nome && net::resolve_ipv4(nome, &a)) inet_ntop(AF_INET, &a, texto, INET_ADDRSTRLEN);
  });
  return texto;
}

TCPPOLL_API char* VR_STDCALL TCPPOLL_endereco_local(char* texto) {
  if (!texto) return texto;
  char nome[100];
  if (!net::host_name(nome, sizeof nome)) {
    texto[0] = '\0';
    return texto;
  }
  return TCPPOLL_inet_ntoa(texto, nome);
}

TCPPOLL_API void VR_STDCALL TCPPOLL_soma_em_endereco(TCPPOLL_ENDERECO* ender, int n) {
  if (!ender) return;
  auto* bytes = reinterpret_cast<unsigned char*>(&ender->ip);
  bytes[3] = static_cast<unsigned char>((bytes[3] + static_cast<uint16_t>(n)) & 0xFF);
}

TCPPOLL_API int VR_STDCALL TCPPOLL_resolve_nome(const char*, char*, int) {
  return TCPPOLL_NAO_SUPORTADO;
}

TCPPOLL_API int32_t* VR_CDECL TCPPOLL_aponta_tam_ender(void) { return &g_tam_ender; }
TCPPOLL_API int32_t* VR_CDECL TCPPOLL_aponta_tam_ctrl(void) { return &g_tam_ctrl; }
TCPPOLL_API int32_t* VR_CDECL TCPPOLL_aponta_contagem_limite(void) { return &g_contagem_limite; }

// ---- listening

TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_srv_listen(TCPPOLL_CTRL* ctrl,
                                                      const TCPPOLL_ENDERECO* ender, int porta,
                                                      int segundos, int slots,
                                                      TCPPOLL_FUNCAO tratador, intptr_t arg1,
                                                      intptr_t arg2) {
  if (!ctrl) return TCPPOLL_ERRO;
  if (!ender) return TCPPOLL_ENDERECO_INVALIDO;
  if (!ctrl->block) return TCPPOLL_FEITO;
  Block* b = ctrl->block;
  if (ctrl->sock < 0) {
    const int s = net::tcp_socket(false);
    if (s < 0) return TCPPOLL_FEITO;
    net::set_standard_options(s);
    ctrl->sock = s;
  }
  sockaddr_in a{};
  std::memcpy(&a, ender, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(porta));
  if (!net::bind_to(ctrl->sock, a)) return TCPPOLL_ERRO;
  if (!net::listen_on(ctrl->sock, kBacklog)) return TCPPOLL_PRAZO;
  TASKTHREADS* t = nullptr;
  {
    Lock lk(b);
    b->slot_count = slots > 0 ? slots : 0;
    b->handler = tratador;
    b->h1 = arg1;
    b->h2 = arg2;
    b->closing = false;
    for (PendingSlot& p : b->pending)
      if (p.state == kDone) p.state = kFree;  // its socket is closed below
    b->listen_fd = ctrl->sock;
    if (!b->acceptor) {
      t = TASKTHREADS_cria();
      if (!t) return TCPPOLL_FEITO;
      b->acceptor = t;
      b->refs.fetch_add(1, std::memory_order_relaxed);
      if (TASKTHREADS_dispara(t, acceptor_thread, reinterpret_cast<intptr_t>(b), 0, 0) !=
          TASKTHREADS_OK) {
        b->refs.fetch_sub(1, std::memory_order_relaxed);
        b->acceptor = nullptr;
      } else {
        t = nullptr;
      }
    }
  }
  if (t) {
    TASKTHREADS_destroi(t);
    return TCPPOLL_FEITO;
  }
  // Done slots of an earlier listen hold sockets nobody will collect.
  for (PendingSlot& p : b->pending) {
    int fd = -1;
    {
      Lock lk(b);
      if (p.state == kFree && p.ctrl && p.ctrl->sock >= 0 && !p.thread) {
        fd = p.ctrl->sock;
        p.ctrl->sock = -1;
      }
    }
    net::close_socket(fd);
  }
  arm(ctrl, segundos);
  return TCPPOLL_OK;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_listen(TCPPOLL_CTRL* ctrl, const TCPPOLL_ENDERECO* ender,
                                                  int porta, int segundos) {
  return TCPPOLL_dispara_srv_listen(ctrl, ender, porta, segundos, 0, nullptr, 0, 0);
}

TCPPOLL_API int VR_STDCALL TCPPOLL_ve_listen_acabou_mt(TCPPOLL_CTRL* ctrl, TCPPOLL_CTRL* saida,
                                                       int flags, TCPPOLL_FUNCAO funcao,
                                                       intptr_t arg1, intptr_t arg2) {
  return guarded(TCPPOLL_OK, [&] { return poll_listen(ctrl, saida, flags, funcao, arg1, arg2); });
}

TCPPOLL_API int VR_STDCALL TCPPOLL_ve_se_listen_acabou(TCPPOLL_CTRL* ctrl, TCPPOLL_CTRL* saida) {
  return TCPPOLL_ve_listen_acabou_mt(ctrl, saida, 0, nullptr, 0, 0);
}

TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_aborlisten(TCPPOLL_CTRL* ctrl, int segundos) {
  if (!ctrl) return TCPPOLL_ERRO;
  if (ctrl->block) {
    stop_acceptor(ctrl->block);
    int waiting;
    {
      Lock lk(ctrl->block);
      waiting = ctrl->block->waiting_fd;
      ctrl->block->waiting_fd = -1;
    }
    net::close_socket(waiting);
  }
  arm(ctrl, segundos);
  return TCPPOLL_OK;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_ve_se_aborlisten_acabou(TCPPOLL_CTRL* ctrl) {
  if (!ctrl) return TCPPOLL_ERRO;
  close_ctrl_socket(ctrl);
  return TCPPOLL_FEITO;
}

// ---- connecting and disconnecting

TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_cnx_opc(int, TCPPOLL_CTRL* ctrl,
                                                   const TCPPOLL_ENDERECO* ender, int segundos,
                                                   const TCPPOLL_ENDERECO* local) {
  return start_connect(ctrl, ender, segundos, local);
}

TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_conexao(TCPPOLL_CTRL* ctrl,
                                                   const TCPPOLL_ENDERECO* ender, int segundos,
                                                   const TCPPOLL_ENDERECO* local) {
  return start_connect(ctrl, ender, segundos, local);
}

TCPPOLL_API int VR_STDCALL TCPPOLL_ve_se_conectou(TCPPOLL_CTRL* ctrl) {
  if (!ctrl || ctrl->sock < 0) return TCPPOLL_ERRO;
  const int r = net::poll_one(ctrl->sock, POLLOUT, 0);
  if (r < 0) {
    close_ctrl_socket(ctrl);
    return TCPPOLL_ERRO;
  }
  if (r & (POLLOUT | POLLERR | POLLHUP)) {
    // Writable counts only with no error and a peer: a refused connect is
    // writable too, and its error is read (and cleared) once.
    int err = 0;
    if (net::pending_error(ctrl->sock, &err) && err == 0 && net::has_peer(ctrl->sock))
      return TCPPOLL_FEITO;
  }
  if (passed(ctrl)) {
    close_ctrl_socket(ctrl);
    return TCPPOLL_PRAZO;
  }
  return TCPPOLL_OK;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_continua_conectado(TCPPOLL_CTRL* ctrl) {
  if (!ctrl) return TCPPOLL_ERRO;
  return healthy(ctrl) ? TCPPOLL_OK : TCPPOLL_PERDIDA;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_validacao(TCPPOLL_CTRL* ctrl, int segundos) {
  if (!ctrl) return TCPPOLL_ERRO;
  if (!healthy(ctrl)) return TCPPOLL_PERDIDA;
  arm(ctrl, segundos);
  return TCPPOLL_OK;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_ve_se_revalidou(TCPPOLL_CTRL* ctrl) {
  if (!ctrl) return TCPPOLL_ERRO;
  if (!healthy(ctrl)) return TCPPOLL_PERDIDA;
  return passed(ctrl) ? TCPPOLL_PRAZO : TCPPOLL_FEITO;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_dispara_desconexao(TCPPOLL_CTRL* ctrl, int segundos) {
  if (!ctrl || ctrl->sock < 0) return TCPPOLL_ERRO;
  const int queued = net::unsent_bytes(ctrl->sock);
  if (!net::shutdown_both(ctrl->sock)) return TCPPOLL_ERRO;
  arm(ctrl, segundos);
  if (queued > 0 && segundos > 0) {
    // Bytes still on their way: closing now (linger 0) would reset the
    // connection and throw them away. The poll closes once they drained.
    ctrl->disconnecting = 1;
  } else {
    close_ctrl_socket(ctrl);
  }
  return TCPPOLL_OK;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_ve_se_desconectou(TCPPOLL_CTRL* ctrl) {
  if (!ctrl) return TCPPOLL_ERRO;
  if (ctrl->disconnecting && ctrl->sock >= 0) {
    int err = 0;
    const bool failed =
        !net::pending_error(ctrl->sock, &err) || err != 0 || net::is_closed_state(ctrl->sock);
    if (failed || net::unsent_bytes(ctrl->sock) == 0) {
      close_ctrl_socket(ctrl);
      return TCPPOLL_FEITO;
    }
    if (!passed(ctrl)) return TCPPOLL_OK;
    close_ctrl_socket(ctrl);
    return TCPPOLL_PRAZO;
  }
  close_ctrl_socket(ctrl);
  return passed(ctrl) ? TCPPOLL_PRAZO : TCPPOLL_FEITO;
}

// ---- data

TCPPOLL_API int VR_STDCALL TCPPOLL_envia_um_byte(TCPPOLL_CTRL* ctrl, int byte) {
  if (!ctrl || !healthy(ctrl)) return TCPPOLL_ERRO;
  const unsigned char b = static_cast<unsigned char>(byte);
  const ssize_t r = net::send_some(ctrl->sock, &b, 1);
  if (r == 1) return TCPPOLL_OK;
  if (r == 0 || net::last_error() == net::Error::kWouldBlock) return TCPPOLL_FEITO;
  close_ctrl_socket(ctrl);
  return TCPPOLL_ERRO;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_envia_um_bloco(TCPPOLL_CTRL* ctrl, const void* bytes,
                                                  int tamanho, int* enviados) {
  if (!ctrl) return TCPPOLL_ERRO;
  if (tamanho <= 0) return TCPPOLL_OK;
  if (!bytes) return TCPPOLL_ERRO;
  if (!healthy(ctrl)) return TCPPOLL_ERRO;
  const ssize_t r = net::send_some(ctrl->sock, bytes, static_cast<std::size_t>(tamanho));
  if (r >= 0) {
    if (enviados) *enviados = static_cast<int>(r);
    return r == tamanho ? TCPPOLL_OK : TCPPOLL_FEITO;
  }
  if (net::last_error() == net::Error::kWouldBlock) {
    if (enviados) *enviados = 0;
    return TCPPOLL_FEITO;
  }
  close_ctrl_socket(ctrl);
  return TCPPOLL_ERRO;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_tx_vazio(TCPPOLL_CTRL* ctrl) {
  if (!ctrl || !healthy(ctrl)) return TCPPOLL_ERRO;
  // A reset whose error was already read leaves the state CLOSE and a
  // send queue that never drains.
  if (net::is_closed_state(ctrl->sock)) {
    close_ctrl_socket(ctrl);
    return TCPPOLL_ERRO;
  }
  const int n = net::unsent_bytes(ctrl->sock);
  if (n < 0) {
    close_ctrl_socket(ctrl);
    return TCPPOLL_ERRO;
  }
  return n == 0 ? TCPPOLL_OK : TCPPOLL_FEITO;
}

// Waits zero time for readability: 1 readable, 0 nothing, -1 failed (closed).
static int readable(TCPPOLL_CTRL* ctrl) {
  const int r = net::poll_one(ctrl->sock, POLLIN, 0);
  if (r < 0) {
    close_ctrl_socket(ctrl);
    return -1;
  }
  return (r & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

// The pending error is not looked at before reading: a peer that answers
// and then resets leaves its answer in the kernel, and reading the error
// first would throw it away. recv hands over what is held and reports the
// error once nothing is left.
static int receive(TCPPOLL_CTRL* ctrl, void* buf, int size, int* count) {
  if (!ctrl || ctrl->sock < 0) return TCPPOLL_ERRO;
  const int rd = readable(ctrl);
  if (rd < 0) return TCPPOLL_ERRO;
  if (rd == 0) return healthy(ctrl) ? TCPPOLL_FEITO : TCPPOLL_ERRO;
  const ssize_t r = net::recv_some(ctrl->sock, buf, static_cast<std::size_t>(size));
  if (r > 0) {
    if (count) *count = static_cast<int>(r);
    return TCPPOLL_OK;
  }
  if (r < 0 && net::last_error() == net::Error::kWouldBlock) return TCPPOLL_FEITO;
  close_ctrl_socket(ctrl);
  return TCPPOLL_ERRO;
}

TCPPOLL_API int VR_STDCALL TCPPOLL_recebe_um_byte(TCPPOLL_CTRL* ctrl, unsigned char* byte) {
  if (!ctrl) return TCPPOLL_ERRO;
  if (!byte) return TCPPOLL_FEITO;
  return receive(ctrl, byte, 1, nullptr);
}

TCPPOLL_API int VR_STDCALL TCPPOLL_recebe_um_bloco(TCPPOLL_CTRL* ctrl, void* buffer, int tamanho,
                                                   int* recebidos) {
  if (!ctrl) return TCPPOLL_ERRO;
  if (tamanho <= 0 || !buffer) return TCPPOLL_FEITO;
  return receive(ctrl, buffer, tamanho, recebidos);
}

}  // extern "C"
