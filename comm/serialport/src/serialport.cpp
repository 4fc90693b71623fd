// Serial ports by number. Each open port has a reader thread that fills a
// 512-byte receive ring and a writer thread that drains a 512-byte transmit
// ring; callers only touch the rings, never across a device call. The
// transmit rings and the open flags are under one process-wide lock; a
// receive ring has one adding thread, its reader, and callers that take
// bytes one at a time, and needs no lock.
#include "vorn/serialport.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/time.hpp"

namespace {

namespace serial = vorn::plat::serial;
using vorn::plat::guarded;
using vorn::plat::guarded_void;

constexpr int kMaxPort = 16;
constexpr uint32_t kRing = 512;
constexpr uint32_t kReadChunk = 80;
constexpr uint32_t kWriteChunk = 128;
constexpr uint32_t kFlowOff = 408;  // lines drop above this many queued bytes
constexpr uint32_t kFlowOn = 102;   // and come back when the count falls to this
constexpr int kSettleMs = 130;
constexpr int kFullWaitMs = 5;
constexpr int kBackoffMs = 10;  // after a failed read or write (peer gone)
constexpr int kMaxHandlers = 4;
// Queued bytes at which a chunk wakes a sleeping taker at once.
constexpr uint32_t kWakeAt = 320;
// How long a reader watches a full receive queue before it sleeps.
constexpr int kWatchUs = 30;

void futex_wait(std::atomic<uint32_t>& word, uint32_t seen, int timeout_ms) noexcept {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  const timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen,
            timeout_ms < 0 ? nullptr : &ts, nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>& word, int n) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr,
            0);
}

void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The queues' lock is held for a few instructions at a time by callers that
// queue bytes to send and by the writer threads: a waiter watches the word
// for a while before it sleeps on it (a futex: 0 free, 1 held, 2 held with
// sleepers), as a critical section with a spin count does, and a free lock
// costs one exchange each way.
class QueueLock {
 public:
  void lock() noexcept {
    if (try_lock()) return;
    for (int i = 0; i < kSpins; ++i) {
      cpu_relax();
      if (word_.load(std::memory_order_relaxed) == 0 && try_lock()) return;
    }
    while (word_.exchange(2, std::memory_order_acquire) != 0) {
      ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, 2, nullptr,
                nullptr, 0);
    }
  }
  bool try_lock() noexcept {
    uint32_t free = 0;
    return word_.compare_exchange_strong(free, 1, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  void unlock() noexcept {
    if (word_.exchange(0, std::memory_order_release) == 2) {
      ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr,
                nullptr, 0);
    }
  }

 private:
  static constexpr int kSpins = 200;
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  std::atomic<uint32_t> word_{0};
};

// A receive ring without a lock. Its reader thread alone adds bytes and
// publishes them with the running count of bytes added; a caller takes the
// byte at the running count of bytes taken by moving that count on with one
// compare-and-swap, so callers taking at once each get a different byte.
// The counts sit on cache lines of their own: a caller taking a byte at a
// time beside a busy reader touches a line the reader writes about once per
// chunk. A slot is rewritten only once its byte is counted as taken; a
// caller that lost the race for a byte may have read a slot being rewritten
// and throws that value away (hence the slots are atomics).
struct RxRing {
  alignas(64) std::atomic<uint32_t> added{0};
  alignas(64) std::atomic<uint32_t> taken{0};
  // The reader's wait for room: a futex word moved by whoever makes room,
  // and whether the reader is (about to be) asleep on it, so that taking a
  // byte makes a system call only for a reader that really waits.
  alignas(64) std::atomic<uint32_t> room{0};
  std::atomic<uint32_t> room_waiter{0};
  bool watching = true;  // the reader's own
  alignas(64) std::atomic<unsigned char> bytes[kRing] = {};

