// The session layer: a table of TCP sessions, each with a connection, a
// transmit and a receive machine, listen groups that turn accepted
// connections into sessions, a transmit table and three receive queues.
// Everything runs on the host's thread inside its calls; nothing blocks.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "core.hpp"
#include "vorn/clocklib.h"
#include "vorn/deadline.h"
#include "vorn/plat/deadline.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/time.hpp"

namespace vorn::stationnet {

// Pins the layout: 26 bytes, with filarx at 4, t4 at 16 and t3 at 18, so a field added or moved
// stops the build. t4 stands before t3, which matters to the positional initialiser kDefaults
// below: there 30 is t4 and the 5 after it is t3.
static_assert(sizeof(VTCP_CONFIG) == 26);
static_assert(offsetof(VTCP_CONFIG, filarx) == 4);
static_assert(offsetof(VTCP_CONFIG, t4) == 16);
static_assert(offsetof(VTCP_CONFIG, t3) == 18);

// The old content is cleared before the new block is asked for, so a failed call leaves the object
// cleared rather than holding its former bytes. A size of 0 succeeds without an allocation.
bool Bytes::allocate(std::size_t n) {
  clear();
  if (n == 0) return true;
  void* m = plat::mem::alloc(n);
  if (!m) return false;
  p_ = static_cast<unsigned char*>(m);
  n_ = n;
  return true;
}

// src must not point into this object's own buffer: allocate() clears that before memcpy reads.
bool Bytes::assign(const void* src, std::size_t n) {
  if (!allocate(n)) return false;
  if (n) std::memcpy(p_, src, n);
  return true;
}

// Replaces the present control, if there is one. c_ is set only once TCPPOLL_inicializa has
// succeeded, so reset() calls TCPPOLL_encerra on initialised records alone; a block whose
// initialisation failed is just released.
bool Control::make() {
  reset();
  const int32_t cell = *TCPPOLL_aponta_tam_ctrl();
  // Never less than the layer's own record, whatever the cell says.
  const std::size_t n =
      cell > TCPPOLL_TAM_CTRL_MAX ? static_cast<std::size_t>(cell) : TCPPOLL_TAM_CTRL_MAX;
  void* m = plat::mem::alloc(n);
  if (!m) return false;
  std::memset(m, 0, n);
  auto* c = static_cast<TCPPOLL_CTRL*>(m);
  if (TCPPOLL_inicializa(c) != TCPPOLL_OK) {
    plat::mem::release(m);
    return false;
  }
  c_ = c;
  return true;
}

// TCPPOLL_encerra works on the record, so it runs before the memory goes. Clearing c_ makes a
// second call do nothing.
void Control::reset() {
  if (!c_) return;
  TCPPOLL_encerra(c_);
  plat::mem::release(c_);
  c_ = nullptr;
}

namespace {

// Settings cells, defaults at load.
constexpr VTCP_CONFIG kDefaults = {10, 0, 3, 0, {64, 0, 0}, 4, 5, 5, 30, 5, 45, 45, 15};
// Kept outside Runtime, so the values survive uninstall(). install() reads the files on top of
// what is here; restore_defaults() brings kDefaults back.
VTCP_CONFIG g_cfg = kDefaults;
bool g_has_own = false;
TCPPOLL_ENDERECO g_own{};
uint32_t g_cnxflags = 0;
// When set, install() makes no listen groups, so group() finds none and listen_configure() answers
// 115.
bool g_client_only = false;
// Makes send() refuse new messages with 135; transmissions already accepted run on.
bool g_stopped = false;

constexpr uint16_t kMaxFrame = 32765;  // the length field stays below this
constexpr int kReadPiece = 128;

// id 0 marks a free entry. While sid names a session the transmission is under way; once
// finish_transmission() has cleared sid, result holds the outcome, 0 for success.
struct TxEntry {
  uint16_t id = 0;
  uint8_t result = 0;
  SessionId sid;
};

// A ring in which head is the oldest message and count the number held. It has no storage until
// queue_push() makes it for the first message.
struct Queue {
  MemArray<Message> ring;
  std::size_t head = 0, count = 0;
};

struct Listener {
  bool remove = false;
  uint8_t state =
      0;  // 0 idle, 1 starting, 2 listening, 3 ended, 4 aborting, 5 waiting for the abort
  // Control of the listening socket. The one below receives the next connection and is moved out
  // into the session made from it, so a new one is made for the connection after that.
  Control listen;
  Control accepted;
};

// Groups start paused, so listen_configure() alone opens nothing: listen_resume() must clear the
// flag, and the next scheduler() call then builds the table.
struct ListenGroup {
  bool paused = true;
  int count = 0;
  MemArray<MemPtr<Listener>> table;
  bool has_addr = false;
  TCPPOLL_ENDERECO addr{};
  int port = 0;
  SessionConfig cfg;
};

// Holds what install() makes and free_runtime() destroys. next is the slot at which scheduler()
// resumes; tx and the queue rings are made on first use, sized by the settings of that moment.
struct Runtime {
  MemArray<MemPtr<Session>> slots;
  std::size_t next = 0;
  MemArray<TxEntry> tx;
  uint16_t tx_counter = 0;
  uint16_t session_counter = 0;
  Queue queues[3];
  MemArray<ListenGroup> groups;
};

// Trivially destructible: nothing of ours runs at unload.
Runtime* g_rt = nullptr;
uint64_t g_changes = 0;  // bumped by every state change (the uninstall wait)
vtcp::Diagnostics g_diag;

int64_t seconds_now() { return plat::time::deadline_now(); }

// Bytes of 128 and above count as part of a word, so callers cast to unsigned char first; as a
// negative char such a byte would compare below the space.
bool is_word_byte(unsigned char c) { return c > ' ' && c != 127; }

// ---- sessions

void changed() { ++g_changes; }

// A null source still gives an address object, so a null result means that the allocation failed.
MemPtr<TCPPOLL_ENDERECO> make_address(const TCPPOLL_ENDERECO* from) {
  MemPtr<TCPPOLL_ENDERECO> a = make_mem<TCPPOLL_ENDERECO>();
  if (a && from) *a = *from;
  return a;
}

// The control can be missing here, because reset_connection() goes on when its make() fails. This
// is where it is made again.
bool ensure_objects(Session& s) {
  if (!s.peer) return false;  // an outgoing session always has its peer
  if (!s.ctrl && !s.ctrl.make()) return false;
  return true;
}

// State 0 waits for a sentinel, so the next byte read is taken as the start of a new frame.
void free_rx(Session& s) {
  s.rx.clear();
  s.rx_have = 0;
  s.rx_state = 0;
  s.rx_checked = false;
}

uint32_t new_session_id() {
  for (;;) {
    // The id is the low 16 bits of the clock times 256, plus the counter: clock 0x1234 and counter
    // 5 give 0x123400 + 5 = 0x123405. The largest sum, 0xFFFF * 256 + 0xFFFF, fits in 32 bits. A
    // sum of 0 is skipped, and the next counter value ends the loop.
    ++g_rt->session_counter;
    const uint32_t id =
        static_cast<uint32_t>(CLOCKLIB_instante() & 0xFFFF) * 256u + g_rt->session_counter;
    if (id != 0) return id;
  }
}

// A session whose failed transmission may start once more on a new
// connection: an outgoing one (an accepted connection cannot be dialled
// again) that was not closed on purpose.
bool can_retry(const Session& s) {
  // send() sets retries to 0 and each new start raises it, so a message gets one second chance,
  // not a session.
  return s.retries == 0 && !s.accepted && !s.close_asked && s.peer;
}

TxEntry* entry_of(uint16_t id) {
  // Free entries carry id 0, so looking up 0 must fail here or it would return one of them.
  if (!g_rt || id == 0) return nullptr;
  for (std::size_t i = 0; i < g_rt->tx.size(); ++i)
    if (g_rt->tx[i].id == id) return &g_rt->tx[i];
  return nullptr;
}

// The result goes into the entry of the pending id and this session,
// which is then detached; the session can send again.
void finish_transmission(Session& s, int result) {
  // The entry may have been released early through transmit_status(), and its id may since have
  // gone to another session. The sid check keeps this result out of a foreign entry.
  TxEntry* e = entry_of(s.pending_id);
  if (e && e->sid == s.sid) {
    // The entry keeps one byte. 140 stays 140 and 295 becomes 39 (295 - 256); a failure whose low
    // byte is 0, such as 256, is stored as 1 so that it does not read as success.
    e->result = static_cast<uint8_t>(result == 0 ? 0 : (result & 0xFF) ? (result & 0xFF) : 1);
    // An empty sid is what tells transmit_status() that the transmission has ended.
    e->sid = SessionId{};
  }
  s.tx_result = result;
  s.wire.clear();
  g_diag.tx_result = result;
  s.pending_id = 0;
  s.tx_state = kTxNone;
  changed();
}

bool transmitting(const Session& s) { return s.pending_id != 0 && s.tx_state != kTxNone; }

// Step 8 of the connection machine: a closed or failed session.
void settle(Session& s) {
  if (transmitting(s)) {
    // reset_connection() leaves the session in kIdle, so run_transmit(), which follows in the same
    // drive, asks for a new connection. The session is not marked for removal on this path.
    if (can_retry(s)) {
      ++s.retries;
      ++g_diag.retries;
      vtcp::reset_connection(s);
      s.tx_state = kTxStart;
      return;
    }
    finish_transmission(s, 140);
  }
  // Only a mark: drive() frees the slot at its next call, so callers further up can still use the
  // session now.
  if (!s.remove) {
    s.remove = true;
    changed();
  }
}

bool inactive_for(const Session& s, int32_t period) {
  // A message on its way in or out keeps the connection active.
  if (transmitting(s) || s.rx_state != 0) return false;
  return seconds_now() - s.last_activity >= period;
}

// Follows transitions until a state has to wait, at most 12 per drive. The bound matters because
// the states can form a circle, from kEstablished through kRevalidating and kConnected back to
// kEstablished.
void run_connection(Session& s) {
  for (int step = 0; step < 12; ++step) {
    const uint8_t before = s.cnx;
    switch (s.cnx) {
      case kIdle:
        return;
      case kRequested: {
        if (!ensure_objects(s)) {
          s.cnx_result = 283;
        } else {
          const int r =
              TCPPOLL_dispara_cnx_opc(static_cast<int>(g_cnxflags), s.ctrl.get(), s.peer.get(),
                                      g_cfg.t1, s.has_bind ? &s.bind : nullptr);
          if (r == TCPPOLL_OK) {
            s.cnx = kConnecting;
            break;
          }
          s.cnx_result = 284;
          // The state stays kRequested, so the next drive tries again, with a fresh control from
          // ensure_objects().
          s.ctrl.reset();
        }
        // A connection that cannot even start fails after T1 seconds,
        // so a transmission waiting on it ends.
        if (seconds_now() - s.requested_at >= g_cfg.t1) s.cnx = kFailed;
        break;
      }
      case kConnecting: {
        // TCPPOLL codes change meaning with the call. When polling a connect, a revalidation, a
        // disconnect or a listen, TCPPOLL_OK means not yet and TCPPOLL_FEITO means done. When
        // receiving, TCPPOLL_OK means data came and TCPPOLL_FEITO that there is none yet.
        const int r = TCPPOLL_ve_se_conectou(s.ctrl.get());
        if (r == TCPPOLL_OK) return;
        if (r == TCPPOLL_FEITO) {
          s.cnx = kConnected;
        } else {
          s.cnx_result = r == TCPPOLL_ERRO ? 286 : r == TCPPOLL_PRAZO ? 287 : 281;
          s.ctrl.reset();
          s.cnx = kFailed;
        }
        break;
      }
      // New, accepted and revalidated connections all pass through here, which restarts the idle
      // clock.
      case kConnected:
        s.last_activity = seconds_now();
        s.cnx = kEstablished;
        break;
      case kEstablished: {
        if (!s.ctrl || TCPPOLL_continua_conectado(s.ctrl.get()) != TCPPOLL_OK) {
          s.cnx_result = 289;
          // reset_connection() sets kIdle, so kClosed has to be assigned after it. The next step
          // of the loop then reaches settle(), which retries a pending message or marks the
          // session for removal.
          vtcp::reset_connection(s);
          s.cnx = kClosed;
          break;
        }
        // An idle period of 0 or less switches this off. Action 0 revalidates the peer, 1 merely
        // restarts the clock, and other values close the connection.
        if (s.cfg.idle > 0 && inactive_for(s, s.cfg.idle)) {
          s.last_activity = seconds_now();
          if (s.cfg.idle_action == 0) {
            s.cnx = TCPPOLL_dispara_validacao(s.ctrl.get(), g_cfg.t3) == TCPPOLL_OK
                        ? kRevalidating
                        : kCloseRequested;
            if (s.cnx == kCloseRequested) s.cnx_result = 288;
          } else if (s.cfg.idle_action != 1) {
            // Marks the close as intended, so can_retry() does not dial again.
            s.close_asked = true;
            s.cnx = kCloseRequested;
          }
        }
        if (s.cnx == before) return;
        break;
      }
      case kRevalidating: {
        const int r = TCPPOLL_ve_se_revalidou(s.ctrl.get());
        if (r == TCPPOLL_FEITO) {
          // A message started during the revalidation has been waiting in kTxWaitCnx and goes out
          // once kEstablished is reached again.
          s.cnx = kConnected;
        } else if (r == TCPPOLL_OK) {
          return;
        } else {
          s.cnx_result = r == TCPPOLL_PRAZO ? 290 : 289;
          s.cnx = kFailed;
        }
        break;
      }
      case kCloseRequested:
        if (s.ctrl && TCPPOLL_dispara_desconexao(s.ctrl.get(), g_cfg.t2) == TCPPOLL_OK) {
          s.cnx = kClosing;
        } else {
          s.cnx_result = 291;
          s.cnx = kFailed;
        }
        break;
      case kClosing: {
        const int r = TCPPOLL_ve_se_desconectou(s.ctrl.get());
        if (r == TCPPOLL_OK) return;  // still draining: the next drive looks again
        if (r == TCPPOLL_FEITO) {
          s.ctrl.reset();
          s.cnx = kClosed;
        } else {
          s.cnx_result = r == TCPPOLL_PRAZO ? 292 : 293;
          s.cnx = kFailed;
        }
        break;
      }
      case kClosed:
      case kFailed:
        settle(s);
        return;
      default:
        s.cnx_result = 294;
        s.cnx = kFailed;
        break;
    }
    if (s.cnx == before) return;
    if (s.cnx == kFailed) g_diag.cnx_result = s.cnx_result;
    changed();
  }
}

// Asks for the connection; 0 or 295-297.
int request_connection(Session& s) {
  // Only kIdle starts something. The default covers a connection already on its way or
  // established, for which asking again is a success.
  switch (s.cnx) {
    case kIdle:
      s.cnx = kRequested;
      s.requested_at = seconds_now();
      changed();
      return 0;
    case kFailed:
      return 295;
    case kCloseRequested:
    case kClosing:
      return 296;
    case kClosed:
      return 297;
    default:
      return 0;
  }
}

// Ends the transmission with a result (step 5).
void end_transmission(Session& s, int result) {
  // A failed transmission may be the first sign of a lost connection. The loss is then reported as
  // 140 in place of the caller's code, and the connection is reset.
  if (result != 0 && s.cnx == kEstablished && s.ctrl &&
      TCPPOLL_continua_conectado(s.ctrl.get()) != TCPPOLL_OK) {
    result = 140;
    vtcp::reset_connection(s);
  }
  // The second start must return before finish_transmission(), which clears the wire buffer: the
  // frame is sent again from that same buffer.
  if (result != 0 && can_retry(s)) {
    ++s.retries;
    ++g_diag.retries;
    if (s.cnx != kIdle) vtcp::reset_connection(s);
    s.tx_state = kTxStart;
    changed();
    return;
  }
  // The result is recorded first, so the close that follows an error finds no pending transmission
  // and cannot replace the code with its own.
  finish_transmission(s, result);
  if (result != 0) vtcp::request_close(s);
}

// The result of a transmission for a connection that is not (or no more)
// established; 0 while it is still on its way.
int waiting_result(const Session& s) {
  // The default covers kRequested, kConnecting, kConnected, kEstablished and kRevalidating: states
  // from which sending is possible, now or later.
  switch (s.cnx) {
    case kIdle:
      return 145;
    case kCloseRequested:
    case kClosing:
      return 139;
    case kClosed:
      return 140;
    case kFailed:
      return 138;
    default:
      return 0;
  }
}

void start_sending(Session& s) {
  s.last_activity = seconds_now();
  // One deadline of T5 seconds covers both sending and draining; a second start gets a new one.
  s.tx_deadline = s.last_activity + g_cfg.t5;
  unsigned char* w = s.wire.data();
  w[0] = s.sentinel_choice ? s.cfg.sentinel2 : s.cfg.sentinel1;
  // The payload length goes out low byte first: 300 is 0x012C and is sent as 0x2C, 0x01. The three
  // header bytes are not counted in it.
  w[1] = static_cast<unsigned char>(s.total & 0xFF);
  w[2] = static_cast<unsigned char>(s.total >> 8);
  s.sent = 0;
  s.tx_state = kTxSending;
  changed();
}

// Sends what the socket takes: 1 all handed over, 0 wait, -1 error (the
// transmission has ended).
int send_pieces(Session& s) {
  while (s.sent < s.wire.size()) {
    int n = 0;
    // TCPPOLL_OK means the whole rest was taken. TCPPOLL_FEITO means n bytes were; with n at 0 the
    // socket takes no more for now and the next drive goes on from sent.
    const int r = TCPPOLL_envia_um_bloco(s.ctrl.get(), s.wire.data() + s.sent,
                                         static_cast<int>(s.wire.size() - s.sent), &n);
    if (r == TCPPOLL_OK) {
      s.sent = s.wire.size();
    } else if (r == TCPPOLL_FEITO) {
      s.sent += static_cast<std::size_t>(n);
      if (n == 0) return 0;
    } else {
      // Resetting first puts the session in kIdle, so end_transmission() neither tests the
      // connection nor resets it a second time.
      vtcp::reset_connection(s);
      end_transmission(s, 142);
      return -1;
    }
  }
  return 1;
}

// Moves one message through start, wait, send and drain, as far as it gets in one drive. On an
// established connection the first three can follow one another in a single call.
void run_transmit(Session& s) {
  for (int step = 0; step < 6; ++step) {
    switch (s.tx_state) {
      case kTxNone:
        return;
      case kTxStart: {
        s.sent = 0;
        if (s.cnx == kIdle) {
          const int r = request_connection(s);
          if (r != 0) {
            end_transmission(s, r);
            return;
          }
          // Starts the connection within this drive instead of leaving it to the next one.
          run_connection(s);
        }
        if (s.cnx == kEstablished) {
          start_sending(s);
          break;
        }
        const int r = waiting_result(s);
        if (r != 0 && s.cnx != kIdle) {
          end_transmission(s, r);
          return;
        }
        s.tx_state = kTxWaitCnx;
        return;
      }
      // This wait has no deadline of its own. It ends when the connection is established or
      // reaches a state for which waiting_result() gives a code.
      case kTxWaitCnx: {
        if (s.cnx == kEstablished) {
          start_sending(s);
          break;
        }
        const int r = waiting_result(s);
        if (r != 0) end_transmission(s, r);
        return;
      }
      case kTxSending: {
        if (s.cnx != kEstablished) {
          const int r = waiting_result(s);
          end_transmission(s, r ? r : 143);
          return;
        }
        if (seconds_now() >= s.tx_deadline) {
          end_transmission(s, 144);
          return;
        }
        const int r = send_pieces(s);
        // On -1 the transmission has already been ended or set to start again, so its state must
        // not be touched here.
        if (r <= 0) return;
        s.tx_state = kTxDraining;
        changed();
        break;
      }
      case kTxDraining: {
        if (s.cnx != kEstablished) {
          // A close under way keeps draining; a lost or failed one is reset.
          const int r = waiting_result(s);
          if (r == 139) {
            end_transmission(s, r);
            return;
          }
          vtcp::reset_connection(s);
          end_transmission(s, 140);
          return;
        }
        // Bytes handed to the socket are not yet a success: that is reported only when the
        // transmit side is empty. TCPPOLL_FEITO means some are still waiting, which is allowed
        // until the T5 deadline.
        const int r = TCPPOLL_tx_vazio(s.ctrl.get());
        if (r == TCPPOLL_OK) {
          s.last_activity = seconds_now();
          if (s.cfg.type == 0) vnetb::learn(s, vnetb::peer_station(s));
          end_transmission(s, 0);
        } else if (r == TCPPOLL_FEITO) {
          if (seconds_now() >= s.tx_deadline) end_transmission(s, 144);
        } else {
          vtcp::reset_connection(s);
          end_transmission(s, 140);
        }
        return;
      }
      default:
        end_transmission(s, 143);
        return;
    }
  }
}

// A reception error: the message is lost and the connection closed.
void rx_error(Session& s, int code) {
  free_rx(s);
  s.rx_result = code;
  g_diag.rx_error = code;
  // 165 is a failed read, so there is no connection left to close in order: it is reset, and
  // kClosed set afterwards because the reset leaves kIdle. The other codes find a working socket
  // and ask for a normal close.
  if (code == 165) {
    vtcp::reset_connection(s);
    s.cnx = kClosed;
  } else {
    vtcp::request_close(s);
  }
  changed();
}

// The deadline is set once, T6 seconds after the sentinel, and covers the whole message. It is
// tested only when no data is ready.
bool rx_deadline_passed(const Session& s) { return seconds_now() >= s.rx_deadline; }

// Takes over the bytes of a complete message. On false, rx_error() has already dropped the message
// and dealt with the connection. A queue number of 3 or more in the session's settings falls back
// to queue 0.
bool queue_push(Session& s) {
  Queue& q = g_rt->queues[s.cfg.queue < 3 ? s.cfg.queue : 0];
  if (q.ring.empty()) {
    const uint16_t n = g_cfg.filarx[s.cfg.queue < 3 ? s.cfg.queue : 0];
    if (!q.ring.make(n < 2 ? 2 : n)) {
      rx_error(s, 168);
      return false;
    }
  }
  // A full queue costs the sender its connection, so the host has to call queue_pop() often
  // enough.
  if (q.count >= q.ring.size()) {
    rx_error(s, 169);
    return false;
  }
  // The slot after the newest message, wrapped round: with head 62, count 5 and 64 slots it is 67
  // % 64 = 3.
  Message& m = q.ring[(q.head + q.count) % q.ring.size()];
  m.length = s.expected;
  m.bytes = std::move(s.rx);
  m.sid = s.sid;
  ++q.count;
  return true;
}

// Reads one frame: sentinel, two length bytes, then the payload in pieces of up to 128 bytes. The
// bound is 4 + 32765 / 128 = 259 rounds. Progress is kept in the session, so when the data or the
// rounds run out the next drive continues where this one stopped.
void run_receive(Session& s) {
  // Bounded: a drive reads at most one message.
  for (int round = 0; round < 4 + kMaxFrame / kReadPiece; ++round) {
    if (s.cnx != kEstablished || !s.ctrl) return;
    unsigned char b = 0;
    switch (s.rx_state) {
      case 0: {
        const int r = TCPPOLL_recebe_um_byte(s.ctrl.get(), &b);
        if (r == TCPPOLL_FEITO) return;
        if (r != TCPPOLL_OK) return rx_error(s, 165);
        // A byte that is neither sentinel means the frame boundary is lost. No search for the next
        // one is made; the connection is closed.
        if (b != s.cfg.sentinel1 && b != s.cfg.sentinel2) return rx_error(s, 164);
        s.last_activity = seconds_now();
        s.rx_deadline = s.last_activity + g_cfg.t6;
        s.rx_state = 1;
        changed();
        break;
      }
      case 1:
      case 2: {
        const int r = TCPPOLL_recebe_um_byte(s.ctrl.get(), &b);
        if (r == TCPPOLL_FEITO) {
          if (rx_deadline_passed(s)) rx_error(s, 167);
          return;
        }
        if (r != TCPPOLL_OK) return rx_error(s, 165);
        if (s.rx_state == 1) {
          s.expected = b;
          s.rx_state = 2;
          break;
        }
        // The first length byte is the low one: 0x2C followed by 0x01 gives 0x2C | 0x0100 = 300.
        s.expected = static_cast<uint16_t>(s.expected | (b << 8));
        // Checked before the allocation. The minimum of 8 is what the header check and the station
        // byte at index 7 rely on.
        if (s.expected >= kMaxFrame || s.expected < 8) return rx_error(s, 166);
        if (!s.rx.allocate(s.expected)) return rx_error(s, 173);
        s.rx_have = 0;
        s.rx_checked = false;
        s.rx_state = 3;
        break;
      }
      case 3: {
        // The request stops at the end of this message, so bytes of the next frame stay in the
        // socket. A payload of 300 is asked for as 128, 128 and 44 if each read is filled.
        const int want = static_cast<int>(s.expected - s.rx_have) < kReadPiece
                             ? static_cast<int>(s.expected - s.rx_have)
                             : kReadPiece;
        int got = 0;
        const int r = TCPPOLL_recebe_um_bloco(s.ctrl.get(), s.rx.data() + s.rx_have, want, &got);
        if (r == TCPPOLL_FEITO) {
          if (rx_deadline_passed(s)) rx_error(s, 167);
          return;
        }
        if (r != TCPPOLL_OK) return rx_error(s, 165);
        s.rx_have += static_cast<std::size_t>(got);
        // Done once, as soon as 8 bytes are in, so a message with a bad header is refused without
        // reading the rest.
        if (!s.rx_checked && s.rx_have >= 8) {
          s.rx_checked = true;
          if (s.cfg.type == 0) {
            const int bad = vnetb::check_header(s, s.rx.data());
            if (bad) return rx_error(s, bad);
          }
        }
        if (s.rx_have >= s.expected) s.rx_state = 4;
        break;
      }
      case 4: {
        // Must be read before queue_push(), which moves the bytes out of the session.
        const int station = s.rx.size() >= 8 ? s.rx.data()[7] : 0;
        if (!queue_push(s)) return;
        free_rx(s);
        s.last_activity = seconds_now();
        if (s.cfg.type == 0) vnetb::learn(s, station);
        changed();
        return;
      }
      default:
        return rx_error(s, 164);
    }
  }
}

// A free slot for a listener: the first empty one; when there is none, the
// established session that outstayed its reclaim age the longest is asked
// to close (the slot is free once it has gone).
int slot_for_listener() {
  const int free_slot = vtcp::first_free_slot();
  if (free_slot >= 0) return free_slot;
  const int64_t now = seconds_now();
  Session* oldest = nullptr;
  int64_t oldest_at = 0;
  for (std::size_t i = 0; i < g_rt->slots.size(); ++i) {
    Session* s = g_rt->slots[i].get();
    if (!s || s->remove || s->cnx != kEstablished || s->cfg.reclaim <= 0) continue;
    // A session with a message on its way in or out is not given up.
    if (transmitting(*s) || s->rx_state != 0) continue;
    const int64_t at = s->last_activity + s->cfg.reclaim;
    // With last activity at 100 and a reclaim age of 60, the session becomes a candidate from 161
    // on.
    if (at >= now) continue;
    if (!oldest || at < oldest_at) {
      oldest = s;
      oldest_at = at;
    }
  }
  if (oldest) vtcp::request_close(*oldest);
  // The closing session still holds its slot, so the caller has to come back at a later drive.
  return -1;
}

// Takes a listener one state further per call. allow_new is false for a paused group, so its idle
// listeners do not start.
void drive_listener(ListenGroup& g, MemPtr<Listener>& slot, bool allow_new) {
  Listener& l = *slot;
  if (l.remove) {
    // l refers into this object, so nothing may use it after the reset.
    slot.reset();
    return;
  }
  switch (l.state) {
    case 0:
      if (allow_new && g.has_addr && vtcp::first_free_slot() >= 0) l.state = 1;
      break;
    case 1: {
      if (slot_for_listener() < 0) break;
      if (!l.listen.make()) break;
      if (TCPPOLL_dispara_listen(l.listen.get(), &g.addr, g.port, 0) != TCPPOLL_OK) {
        l.listen.reset();  // tried again at the next drive
        break;
      }
      l.state = 2;
      break;
    }
    case 2: {
      const int free_slot = slot_for_listener();
      // Without a slot the listen is not polled at all, so no connection is taken that could not
      // be given a session.
      if (free_slot < 0) break;
      // The control is kept from one poll to the next until a connection fills it.
      if (!l.accepted && !l.accepted.make()) break;
      const int r = TCPPOLL_ve_se_listen_acabou(l.listen.get(), l.accepted.get());
      if (r == TCPPOLL_OK) break;
      if (r != TCPPOLL_FEITO) {
        // A failed listen is not repaired. The listener is marked in the next call and removed in
        // the one after, and serve_group() then makes a new one in its place.
        l.state = 3;
        break;
      }
      TCPPOLL_ENDERECO peer{};
      TCPPOLL_pega_outrolado(l.accepted.get(), &peer);
      // Leaves l.accepted empty, so the next poll prepares a control for the following connection
      // while this listener stays in state 2.
      Control got = std::move(l.accepted);
      // A session that cannot be made ends the connection (the control goes).
      vtcp::create_session(free_slot, &got, &peer, g.cfg, nullptr);
      break;
    }
    case 4:
      TCPPOLL_dispara_aborlisten(l.listen.get(), 0);
      l.state = 5;
      break;
    case 5:
      TCPPOLL_ve_se_aborlisten_acabou(l.listen.get());
      l.listen.reset();
      l.accepted.reset();
      l.state = 3;
      break;
    default:  // ended
      l.remove = true;
      break;
  }
}

void serve_group(ListenGroup& g) {
  if (g.count <= 0 && g.table.empty()) return;
  if (g.paused) {
    for (std::size_t i = 0; i < g.table.size(); ++i) {
      Listener* l = g.table[i].get();
      if (!l) continue;
      // Idle and ended listeners can go at once, whereas one that is starting or listening is sent
      // through the abort states first.
      if (l->state == 0 || l->state == 3) l->remove = true;
      if (l->state == 1 || l->state == 2) l->state = 4;
    }
    bool left = false;
    for (std::size_t i = 0; i < g.table.size(); ++i) {
      if (g.table[i]) drive_listener(g, g.table[i], false);
      if (g.table[i]) left = true;
    }
    // With the table gone, a resumed group builds a new one from the count then configured.
    if (!left) g.table.reset();
    return;
  }
  if (g.table.empty() && !g.table.make(static_cast<std::size_t>(g.count))) return;
  for (std::size_t i = 0; i < g.table.size(); ++i) {
    // Fills places whose listener has ended, so the group returns to its full number.
    if (!g.table[i]) g.table[i] = make_mem<Listener>();
    if (g.table[i]) drive_listener(g, g.table[i], true);
  }
}

ListenGroup* group(int n) {
  if (!g_rt || n < 0 || static_cast<std::size_t>(n) >= g_rt->groups.size()) return nullptr;
  return &g_rt->groups[static_cast<std::size_t>(n)];
}

// Compares the fields one by one, so padding bytes in the structure play no part.
bool same_address(const TCPPOLL_ENDERECO& a, const TCPPOLL_ENDERECO& b) {
  return a.familia == b.familia && a.ip == b.ip && a.porta == b.porta;
}

void free_runtime() {
  if (!g_rt) return;
  // The object was built with placement new in memory from plat::mem::alloc, so it is destroyed by
  // hand and the block released to the same allocator.
  g_rt->~Runtime();
  plat::mem::release(g_rt);
  g_rt = nullptr;
}

}  // namespace

namespace vtcp {

// Gives out the live settings. The periods are read at each use, so a change counts from then on;
// slot and group numbers are taken by install(), and queue and transmit table sizes at their first
// use.
VTCP_CONFIG& config() { return g_cfg; }
Diagnostics& diagnostics() { return g_diag; }

void restore_defaults() {
  g_cfg = kDefaults;
  g_has_own = false;
  g_own = TCPPOLL_ENDERECO{};
  g_cnxflags = 0;
  g_client_only = false;
  g_stopped = false;
  g_diag = Diagnostics{};
  vnetb::settings() = vnetb::Settings{};
}

// send() raises the counter before using it: after 41 the next id tried is 42, after 65535 it is
// 1, since 0 is skipped.
void set_transmit_counter(uint16_t value) {
  if (g_rt) g_rt->tx_counter = value;
}
bool installed() { return g_rt != nullptr; }
int64_t now() { return seconds_now(); }
const char* cfg_name() { return "VTCP.CFG"; }
const char* cfg_name2() { return "VTCPA.CFG"; }

bool own_address(TCPPOLL_ENDERECO* out) {
  if (!g_has_own) return false;
  if (out) *out = g_own;
  return true;
}
void set_stopped(bool stopped) { g_stopped = stopped; }
bool stopped() { return g_stopped; }

// A file that cannot be opened is passed over in silence, as are words that take_argument() does
// not accept. With pv_only, only words beginning with PV. are handed on, prefix included.
void read_file(const char* name, bool pv_only) {
  plat::fs::File f(plat::fs::open(name, "rt", plat::fs::kCtrlZEnds));
  if (!f) return;
  char line[302];
  // At most 300 characters come in at a time, so a word lying across that point of a longer line
  // is read as two.
  while (std::fgets(line, 301, f.get())) {
    char* p = line;
    while (*p) {
      while (*p && !is_word_byte(static_cast<unsigned char>(*p))) ++p;
      if (!*p) break;
      char* w = p;
      while (*p && is_word_byte(static_cast<unsigned char>(*p))) ++p;
      // Noted before the terminator is written: afterwards the end of the line and the end of a
      // word look alike, and p would step past the buffer's text.
      const bool end = *p == '\0';
      *p = '\0';
      if (!pv_only || pega_apos_prefixo(w, "PV.")) take_argument(w);
      if (end) break;
      ++p;
    }
  }
}

int take_argument(const char* text) {
  if (!text) return 0;
  if (vnetb::take_argument(text)) return 1;
  const char* v;
  if ((v = pega_apos_prefixo(text, "SESSOES="))) return set_decimal(v, 0, 255, &g_cfg.sessoes);
  if ((v = pega_apos_prefixo(text, "CADAVEZ="))) return set_decimal(v, 0, 255, &g_cfg.cadavez);
  if ((v = pega_apos_prefixo(text, "CTRLISTEN="))) return set_decimal(v, 0, 255, &g_cfg.ctrlisten);
  if ((v = pega_apos_prefixo(text, "FILARX="))) {
    uint16_t n;
    if (!set_decimal(v, 0, 65535, &n)) return 0;
    for (uint16_t& q : g_cfg.filarx) q = n;
    return 1;
  }
  // Reached only when the form with = directly after the name did not match. FILARX1=20 leaves
  // "1=20", which sets filarx[1] to 20; FILARX7=20 is accepted but changes nothing.
  if ((v = pega_apos_prefixo(text, "FILARX"))) {
    const char* eq = std::strchr(v, '=');
    if (!eq || eq == v) return 0;
    for (const char* d = v; d < eq; ++d)
      if (*d < '0' || *d > '9') return 0;
    const int32_t q = plat::strtol32(v);  // stops at '='; a long number saturates
    uint16_t n;
    if (!set_decimal(eq + 1, 0, 65535, &n)) return 0;
    if (q < 3) g_cfg.filarx[q] = n;  // queues of 3 and above do not exist
    return 1;
  }
  if ((v = pega_apos_prefixo(text, "FILATX="))) return set_decimal(v, 0, 65535, &g_cfg.filatx);
  struct {
    const char* key;
    uint16_t* cell;
  } const times[] = {{"T1=", &g_cfg.t1}, {"T2=", &g_cfg.t2}, {"T3=", &g_cfg.t3}, {"T4=", &g_cfg.t4},
                     {"T5=", &g_cfg.t5}, {"T6=", &g_cfg.t6}, {"T7=", &g_cfg.t7}};
  for (const auto& t : times)
    if ((v = pega_apos_prefixo(text, t.key))) return set_decimal(v, 0, 65535, t.cell);
  // Parsed into a local first, so a bad address leaves the previous one in force.
  if ((v = pega_apos_prefixo(text, "MEUIP="))) {
    TCPPOLL_ENDERECO a{};
    if (TCPPOLL_inet_addr(&a, v, 0) != TCPPOLL_OK) return 0;
    g_own = a;
    g_has_own = true;
    return 1;
  }
  if ((v = pega_apos_prefixo(text, "CNXFLAGS=")))
    return set_decimal(v, INT32_MIN, UINT32_MAX, &g_cnxflags);
  if ((v = pega_apos_prefixo(text, "SOMENTE_CLIENTE")) && *v == '\0') {
    g_client_only = true;
    return 1;
  }
  return 0;
}

int install() {
  // A second call succeeds and changes nothing; the files are not read again.
  if (g_rt) return 0;
  if (*TCPPOLL_aponta_tam_ender() <= 0) return 118;
  if (*TCPPOLL_aponta_tam_ctrl() <= 0) return 119;
  g_has_own = false;
  g_own = TCPPOLL_ENDERECO{};
  g_cnxflags = 0;
  g_client_only = false;
  g_stopped = false;
  vnetb::clear_table();
  // The own address, flags and client mode are cleared above, so that the files can set them.
  // VTCP.CFG is read second and wins where both files give the same setting.
  read_file(cfg_name2(), false);
  read_file(cfg_name(), false);
  // Raises zeros and small values to workable sizes after the files have had their say. The
  // default filarx of 64, 0, 0 becomes 64, 2, 2.
  if (g_cfg.sessoes == 0) g_cfg.sessoes = 1;
  if (g_cfg.cadavez == 0) g_cfg.cadavez = g_cfg.sessoes;
  if (g_cfg.ctrlisten == 0) g_cfg.ctrlisten = 1;
  for (uint16_t& q : g_cfg.filarx)
    if (q < 2) q = 2;
  if (g_cfg.filatx < 4) g_cfg.filatx = 4;
  vnetb::fix_subnet();
  void* m = plat::mem::alloc(sizeof(Runtime));
  if (m) g_rt = new (m) Runtime();
  if (!g_rt || !g_rt->slots.make(g_cfg.sessoes) ||
      (!g_client_only && !g_rt->groups.make(g_cfg.ctrlisten))) {
    // Also clears up after a partial success, such as slots made but no groups.
    free_runtime();
    vnetb::clear_table();  // entries the files gave
    return 103;
  }
  return 0;
}

// Waits inside the call, for up to about T7 seconds, until the sessions have closed. Only sessions
// are driven here, not the listen groups, so no new connections are accepted meanwhile.
void uninstall() {
  if (!g_rt) return;
  bool any = false;
  for (std::size_t i = 0; i < g_rt->slots.size(); ++i) {
    if (Session* s = g_rt->slots[i].get()) {
      any = true;
      request_close(*s);
    }
  }
  if (any) {
    const int64_t until = seconds_now() + g_cfg.t7;
    for (;;) {
      const uint64_t before = g_changes;
      bool left = false;
      for (std::size_t i = 0; i < g_rt->slots.size(); ++i) {
        if (!g_rt->slots[i]) continue;
        drive(static_cast<int>(i));
        if (g_rt->slots[i]) left = true;
      }
      if (!left || seconds_now() >= until) break;
      // Pauses only when a full pass changed no state; while something moves, the next pass
      // follows at once.
      if (g_changes == before) plat::time::sleep_ms(1);
    }
  }
  // Sessions still open after T7 are destroyed together with the runtime.
  free_runtime();
  vnetb::clear_table();
}

// Drives at most cadavez occupied slots per call, in turn; empty ones do not count. With 10
// occupied slots and a cadavez of 3, one call drives 0 to 2 and the next starts at 3. Each listen
// group is served in every call.
void scheduler() {
  if (!g_rt) return;
  const std::size_t n = g_rt->slots.size();
  const std::size_t todo = g_cfg.cadavez ? g_cfg.cadavez : n;
  std::size_t driven = 0;
  for (std::size_t visited = 0; visited < n && driven < todo; ++visited) {
    const std::size_t i = g_rt->next;
    g_rt->next = (i + 1) % n;
    if (!g_rt->slots[i]) continue;
    drive(static_cast<int>(i));
    ++driven;
  }
  for (std::size_t k = 0; k < g_rt->groups.size(); ++k) serve_group(g_rt->groups[k]);
}

int slot_count() { return g_rt ? static_cast<int>(g_rt->slots.size()) : 0; }

Session* session(int slot) {
  if (!g_rt || slot < 0 || static_cast<std::size_t>(slot) >= g_rt->slots.size()) return nullptr;
  return g_rt->slots[static_cast<std::size_t>(slot)].get();
}

int first_free_slot() {
  if (!g_rt) return -1;
  for (std::size_t i = 0; i < g_rt->slots.size(); ++i)
    if (!g_rt->slots[i]) return static_cast<int>(i);
  return -1;
}

// The slot is filled only at the end, so a failure on the way leaves it empty. An accepted control
// is moved in and the session starts as kConnected; an outgoing one just gets its control, and the
// connection is asked for when a message is sent.
int create_session(int slot, Control* accepted, const TCPPOLL_ENDERECO* peer,
                   const SessionConfig& cfg, const TCPPOLL_ENDERECO* bind) {
  if (!g_rt) return 113;
  if (slot < 0 || static_cast<std::size_t>(slot) >= g_rt->slots.size()) return 112;
  MemPtr<Session>& cell = g_rt->slots[static_cast<std::size_t>(slot)];
  if (cell) return 111;
  if (*TCPPOLL_aponta_tam_ender() <= 0) return 101;
  if (*TCPPOLL_aponta_tam_ctrl() <= 0) return 102;
  MemPtr<Session> s = make_mem<Session>();
  if (!s) return 104;
  s->sid.id = new_session_id();
  s->sid.slot = static_cast<uint32_t>(slot);
  s->cfg = cfg;
  s->peer = make_address(peer);
  if (!s->peer) return 105;
  if (accepted && *accepted) {
    s->ctrl = std::move(*accepted);
    s->accepted = true;
    s->cnx = kConnected;
  } else if (!s->ctrl.make()) {
    return 106;
  }
  if (bind) {
    s->has_bind = true;
    s->bind = *bind;
  }
  s->last_activity = seconds_now();
  cell = std::move(s);
  ++g_diag.sessions_made;
  changed();
  return 0;
}

int free_session(int slot) {
  Session* s = session(slot);
  if (!s) return 111;
  // A failed session's socket is ended with its control.
  if (s->cnx != kIdle && s->cnx != kClosed && s->cnx != kFailed) return 109;
  g_rt->slots[static_cast<std::size_t>(slot)].reset();
  changed();
  return 0;
}

// Removal comes first, so a session marked during one drive is freed in the next. The connection
// machine runs before the other two because both act on the state it leaves. s is no longer valid
// once free_session() has succeeded.
void drive(int slot) {
  Session* s = session(slot);
  if (!s) return;
  ++s->drives;
  if (s->remove) {
    free_session(slot);
    return;
  }
  run_connection(*s);
  run_transmit(*s);
  run_receive(*s);
}

void request_close(Session& s) {
  // Set in every state, even where nothing else changes, so that a pending message is not started
  // again on a new connection.
  s.close_asked = true;
  switch (s.cnx) {
    case kIdle:
    case kRequested:
    case kConnecting:
      // Nothing established to close down.
      s.ctrl.reset();
      s.cnx = kClosed;
      changed();
      break;
    case kConnected:
    case kEstablished:
    case kRevalidating:
      s.cnx = kCloseRequested;
      changed();
      break;
    default:
      break;
  }
}

// Also drops a half-received message, whose rest was due on the old connection. The transmit state
// is left alone, and callers that want another state than kIdle set it afterwards.
void reset_connection(Session& s) {
  s.ctrl.reset();
  s.ctrl.make();  // when this fails, the connection machine tries again
  s.cnx = kIdle;
  free_rx(s);
  changed();
}

void close_type(uint8_t type) {
  if (!g_rt) return;
  for (std::size_t i = 0; i < g_rt->slots.size(); ++i) {
    Session* s = g_rt->slots[i].get();
    if (s && s->cfg.type == type) request_close(*s);
  }
}

// Copies the three parts into one buffer behind 3 bytes kept free for the frame header, which
// start_sending() fills in. Nothing is sent here: the message starts with the next drive of the
// session, and *id is what transmit_status() and transmit_result() ask for.
int send(int slot, uint16_t* id, const void* p1, int n1, const void* p2, int n2, const void* p3,
         int n3) {
  if (!g_rt) return 113;
  Session* s = session(slot);
  if (!s) return 111;
  if (!id) return 114;
  if (s->pending_id) return 131;
  if (g_stopped) return 135;
  if (s->tx_state != kTxNone) return 147;
  const void* ps[3] = {p1, p2, p3};
  int ns[3] = {n1, n2, n3};
  std::size_t total = 0;
  for (int k = 0; k < 3; ++k) {
    // A length of -1 stands for a C string, and a null pointer then counts as empty. A part with a
    // bad length or a missing pointer gives 132 plus its index: 132, 133 or 134.
    if (ns[k] == -1)
      ns[k] = ps[k] ? static_cast<int>(std::strlen(static_cast<const char*>(ps[k]))) : 0;
    if (ns[k] < 0 || (ns[k] > 0 && !ps[k])) return 132 + k;
    total += static_cast<std::size_t>(ns[k]);
  }
  if (total >= kMaxFrame) return 133;
  if (g_rt->tx.empty() && !g_rt->tx.make(g_cfg.filatx)) return 136;
  TxEntry* slot_entry = nullptr;
  for (std::size_t i = 0; i < g_rt->tx.size() && !slot_entry; ++i)
    if (g_rt->tx[i].id == 0) slot_entry = &g_rt->tx[i];
  if (!slot_entry) return 137;
  // The last step that can fail. The entry is claimed only after it, so no error path has to give
  // one back.
  if (!s->wire.allocate(3 + total)) return 132;
  std::size_t at = 3;
  for (int k = 0; k < 3; ++k) {
    if (ns[k] > 0) std::memcpy(s->wire.data() + at, ps[k], static_cast<std::size_t>(ns[k]));
    at += static_cast<std::size_t>(ns[k]);
  }
  s->sent = 0;
  do {
    // Skips 0 and ids still in the table. The loop ends: the table has at most 65535 entries and
    // one of them is free, so at least one of the 65535 usable ids is unused.
    ++g_rt->tx_counter;
  } while (g_rt->tx_counter == 0 || entry_of(g_rt->tx_counter));
  slot_entry->id = g_rt->tx_counter;
  slot_entry->result = 0;
  slot_entry->sid = s->sid;
  s->total = static_cast<uint16_t>(total);
  s->pending_id = slot_entry->id;
  s->retries = 0;
  s->tx_result = 0;
  s->tx_state = kTxStart;
  *id = slot_entry->id;
  changed();
  return 0;
}

// Answers 0 for an unknown id or a session that has gone, 1 while under way, 3 for success and 4
// for failure. Finished entries stay until released, so a caller that does not release them fills
// the table and send() then returns 137.
int transmit_status(uint16_t id, bool release) {
  TxEntry* e = entry_of(id);
  if (!e) return 0;
  int st;
  if (e->sid.none()) {
    st = e->result == 0 ? 3 : 4;
  } else {
    // The slot may hold a later session by now, so the whole sid is compared.
    const Session* s = session(static_cast<int>(e->sid.slot));
    st = (s && s->sid == e->sid) ? 1 : 0;
  }
  // Works on an unfinished transmission too: it continues, but its result no longer reaches the
  // table.
  if (release) *e = TxEntry{};
  return st;
}

// Also 0 while the transmission is under way, so ask transmit_status() first. Codes above 255
// appear cut to one byte; -1 means an unknown id.
int transmit_result(uint16_t id) {
  const TxEntry* e = entry_of(id);
  return e ? e->result : -1;
}

bool queue_has(int q) { return queue_head(q) != nullptr; }

// The message stays in the queue, so the pointer is good until queue_pop() empties that place.
const Message* queue_head(int q) {
  if (!g_rt || q < 0 || q > 2) return nullptr;
  const Queue& r = g_rt->queues[q];
  return r.count ? &r.ring[r.head] : nullptr;
}

void queue_pop(int q) {
  if (!g_rt || q < 0 || q > 2) return;
  Queue& r = g_rt->queues[q];
  if (!r.count) return;
  // Empties the place now, so the message's bytes are not held until the ring comes round to it
  // again.
  r.ring[r.head] = Message{};
  r.head = (r.head + 1) % r.ring.size();
  --r.count;
}

// 0 until the first message has arrived, since the ring is made only then.
int queue_capacity(int q) {
  if (!g_rt || q < 0 || q > 2) return 0;
  return static_cast<int>(g_rt->queues[q].ring.size());
}

int queue_count(int q) {
  if (!g_rt || q < 0 || q > 2) return 0;
  return static_cast<int>(g_rt->queues[q].count);
}

// Without an address the own one from MEUIP= is used; with neither, the listeners stay idle. A
// change of cfg alone keeps them running and applies to sessions accepted from then on. The paused
// flag is not touched.
int listen_configure(int n, int count, const TCPPOLL_ENDERECO* addr, int port,
                     const SessionConfig& cfg) {
  ListenGroup* g = group(n);
  if (!g) return 115;
  TCPPOLL_ENDERECO a{};
  bool has = false;
  if (addr) {
    a = *addr;
    has = true;
  } else if (g_has_own) {
    a = g_own;
    has = true;
  }
  // Done before the comparison, because the stored address carries its port too.
  if (has) TCPPOLL_altera_port(&a, port);
  // Listeners on another count, address or port start anew.
  if (count != g->count || has != g->has_addr || (has && !same_address(a, g->addr)) ||
      port != g->port)
    g->table.reset();
  g->count = count < 0 ? 0 : count;
  g->has_addr = has;
  g->addr = a;
  g->port = port;
  g->cfg = cfg;
  return 0;
}

// Just sets the flag; the next scheduler() call begins to take the listeners down.
void listen_pause(int n) {
  if (ListenGroup* g = group(n)) g->paused = true;
}

void listen_resume(int n) {
  if (ListenGroup* g = group(n)) g->paused = false;
}

// Counts listeners in whatever state, including those being aborted; the function below counts
// only those in state 2.
int listener_count(int n) {
  ListenGroup* g = group(n);
  if (!g) return 0;
  int k = 0;
  for (std::size_t i = 0; i < g->table.size(); ++i) k += g->table[i] ? 1 : 0;
  return k;
}

int listeners_listening(int n) {
  ListenGroup* g = group(n);
  if (!g) return 0;
  int k = 0;
  for (std::size_t i = 0; i < g->table.size(); ++i)
    k += (g->table[i] && g->table[i]->state == 2) ? 1 : 0;
  return k;
}

}  // namespace vtcp

}  // namespace vorn::stationnet
