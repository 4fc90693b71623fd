// The session layer and the station service inside stationnet. Unit tests
// link this core statically (target stationnet_core) and drive the
// internal operations directly; that copy has its own state, apart from the
// shared library's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/stationnet.h"
#include "vorn/tcppoll.h"

namespace vorn::stationnet {

// A decimal setting value of either service: the whole text, within
// [lo, hi], stored into the cell; a value out of range is refused.
template <class T>
bool set_decimal(const char* text, int64_t lo, int64_t hi, T* cell) {
  int64_t v = 0;
  if (!plat::parse_i64(text, lo, hi, &v)) return false;
  *cell = static_cast<T>(v);
  return true;
}

// ---- memory through the platform seam, so tests can make it fail

struct MemDelete {
  template <class T>
  void operator()(T* p) const noexcept {
    if (p) {
      p->~T();
      plat::mem::release(p);
    }
  }
};
template <class T>
using MemPtr = std::unique_ptr<T, MemDelete>;

template <class T, class... A>
MemPtr<T> make_mem(A&&... a) {
  void* m = plat::mem::alloc(sizeof(T));
  if (!m) return MemPtr<T>();
  return MemPtr<T>(new (m) T(std::forward<A>(a)...));
}

// A byte buffer of a fixed size.
class Bytes {
 public:
  Bytes() = default;
  ~Bytes() { plat::mem::release(p_); }
  Bytes(Bytes&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
  Bytes& operator=(Bytes&& o) noexcept {
    if (this != &o) {
      plat::mem::release(p_);
      p_ = std::exchange(o.p_, nullptr);
      n_ = std::exchange(o.n_, 0);
    }
    return *this;
  }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  // False (and empty) when the memory cannot be had.
  bool assign(const void* src, std::size_t n);
  bool allocate(std::size_t n);
  void clear() {
    plat::mem::release(p_);
    p_ = nullptr;
    n_ = 0;
  }
  unsigned char* data() { return p_; }
  const unsigned char* data() const { return p_; }
  std::size_t size() const { return n_; }

 private:
  unsigned char* p_ = nullptr;
  std::size_t n_ = 0;
};

// A fixed array of T made through the seam.
template <class T>
class MemArray {
 public:
  MemArray() = default;
  ~MemArray() { reset(); }
  MemArray(const MemArray&) = delete;
  MemArray& operator=(const MemArray&) = delete;
  bool make(std::size_t n) {
    reset();
    if (n == 0) return true;
    void* m = plat::mem::alloc(n * sizeof(T));
    if (!m) return false;
    p_ = static_cast<T*>(m);
    for (std::size_t i = 0; i < n; ++i) new (p_ + i) T();
    n_ = n;
    return true;
  }
  void reset() {
    for (std::size_t i = n_; i > 0; --i) p_[i - 1].~T();
    plat::mem::release(p_);
    p_ = nullptr;
    n_ = 0;
  }
  T& operator[](std::size_t i) { return p_[i]; }
  const T& operator[](std::size_t i) const { return p_[i]; }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }

 private:
  T* p_ = nullptr;
  std::size_t n_ = 0;
};

// A TCP control owned by the session layer.
class Control {
 public:
  Control() = default;
  ~Control() { reset(); }
  Control(Control&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
  Control& operator=(Control&& o) noexcept {
    if (this != &o) {
      reset();
      c_ = std::exchange(o.c_, nullptr);
    }
    return *this;
  }
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  bool make();   // allocated and initialised; false when that fails
  void reset();  // ended and freed
  TCPPOLL_CTRL* get() const { return c_; }
  explicit operator bool() const { return c_ != nullptr; }

 private:
  TCPPOLL_CTRL* c_ = nullptr;
};

// ---- the session layer

// Copied into every session (16 bytes).
struct SessionConfig {
  uint8_t type = 0;         // message type; 0 is the station service's
  uint8_t queue = 0;        // receive queue 0-2
  int32_t idle = 0;         // seconds of inactivity before the idle action
  int32_t reclaim = 0;      // seconds of inactivity after which the slot may be reclaimed
  uint8_t idle_action = 3;  // 0 revalidate, 1 nothing, other close
  uint8_t sentinel1 = 207, sentinel2 = 207;
};
static_assert(sizeof(SessionConfig) == 16);

// A session's identity: its id and slot (all zero = none).
struct SessionId {
  uint32_t id = 0;
  uint32_t slot = 0;
  bool none() const { return id == 0 && slot == 0; }
  bool operator==(const SessionId&) const = default;
};

enum CnxState : uint8_t {
  kIdle = 0,
  kRequested = 1,
  kConnecting = 2,
  kConnected = 3,
  kEstablished = 4,
  kRevalidating = 5,
  kCloseRequested = 6,
  kClosing = 7,
  kClosed = 8,
  kFailed = 9,
};

enum TxState : uint8_t {
  kTxNone = 0,
  kTxStart = 1,
  kTxWaitCnx = 2,
  kTxSending = 3,
  kTxDraining = 4
};

struct Session {
  bool remove = false;
  SessionId sid;
  SessionConfig cfg;
  uint8_t tx_state = kTxNone;
  uint8_t sentinel_choice = 0;  // stays 0: sentinel 1 is sent
  uint8_t retries = 0;
  int32_t tx_result = 0;
  uint16_t total = 0;  // the sum of the three parts
  // The frame as it goes out: sentinel, length and the three parts, one
  // buffer so that a message leaves in one send (no small segments for
  // Nagle's algorithm to hold back).
  Bytes wire;
  std::size_t sent = 0;
  uint16_t pending_id = 0;
  uint8_t rx_state = 0;
  int32_t rx_result = 0;
  uint16_t expected = 0;
  Bytes rx;
  std::size_t rx_have = 0;
  uint8_t cnx = kIdle;
  int32_t cnx_result = 0;
  int64_t tx_deadline = 0, rx_deadline = 0, last_activity = 0;
  int64_t requested_at = 0;  // when the connection was requested
  bool accepted = false;     // made from an accepted connection
  bool close_asked = false;  // closed on purpose: no retry
  bool rx_checked = false;   // the station header was checked
  bool has_bind = false;
  TCPPOLL_ENDERECO bind{};
  MemPtr<TCPPOLL_ENDERECO> peer;
  Control ctrl;
  uint32_t drives = 0;  // times the scheduler drove it (tests)
};

// One waiting message of a receive queue.
struct Message {
  Bytes bytes;
  uint16_t length = 0;
  SessionId sid;
};

namespace vtcp {

// Library cells (settings) and the layer's state.
VTCP_CONFIG& config();
bool installed();
int install();
void uninstall();
void scheduler();
int take_argument(const char* text);
const char* cfg_name();
const char* cfg_name2();
// Offers every word of a settings file to take_argument (only "PV." words
// when pv_only); a missing file is skipped.
void read_file(const char* name, bool pv_only);

// Own address ("MEUIP="), connection flags and the client-only mark.
bool own_address(TCPPOLL_ENDERECO* out);
void set_stopped(bool stopped);
bool stopped();
int64_t now();

// The last reasons seen (tests and diagnosis).
struct Diagnostics {
  int32_t rx_error = 0;    // last reception error (161-174, 251-253)
  int32_t tx_result = 0;   // last final transmission result
  int32_t cnx_result = 0;  // last connection machine failure (281-298)
  uint32_t sessions_made = 0;
  uint32_t retries = 0;
};
Diagnostics& diagnostics();
// Tests: every setting back to its load default; the transmit id counter.
void restore_defaults();
void set_transmit_counter(uint16_t value);

// Sessions.
int slot_count();
Session* session(int slot);
// 0, or the reason the session could not be made; a used slot is left
// alone (111). With an accepted control (moved in) the session starts
// connected.
int create_session(int slot, Control* accepted, const TCPPOLL_ENDERECO* peer,
                   const SessionConfig& cfg, const TCPPOLL_ENDERECO* bind);
// 0, or 109 when the session is not closed (idle, closed or failed).
int free_session(int slot);
void drive(int slot);
int first_free_slot();  // -1 when none
// Asks for the close of a session (connection state 6 where it applies).
void request_close(Session& s);
// Ends the connection of a session: control ended and made anew, idle.
void reset_connection(Session& s);
void close_type(uint8_t type);

// Transmission. 0 with the id stored, or 131-137, 147.
int send(int slot, uint16_t* id, const void* p1, int n1, const void* p2, int n2, const void* p3,
         int n3);
// 0 unknown, 1 in progress, 3 done, 4 failed.
int transmit_status(uint16_t id, bool release);
int transmit_result(uint16_t id);  // the entry's result code, -1 when none

// Receive queues 0-2.
bool queue_has(int q);
const Message* queue_head(int q);
void queue_pop(int q);
int queue_capacity(int q);
int queue_count(int q);

// Listen groups.
int listen_configure(int group, int count, const TCPPOLL_ENDERECO* addr, int port,
                     const SessionConfig& cfg);
void listen_pause(int group);
void listen_resume(int group);
int listener_count(int group);       // listeners that exist now
int listeners_listening(int group);  // of them, listening

}  // namespace vtcp

namespace vnetb {

// Station settings.
struct Settings {
  uint16_t base_port = 27000;
  char subnet[6] = {'V', 'N', 'E', 'T', 'B', 0};
  uint8_t own = 0;
  uint8_t listeners = 1;
  uint16_t expiry = 3600;
  int32_t idle = 30;
  int32_t reclaim = 15;
  uint8_t idle_action = 3;
  uint8_t sentinel1 = 207, sentinel2 = 207;
  bool has_base = false;
  TCPPOLL_ENDERECO base{};
};
Settings& settings();
// "PV." settings: 1 taken, 0 not.
int take_argument(const char* text);
// Upper case, or "VNETB" when a character is outside 33-126.
void fix_subnet();
// The address of a station: 0, or 254 when unknown.
int find_address(int station, TCPPOLL_ENDERECO* out);
// Station sessions: the header check of a received message (0 or
// 251-253) and learning the peer's address after a message.
int check_header(const Session& s, const unsigned char* head);
void learn(const Session& s, int station);
// The station of a session's peer (peer port minus base port, modulo 256).
int peer_station(const Session& s);
// Station table entries (tests): 0 none, 1 permanent, 2 learned.
int entry_kind(int station);
void clear_table();

}  // namespace vnetb

// The station calls behind the VNETB_ and VTCPV_ exports.
namespace station {
int instala();
int desinstala();
int endereco(int station);
int reset();
int para();
int dispara(int station, const void* message, int length);
int verif(int release, int id);
int semaf();
int lemsg(uint16_t* sender, void* buffer);
int notifica_falha(int station);
unsigned char* config_block();
char* dump_name();
char* my_ip(char* text);
}  // namespace station

}  // namespace vorn::stationnet