  // What the queue holds as the reader sees it (it alone adds).
  uint32_t held_for_reader() const {
    return added.load(std::memory_order_relaxed) - taken.load(std::memory_order_seq_cst);
  }
  // The reader: sleeps up to timeout_ms while the queue holds more than
  // `most`; true when a caller made room meanwhile. While callers keep
  // making room (the last wait ended so) it first watches the word, which
  // they move once per chunk, for up to kWatchUs: a caller taking a stream
  // makes room again within microseconds, and a watch spares both sides a
  // sleep and its wake-up per chunk.
  bool wait_for_room(uint32_t most, int timeout_ms) {
    const uint32_t seen = room.load(std::memory_order_seq_cst);
    if (watching) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(kWatchUs);
      for (int k = 1;; ++k) {
        if (room.load(std::memory_order_relaxed) != seen) return true;
        cpu_relax();
        if ((k & 15) == 0 && std::chrono::steady_clock::now() >= end) break;
      }
    }
    room_waiter.store(1, std::memory_order_seq_cst);
    if (held_for_reader() > most) futex_wait(room, seen, timeout_ms);
    room_waiter.store(0, std::memory_order_relaxed);
    watching = room.load(std::memory_order_seq_cst) != seen;
    return watching;
  }
  // Room was made (a caller took the byte that leaves room for a chunk, the
  // queue was emptied, or the port closes).
  void made_room() {
    room.fetch_add(1, std::memory_order_seq_cst);
    if (room_waiter.load(std::memory_order_seq_cst)) futex_wake(room, 1);
  }
  // n bytes that fit (n <= kRing - held_for_reader()).
  void add(const unsigned char* from, uint32_t n) {
    const uint32_t a = added.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < n; ++i)
      bytes[(a + i) % kRing].store(from[i], std::memory_order_relaxed);
    added.store(a + n, std::memory_order_release);
  }
  bool empty() const {
    return added.load(std::memory_order_acquire) == taken.load(std::memory_order_relaxed);
  }
  // The next byte, or -1 when the queue is empty or `open` is clear; *left
  // is what stays queued once it is taken.
  int take_one(const std::atomic<bool>& open, uint32_t* left) {
    uint32_t t = taken.load(std::memory_order_relaxed);
    for (;;) {
      const uint32_t a = added.load(std::memory_order_acquire);
      if (a == t || !open.load(std::memory_order_acquire)) return -1;
      const unsigned char b = bytes[t % kRing].load(std::memory_order_relaxed);
      if (taken.compare_exchange_weak(t, t + 1, std::memory_order_seq_cst,
                                      std::memory_order_relaxed)) {
        *left = a - t - 1;
        return b;
      }
    }
  }
  // Drops what is queued; never moves the taken count back past bytes that
  // callers took meanwhile.
  void clear() {
    const uint32_t a = added.load(std::memory_order_acquire);
    uint32_t t = taken.load(std::memory_order_relaxed);
    while (
        static_cast<int32_t>(a - t) > 0 &&
        !taken.compare_exchange_weak(t, a, std::memory_order_seq_cst, std::memory_order_relaxed)) {}
  }
};

// A transmit ring, changed under the queue lock. The count is also an
// atomic so that the open check and the writer may read it without it.
struct Ring {
  uint32_t w = 0;
  uint32_t r = 0;
  std::atomic<uint32_t> count_{0};
  unsigned char bytes[kRing] = {};

  uint32_t count() const { return count_.load(std::memory_order_relaxed); }
  // Every change of the count also moves the process-wide unsent total.
  void set_count(uint32_t n) {
    const uint32_t was = count_.exchange(n, std::memory_order_relaxed);
    serial::note_unsent(static_cast<int64_t>(n) - static_cast<int64_t>(was));
  }
  void clear() {
    w = r = 0;
    set_count(0);
  }
  void push(unsigned char b) {
    bytes[w] = b;
    w = (w + 1) % kRing;
    set_count(count() + 1);
  }
  uint32_t peek(unsigned char* out, uint32_t max) const {
    const uint32_t c = count();
    const uint32_t n = c < max ? c : max;
    for (uint32_t i = 0; i < n; ++i) out[i] = bytes[(r + i) % kRing];
    return n;
  }
  void drop(uint32_t n) {
    r = (r + n) % kRing;
    const uint32_t left = count() - n;
    set_count(left);
    if (left == 0) r = w = 0;
  }
};

struct Port {
  // Opening, closing and the stored settings: one caller at a time.
  std::mutex ctl;
  int32_t speed = 0;
  int32_t stop = 0;
  int32_t parity = 0;
  int32_t data_bits = 0;
  std::thread reader;
  std::thread writer;
  // Made at the first opening and kept, so that a caller may signal them
  // while another closes the port.
  std::unique_ptr<serial::Event> wake;     // bytes queued for the writer
  std::unique_ptr<serial::Event> stop_ev;  // both threads are to end
  std::mutex counts_m;                     // the reader and the writer both note errors
  serial::ErrorCounts base;                // the device's counts when last looked at

  // The device for line changes, and the flow-control lines: changed by
  // callers and by the reader, so both go through this mutex.
  std::mutex lines;
  std::unique_ptr<serial::Device> dev;
  uint8_t flow = 0;

  // Changed under the process-wide queue mutex; read without it by the
  // calls that only ask whether the port is open.
  std::atomic<bool> open{false};
  Ring tx;
  RxRing rx;

  // Queuing calls counted, and the count the writer had seen when it last
  // offered the queue to the line: the transmit status waits for the
  // writer's look at what was just queued.
  std::atomic<uint32_t> tx_queued{0};
  std::atomic<uint32_t> tx_offered{0};
  std::atomic<bool> tx_line_full{false};  // the writer waits for the line
  std::atomic<bool> forbidden{false};
  std::atomic<bool> running{false};
  std::atomic<uint8_t> tag{0};
  std::atomic<SERIALPORT_TRATADOR> handler{nullptr};
  std::atomic<std::intptr_t> notify{0};
  std::atomic<uint8_t> errors{0};
};

struct Library {
  // every transmit ring and the open flags; a cache line of its own
  alignas(64) QueueLock queues;
  alignas(64) Port ports[kMaxPort + 1];
  std::atomic<bool> started{false};
  std::mutex handlers_m;
  std::atomic<SERIALPORT_TRATADOR> handlers[kMaxHandlers] = {};
  std::atomic<int> handler_count{0};
  std::atomic_flag hook_busy = ATOMIC_FLAG_INIT;
};

// Kept for the life of the process: threads of ports that the host never
// closed may still run while the process exits.
Library*& library_cell() {
  static Library* l = new Library;
  return l;
}
Library& lib() { return *library_cell(); }

int32_t g_max_ports = kMaxPort;
int32_t g_select_flags = 0;
SERIALPORT_LERX g_lerx = nullptr;

bool valid(int n) { return n >= 0 && n <= kMaxPort; }

void start_library() {
  // A load first: callers taking a byte at a time would otherwise write a
  // shared line per byte.
  if (!lib().started.load(std::memory_order_relaxed)) lib().started.store(true);
}

Port* port_of(int n) {
  if (!valid(n)) return nullptr;
  start_library();
  return &lib().ports[n];
}

bool is_open(const Port& p) { return p.open.load(); }

int baud_of(int32_t code) {
  switch (code) {
    case 0:
    case SERIALPORT_VELOC_110:
      return 110;
    case SERIALPORT_VELOC_300:
      return 300;
    case SERIALPORT_VELOC_600:
      return 600;
    case SERIALPORT_VELOC_1200:
      return 1200;
    case SERIALPORT_VELOC_2400:
      return 2400;
    case SERIALPORT_VELOC_4800:
      return 4800;
    case SERIALPORT_VELOC_19200:
      return 19200;
    case SERIALPORT_VELOC_38400:
      return 38400;
    case SERIALPORT_VELOC_57600:
      return 57600;
    case SERIALPORT_VELOC_115200:
      return 115200;
    case SERIALPORT_VELOC_230400:
      return 230400;
    default:
      return 9600;
  }
}

serial::LineSettings settings_of(const Port& p) {
  serial::LineSettings s;
  s.baud = baud_of(p.speed);
  s.data_bits = p.data_bits;
  s.parity = p.parity == 1   ? serial::Parity::kOdd
             : p.parity == 2 ? serial::Parity::kEven
                             : serial::Parity::kNone;
  s.stop = p.stop == 2                    ? serial::StopBits::kOneAndHalf
           : (p.stop == 3 || p.stop == 4) ? serial::StopBits::kTwo
                                          : serial::StopBits::kOne;
  return s;
}

unsigned flow_lines(uint8_t flow) {
  unsigned l = 0;
  if (flow & 1) l |= serial::kRts;
  if (flow & 2) l |= serial::kDtr;
  return l;
}

// Raises or drops the port's flow-control lines, when it has any.
void set_flow(Port& p, bool on) {
  std::lock_guard lock(p.lines);
  if (p.dev && p.flow) p.dev->set_lines(flow_lines(p.flow), on);
}

// 1 for a port that is not open, else 1 when the device took the change.
int line_call(int n, unsigned lines, bool on) {
  Port* p = port_of(n);
  if (!p) return 1;
  std::lock_guard lock(p->lines);
  if (!p->dev) return 1;
  return p->dev->set_lines(lines, on) ? 1 : 0;
}

// 1 when the line is active on an open port.
int line_active(int n, unsigned line) {
  Port* p = port_of(n);
  if (!p) return 0;
  std::lock_guard lock(p->lines);
  if (!p->dev) return 0;
  const auto l = p->dev->lines();
  return l && (*l & line) ? 1 : 0;
}

void note_errors(Port& p, serial::Device& d) {
  std::lock_guard lock(p.counts_m);
  const auto c = d.error_counts();
  if (!c) return;
  uint8_t bits = 0;
  if (c->parity != p.base.parity) bits |= 1;
  if (c->overrun != p.base.overrun) bits |= 2;
  if (c->framing != p.base.framing) bits |= 4;
  p.base = *c;
  if (bits) {
    p.errors.fetch_or(bits);
    serial::signal_serial_activity();
  }
}

void reader_main(Port* p, serial::Device* d) {
  unsigned char buf[kReadChunk];
  // After a read that filled its chunk the device is read again before any
  // wait.
  bool again = false;
  // Every chunk queued moves the activity count at once, but a caller asleep
  // on it is woken only when the queue holds kWakeAt bytes or this thread is
  // about to wait (a short read, a full queue): during a stream a sleeping
  // taker so costs one wake-up per few chunks instead of one per chunk,
  // while the odd answer still wakes it as soon as its last byte is queued.
  bool wake_pending = false;
  auto wake = [&] {
    if (!wake_pending) return;
    serial::signal_serial_activity();
    wake_pending = false;
  };
  while (p->running.load()) {
    // Only this thread adds bytes, so the room can only have grown since.
    const uint32_t room = kRing - p->rx.held_for_reader();
    if (room == 0) {
      wake();
      // Full queue: the device keeps what arrives until a caller takes a
      // chunk's worth (or, at the latest, shortly); then it most likely
      // holds bytes, so it is read before it is polled.
      p->rx.wait_for_room(kRing - kReadChunk, kFullWaitMs);
      again = true;
      continue;
    }
    if (!again) wake();
    const unsigned got =
        again ? serial::kReadable : d->wait(serial::kReadable, p->stop_ev.get(), nullptr, -1);
    if (!p->running.load()) break;
    int n = 0;
    again = false;
    if (got & (serial::kReadable | serial::kHangup)) {
      const uint32_t want = room < kReadChunk ? room : kReadChunk;
      n = d->read(buf, want);
      again = n == static_cast<int>(want);
      if (n < 0 || (n == 0 && (got & serial::kHangup))) {
        d->wait(0, p->stop_ev.get(), nullptr, kBackoffMs);
      }
    }
    note_errors(*p, *d);
    if (n <= 0) continue;
    p->rx.add(buf, static_cast<uint32_t>(n));
    const uint32_t held = p->rx.held_for_reader();
    if (held > kFlowOff) set_flow(*p, false);
    if (again && held < kWakeAt) {
      serial::note_serial_activity();
      wake_pending = true;
    } else {
      serial::signal_serial_activity();
      wake_pending = false;
    }
    serial::signal_descriptor(p->notify.load());
  }
  wake();
}

void writer_main(Port* p, serial::Device* d) {
  unsigned char chunk[kWriteChunk];
  auto& l = lib();
  while (p->running.load()) {
    p->wake->consume();
    uint32_t n, seen;
    {
      // Bytes stay queued until written, so the queue shows what is unsent.
      std::lock_guard lock(l.queues);
      n = p->tx.peek(chunk, kWriteChunk);
      seen = p->tx_queued.load();
    }
    if (n == 0) {
      p->tx_offered.store(seen);
      d->wait(0, p->wake.get(), p->stop_ev.get(), -1);
      continue;
    }
    uint32_t off = 0;
    while (off < n && p->running.load()) {
      const int w = d->write(chunk + off, n - off);
      if (w > 0) {
        off += static_cast<uint32_t>(w);
        bool was_full, emptied;
        {
          std::lock_guard lock(l.queues);
          was_full = p->tx.count() >= kRing;
          p->tx.drop(static_cast<uint32_t>(w));
          emptied = p->tx.count() == 0;
        }
        p->tx_offered.store(seen);
        // A caller waiting for room in a full queue goes on, and so does
        // one waiting for the transmit status to come down to nothing.
        if (was_full || emptied) serial::signal_serial_activity();
      } else if (w == 0) {
        // The line holds back the rest, and what is queued meanwhile.
        p->tx_offered.store(seen);
        p->tx_line_full.store(true);
        const unsigned got = d->wait(serial::kWritable, p->stop_ev.get(), nullptr, -1);
        p->tx_line_full.store(false);
        if ((got & serial::kHangup) && !(got & serial::kWritable)) {
          d->wait(0, p->stop_ev.get(), nullptr, kBackoffMs);
        }
      } else {
        // The line refused the bytes (peer gone): they are lost, as a
        // failed device write loses them.
        note_errors(*p, *d);
        bool was_full;
        {
          std::lock_guard lock(l.queues);
          was_full = p->tx.count() >= kRing;
          p->tx.drop(n - off);
        }
        p->tx_offered.store(seen);
        if (was_full) serial::signal_serial_activity();
        d->wait(0, p->stop_ev.get(), nullptr, kBackoffMs);
        break;
      }
    }
  }
}

void close_port(Port& p) {
  {
    std::lock_guard lock(lib().queues);
    if (!p.open) return;
    p.open = false;
  }
  // Both threads end before the descriptor goes, so none can touch a
  // descriptor number that a later open reuses.
  p.running.store(false);
  p.stop_ev->signal();
  p.rx.made_room();
  if (p.reader.joinable()) p.reader.join();
  if (p.writer.joinable()) p.writer.join();
  std::unique_ptr<serial::Device> d;
  {
    std::lock_guard lock(p.lines);
    p.dev->purge();
    p.dev->set_lines(serial::kRts | serial::kDtr, false);
    d = std::move(p.dev);
  }
  p.tag.store(0);
  p.handler.store(nullptr);
  vorn::plat::time::sleep_ms(kSettleMs);
  d.reset();
}

// Unloaded with the last library that loaded it (an emulator build the
// host unloads at every end of protocol): when no port is open any more no
// thread can reach the state, so it goes with the code instead of leaking
// at every unload. With a port still open it stays, as at process exit.
__attribute__((destructor)) void free_state_when_idle() {
  Library*& l = library_cell();
  if (!l) return;
  for (const Port& p : l->ports)
    if (p.open) return;
  delete l;
  l = nullptr;
}

void open_port(int n, Port& p) {
  if (p.forbidden.load()) return;
  if (is_open(p)) {
    // A network line whose connection closed is opened again.
    bool gone;
    {
      std::lock_guard lock(p.lines);
      gone = p.dev && p.dev->gone();
    }
    if (!gone) return;
    close_port(p);
  }
  auto d = serial::open(serial::device_path(n));
  if (!d) return;
  d->purge();
  if (!d->configure(settings_of(p))) return;
  if (!p.wake) p.wake = std::make_unique<serial::Event>();
  if (!p.stop_ev) p.stop_ev = std::make_unique<serial::Event>();
  if (!p.wake->valid() || !p.stop_ev->valid()) return;
  p.wake->consume();
  p.stop_ev->consume();
  if (auto c = d->error_counts()) {
    std::lock_guard lock(p.counts_m);
    p.base = *c;
  }
  serial::Device* raw = d.get();
  p.rx.clear();
  {
    std::lock_guard lock(p.lines);
    d->set_lines(serial::kRts | serial::kDtr, true);
    if (p.flow) d->set_lines(flow_lines(p.flow), true);
    p.dev = std::move(d);
  }
  p.running.store(true);
  {
    std::lock_guard lock(lib().queues);
    p.open = true;
  }
  const bool started = guarded(false, [&] {
    p.reader = std::thread(reader_main, &p, raw);
    p.writer = std::thread(writer_main, &p, raw);
    return true;
  });
  if (!started) {
    close_port(p);
    return;
  }
  {
    std::lock_guard lock(p.lines);
    p.dev->set_lines(serial::kDtr, true);
  }
  vorn::plat::time::sleep_ms(kSettleMs);
}

// The next byte of the receive ring, or -1; raises the flow-control lines
// when the count falls to the mark.
int take_byte(Port& p) {
  // An empty queue is answered without a write.
  if (p.rx.empty()) return -1;
  uint32_t count;
  const int b = p.rx.take_one(p.open, &count);
  if (b < 0) return -1;
  // The reader waits on a full queue: it reads on as soon as a whole chunk
  // fits (a byte of room would have it read one byte per wake-up).
  if (count == kRing - kReadChunk) p.rx.made_room();
  if (count == kFlowOn) set_flow(p, true);
  return b;
}

int queue_bytes(int n, const unsigned char** ptr, int* count) {
  Port* p = port_of(n);
  if (!p) return 2;
  int result;
  serial::Event* wake;
  {
    std::lock_guard lock(lib().queues);
    if (!p->open) return 2;
    if (!ptr || !count || !*ptr) return 0;
    while (*count >= 1 && p->tx.count() < kRing) {
      p->tx.push(**ptr);
      ++*ptr;
      --*count;
    }
    result = *count >= 1 ? 1 : 0;
    p->tx_queued.fetch_add(1);
    wake = p->wake.get();
  }
  wake->signal();
  return result;
}

void hook() {
  auto& l = lib();
  if (l.hook_busy.test_and_set()) return;
  // A handler that throws must not leave the hook busy for good.
  struct Release {
    std::atomic_flag& busy;
    ~Release() { busy.clear(); }
  } release{l.hook_busy};
  bool took;
  do {
    took = false;
    for (int n = 1; n <= kMaxPort; ++n) {
      Port& p = l.ports[n];
      const uint8_t tag = p.tag.load();
      if (tag == 0) continue;
      const int b = take_byte(p);
      if (b < 0) continue;
      took = true;
      const SERIALPORT_TRATADOR own = p.handler.load();
      if (own && own(tag, b)) continue;
      const int count = l.handler_count.load();
      for (int i = 0; i < count; ++i) {
        const SERIALPORT_TRATADOR h = l.handlers[i].load();
        if (h && h(tag, b)) break;
      }
    }
  } while (took);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int take_argument(const char* a) {
  if (!a) return 0;
  const char* rest = nullptr;
  if ((rest = vorn::plat::after_prefix_nocase(a, "PROIBE_COM"))) {
    if (!is_digit(rest[0]) || rest[1] != '\0') return 0;
    SERIALPORT_proibe_porta(rest[0] - '0');
    return 1;
  }
  if ((rest = vorn::plat::after_prefix_nocase(a, "IRQ_COM"))) {
    if (!is_digit(rest[0]) || rest[1] != '=') return 0;
    if (is_digit(rest[2])) SERIALPORT_mudou_irq(rest[0] - '0', vorn::plat::strtol32(rest + 2));
    return 1;
  }
  if ((rest = vorn::plat::after_prefix_nocase(a, "PORT_COM"))) {
    if (!is_digit(rest[0]) || rest[1] != '=') return 0;
    SERIALPORT_muda_io(rest[0] - '0', vorn::plat::strtol32(rest + 2, nullptr, 16));
    return 1;
  }
  if ((rest = vorn::plat::after_prefix_nocase(a, "SERIALPORT_FLAGS="))) {
    g_select_flags = vorn::plat::strtol32(rest);
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" {

// ---- library start and end ----

SERIALPORT_API int VR_CDECL SERIALPORT_inicia_serial(void) {
  start_library();
  return 0;
}

SERIALPORT_API void VR_CDECL SERIALPORT_encerra_serial(void) {
  guarded_void([] {
    for (int n = 0; n <= kMaxPort; ++n) {
      Port& p = lib().ports[n];
      std::lock_guard lock(p.ctl);
      close_port(p);
    }
    lib().started.store(false);
  });
}

SERIALPORT_API int VR_STDCALL SERIALPORT_tratou_argumento(const char* argumento) {
  return guarded(0, [&] {
    start_library();
    return take_argument(argumento);
  });
}

SERIALPORT_API void VR_STDCALL SERIALPORT_proibe_porta(int porta) {
  guarded_void([&] {
    Port* p = port_of(porta);
    if (!p) return;
    std::lock_guard lock(p->ctl);
    close_port(*p);
    p->forbidden.store(true);
  });
}

SERIALPORT_API void VR_STDCALL SERIALPORT_controla_fluxo(int porta, int linhas) {
  Port* p = port_of(porta);
  if (!p) return;
  std::lock_guard lock(p->lines);
  p->flow = static_cast<uint8_t>(linhas & 3);
}

SERIALPORT_API int32_t* VR_CDECL SERIALPORT_aponta_max_portas(void) { return &g_max_ports; }
SERIALPORT_API int32_t* VR_CDECL SERIALPORT_aponta_flags_select(void) { return &g_select_flags; }
SERIALPORT_API SERIALPORT_LERX* VR_CDECL SERIALPORT_aponta_pf_leRX(void) { return &g_lerx; }

// ---- opening, configuring, closing ----

SERIALPORT_API void VR_STDCALL nSERIALconf(int porta, int velocidade, int stop_bits, int paridade,
                                           int bits_dados, int /*ignorado*/) {
  guarded_void([&] {
    hook();
    Port* p = port_of(porta);
    if (!p || stop_bits == 0 || stop_bits == 4) return;
    std::lock_guard lock(p->ctl);
    if (velocidade != -1) p->speed = velocidade;
    if (stop_bits != -1) p->stop = stop_bits;
    if (paridade != -1) p->parity = paridade;
    if (bits_dados != -1) p->data_bits = bits_dados;
    open_port(porta, *p);
  });
}

SERIALPORT_API void VR_STDCALL nSERIALabre_serial(int porta) {
  guarded_void([&] {
    Port* p = port_of(porta);
    if (!p) return;
    std::lock_guard lock(p->ctl);
    open_port(porta, *p);
  });
}

SERIALPORT_API void VR_STDCALL nSERIALfecha_serial(int porta) {
  guarded_void([&] {
    Port* p = port_of(porta);
    if (!p) return;
    std::lock_guard lock(p->ctl);
    close_port(*p);
  });
}

SERIALPORT_API int VR_STDCALL nSERIALreset(int porta) {
  return guarded(1, [&] {
    Port* p = port_of(porta);
    if (!p) return 1;
    {
      std::lock_guard lock(p->ctl);
      if (!is_open(*p)) return 1;
      close_port(*p);
      open_port(porta, *p);
    }
    nSERIALativaDTR(porta);
    return nSERIALdesativaRTS(porta);
  });
}

// ---- transmit ----

SERIALPORT_API int VR_STDCALL nSERIALtransm(int porta, int byte) {
  Port* p = port_of(porta);
  if (!p) return 2;
  serial::Event* wake;
  {
    std::lock_guard lock(lib().queues);
    if (!p->open) return 2;
    if (p->tx.count() >= kRing) return 1;
    p->tx.push(static_cast<unsigned char>(byte));
    p->tx_queued.fetch_add(1);
    wake = p->wake.get();
  }
  wake->signal();
  return 0;
}

SERIALPORT_API int VR_STDCALL nSERIALbloco(int porta, unsigned char** ponteiro, int* contagem) {
  return queue_bytes(porta, const_cast<const unsigned char**>(ponteiro), contagem);
}

SERIALPORT_API int VR_STDCALL nSERIALblocoapl(int porta, const unsigned char* ponteiro,
                                              int contagem) {
  return queue_bytes(porta, &ponteiro, &contagem);
}

SERIALPORT_API int VR_STDCALL nSERIALiniciaTX(int porta) {
  Port* p = port_of(porta);
  return p && is_open(*p) ? 0 : 1;
}

// The bytes the line has not taken yet. Bytes just queued are first
// offered by the writer (a thread's turn, at most 20 ms), so that the
// status tells what the line took, not whether the writer ran yet.
SERIALPORT_API int VR_STDCALL nSERIALstatusTX(int porta) {
  Port* p = port_of(porta);
  if (!p || !is_open(*p)) return 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  while (p->tx.count() > 0 && p->tx_offered.load() != p->tx_queued.load() &&
         !p->tx_line_full.load() && is_open(*p) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  return static_cast<int>(p->tx.count());
}

// ---- receive ----

SERIALPORT_API int VR_STDCALL nSERIALleRX(int porta) {
  if (const SERIALPORT_LERX f = g_lerx) return f(porta);
  return nSERIALleRX_real(porta);
}

SERIALPORT_API int VR_STDCALL nSERIALleRX_real(int porta) {
  Port* p = port_of(porta);
  return p ? take_byte(*p) : -1;
}

SERIALPORT_API int VR_STDCALL nSERIALiniciaRX(int porta) {
  Port* p = port_of(porta);
  if (!p) return 1;
  {
    std::lock_guard lock(lib().queues);
    if (!p->open) return 1;
    p->rx.clear();
  }
  p->rx.made_room();
  set_flow(*p, true);
  return 0;
}

SERIALPORT_API int VR_STDCALL nSERIALerro(int porta, int limpa) {
  Port* p = port_of(porta);
  if (!p || !is_open(*p)) return 0;
  // Asked before every byte a driver takes: a clean line writes nothing.
  const uint8_t errors = p->errors.load();
  if (errors == 0 || !limpa) return errors;
  return p->errors.exchange(0);
}

// ---- lines ----

SERIALPORT_API int VR_STDCALL nSERIALativaRTS(int porta) {
  return line_call(porta, serial::kRts, true);
}
SERIALPORT_API int VR_STDCALL nSERIALdesativaRTS(int porta) {
  return line_call(porta, serial::kRts, false);
}
SERIALPORT_API int VR_STDCALL nSERIALativaDTR(int porta) {
  return line_call(porta, serial::kDtr, true);
}
SERIALPORT_API int VR_STDCALL n_ativaSERIAL(int porta) {
  return line_call(porta, serial::kDtr, true);
}
SERIALPORT_API int VR_STDCALL nSERIALdesativaDTR(int porta) {
  return line_call(porta, serial::kDtr, false);
}

SERIALPORT_API int VR_STDCALL nSERIAL_CTSativo(int porta) {
  return line_active(porta, serial::kCts);
}
SERIALPORT_API int VR_STDCALL nSERIAL_DSRativo(int porta) {
  return line_active(porta, serial::kDsr);
}

// ---- special handling ----

SERIALPORT_API int VR_STDCALL SERIALPORT_tratamento_func_especial(int porta, int marca,
                                                                  SERIALPORT_TRATADOR tratador) {
  Port* p = port_of(porta);
  if (!p) return 1;
  p->handler.store(tratador);
  p->tag.store(static_cast<uint8_t>(marca));
  return 0;
}

SERIALPORT_API int VR_STDCALL SERIALPORT_registrou_func_tratamento(SERIALPORT_TRATADOR tratador) {
  if (!tratador) return 0;
  auto& l = lib();
  std::lock_guard lock(l.handlers_m);
  const int n = l.handler_count.load();
  if (n >= kMaxHandlers) return 0;
  l.handlers[n].store(tratador);
  l.handler_count.store(n + 1);
  return 1;
}

SERIALPORT_API void VR_STDCALL SERIALPORT_Ev_tratamento_especial(int porta, intptr_t evento) {
  if (Port* p = port_of(porta)) p->notify.store(evento);
}

SERIALPORT_API void VR_CDECL SERIALPORT_escalador(void) { hook(); }

// ---- kept for older callers ----

SERIALPORT_API void VR_STDCALL nSERIALmodoRTS(int, int) {}
SERIALPORT_API void VR_STDCALL SERIALPORT_limpa_aux_rx(int) {}
SERIALPORT_API void VR_STDCALL SERIALPORT_ativa_break(int, int) {}
SERIALPORT_API void VR_STDCALL SERIALPORT_muda_io(int, int) {}
SERIALPORT_API int VR_STDCALL SERIALPORT_mudou_irq(int, int) { return 1; }
SERIALPORT_API int VR_STDCALL SERIALPORT_testa_uart(int) { return 1; }

}  // extern "C"
