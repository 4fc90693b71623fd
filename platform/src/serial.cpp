#include "vorn/plat/serial.hpp"

#include <fcntl.h>
#include <linux/futex.h>
#include <linux/serial.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>

#include "serial_backend.hpp"
#include "vorn/plat/settings.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/testing_pace.hpp"
#include "vorn/plat/time.hpp"

namespace vorn::plat {

namespace testing {

// Shared by the peer object and the device the port opened on it, so either
// may go first.
struct SimSerialState {
  std::string name;
  mutable std::mutex m;
  std::condition_variable written_cv;
  bool open = false;
  int opens = 0;
  int calls = 0;
  std::string to_port;    // sent by the peer, not read yet
  std::string from_port;  // written by the port, not taken yet
  std::uint64_t delivered = 0;
  std::uint64_t written = 0;  // bytes the port wrote in all
  bool cts = false, dsr = false, ri = false, cd = false, rts = false, dtr = false;
  bool brk = false;
  std::vector<bool> breaks;
  std::vector<SimLineChange> history;
  serial::ErrorCounts errors;
  std::optional<termios> applied;
  bool paused = false;
  int ms_per_byte = 0;
  std::chrono::steady_clock::time_point busy_until{};
  // Paced sending: what the port wrote into the device's 16-byte FIFO and
  // has not reached the peer, and when (ns of the line's clock) the
  // character at its head began to go out.
  bool paced = false;
  std::string fifo;
  int64_t sending_since = 0;
  serial::Event rx_changed;  // wakes a wait for reading (data, errors)
  serial::Event tx_changed;  // wakes a wait for writing (unpaused, speed)
};

}  // namespace testing

namespace serial {

namespace {

using testing::SimSerialState;
constexpr std::string_view kSimPrefix = "sim:";

struct SimRegistry {
  std::mutex m;
  std::map<std::string, std::weak_ptr<SimSerialState>, std::less<>> names;
};

SimRegistry& sim_registry() {
  // Leaked on purpose: devices may be closed during exit.
  static SimRegistry* r = new SimRegistry;
  return *r;
}

constexpr struct {
  int baud;
  speed_t code;
} kSpeeds[] = {{110, B110},     {300, B300},     {600, B600},       {1200, B1200},
               {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
               {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};

bool speed_of(int baud, speed_t* out) {
  for (const auto& s : kSpeeds) {
    if (s.baud == baud) {
      *out = s.code;
      return true;
    }
  }
  return false;
}

int poll_retry(pollfd* fds, nfds_t n, int timeout_ms) {
  for (;;) {
    const int r = ::poll(fds, n, timeout_ms);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// The paced line's clock: the platform's monotonic one, so that a test's
// virtual clock times it too.
int64_t line_ns() {
  if (testing::virtual_clock_active()) return time::mono_ms() * 1'000'000;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One character's time: the set_slow() pace, else start, data, parity and
// stop bits at the applied speed (9600 8N1 before any set-up).
int64_t char_ns(const SimSerialState& s) {
  if (s.ms_per_byte > 0) return int64_t{s.ms_per_byte} * 1'000'000;
  if (!s.applied) return 10 * 1'000'000'000LL / 9600;
  const termios& t = *s.applied;
  int baud = 9600;
  for (const auto& b : kSpeeds) {
    if (cfgetospeed(&t) == b.code) baud = b.baud;
  }
  const tcflag_t size = t.c_cflag & CSIZE;
  const int data = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
  const int bits = 1 + data + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
  return int64_t{bits} * 1'000'000'000 / baud;
}

// The device's transmit FIFO of a paced line, as a UART's.
constexpr std::size_t kPacedFifo = 16;

bool held(const SimSerialState& s) { return s.paused || !s.dsr; }

// Moves the characters whose time has come from the FIFO to the peer
// (under the lock). A held line counts no time: its next character starts
// afresh once it goes on.
void move_due(SimSerialState& s) {
  if (s.fifo.empty()) return;
  const int64_t now = line_ns();
  if (held(s) || now < s.sending_since) {
    s.sending_since = now;
    return;
  }
  const int64_t each = char_ns(s);
  const auto n = static_cast<std::size_t>(
      std::min<int64_t>((now - s.sending_since) / each, static_cast<int64_t>(s.fifo.size())));
  if (n == 0) return;
  s.from_port.append(s.fifo, 0, n);
  s.written += n;  // reached the peer
  s.fifo.erase(0, n);
  s.sending_since += static_cast<int64_t>(n) * each;
  s.written_cv.notify_all();
  s.tx_changed.signal();
}

// Waits until the bytes not yet taken number at least n; a paced line's
// FIFO is looked at each millisecond, as its characters fall due on the
// line's clock.
bool await_written(SimSerialState& s, std::unique_lock<std::mutex>& lock, std::size_t n,
                   int timeout_ms) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    move_due(s);
    if (s.from_port.size() >= n) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    auto slice = end - now;
    if (!s.fifo.empty()) slice = std::min<decltype(slice)>(slice, std::chrono::milliseconds(1));
    s.written_cv.wait_for(lock, slice);
  }
}

// Adds the caller's events to a poll set and reads their answer back.
struct EventPoll {
  pollfd fds[4];
  nfds_t n = 0;
  int a = -1, b = -1;

  int add(int fd, short events) {
    fds[n] = pollfd{fd, events, 0};
    return static_cast<int>(n++);
  }
  void add_events(const Event* ea, const Event* eb) {
    if (ea && ea->valid()) a = add(ea->fd(), POLLIN);
    if (eb && eb->valid()) b = add(eb->fd(), POLLIN);
  }
  unsigned event_bits() const {
    unsigned r = 0;
    if (a >= 0 && (fds[a].revents & POLLIN)) r |= kEventA;
    if (b >= 0 && (fds[b].revents & POLLIN)) r |= kEventB;
    return r;
  }
};

// A terminal device: a UART, a USB adapter or a pseudo-terminal.
class TtyDevice final : public Device::Backend {
 public:
  explicit TtyDevice(int fd) : fd_(fd) {}
  ~TtyDevice() override { ::close(fd_); }

  bool configure(const LineSettings& s) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    if (!make_termios(s, &t)) return false;
    return tcsetattr(fd_, TCSANOW, &t) == 0;
  }

  void purge() override { tcflush(fd_, TCIOFLUSH); }

  int read(void* buf, std::size_t n) override {
    for (;;) {
      const ssize_t r = ::read(fd_, buf, n);
      if (r >= 0) return static_cast<int>(r);
      if (errno == EINTR) continue;
      return errno == EAGAIN ? 0 : -1;
    }
  }

  int write(const void* buf, std::size_t n) override {
    for (;;) {
      const ssize_t r = ::write(fd_, buf, n);
      if (r >= 0) return static_cast<int>(r);
      if (errno == EINTR) continue;
      return errno == EAGAIN ? 0 : -1;
    }
  }

  unsigned wait(unsigned want, const Event* a, const Event* b, int timeout_ms) override {
    EventPoll p;
    int dev = -1;
    // Without a wish the device stays out of the set, so that a hung-up
    // line does not turn a plain sleep into a busy loop.
    if (want & (kReadable | kWritable)) {
      short ev = 0;
      if (want & kReadable) ev |= POLLIN;
      if (want & kWritable) ev |= POLLOUT;
      dev = p.add(fd_, ev);
    }
    p.add_events(a, b);
    if (poll_retry(p.fds, p.n, timeout_ms) <= 0) return 0;
    unsigned r = p.event_bits();
    if (dev >= 0) {
      const short re = p.fds[dev].revents;
      if (re & POLLIN) r |= kReadable;
      if (re & POLLOUT) r |= kWritable;
      if (re & (POLLHUP | POLLERR | POLLNVAL)) r |= kHangup;
    }
    return r;
  }

  bool set_lines(unsigned lines, bool on) override {
    int bits = 0;
    if (lines & kRts) bits |= TIOCM_RTS;
    if (lines & kDtr) bits |= TIOCM_DTR;
    if (bits == 0) return true;
    // Single-bit requests: no read-modify-write of the other lines.
    return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
  }

  bool set_break(bool on) override { return ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0; }

  std::optional<unsigned> lines() override {
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return std::nullopt;
    unsigned r = 0;
    if (bits & TIOCM_CTS) r |= kCts;
    if (bits & TIOCM_DSR) r |= kDsr;
    if (bits & TIOCM_RI) r |= kRi;
    if (bits & TIOCM_CD) r |= kCd;
    if (bits & TIOCM_RTS) r |= kRts;
    if (bits & TIOCM_DTR) r |= kDtr;
    return r;
  }

  std::optional<ErrorCounts> error_counts() override {
    // A device without counters (a pseudo-terminal) never gets them: it is
    // not asked again after every read.
    if (no_counts_.load(std::memory_order_relaxed)) return std::nullopt;
    serial_icounter_struct c{};
    if (::ioctl(fd_, TIOCGICOUNT, &c) != 0) {
      if (errno == ENOTTY || errno == EINVAL) no_counts_.store(true, std::memory_order_relaxed);
      return std::nullopt;
    }
    ErrorCounts e;
    e.parity = static_cast<uint32_t>(c.parity);
    e.overrun = static_cast<uint32_t>(c.overrun) + static_cast<uint32_t>(c.buf_overrun);
    e.framing = static_cast<uint32_t>(c.frame);
    return e;
  }

 private:
  int fd_;
  std::atomic<bool> no_counts_{false};
};

// The device side of a simulated port.
class SimDevice final : public Device::Backend {
 public:
  explicit SimDevice(std::shared_ptr<SimSerialState> s) : s_(std::move(s)) {}
  ~SimDevice() override {
    std::lock_guard lock(s_->m);
    s_->open = false;
  }

  bool configure(const LineSettings& ls) override {
    Call c(*s_);
    std::lock_guard lock(s_->m);
    termios t = s_->applied.value_or(termios{});
    if (!make_termios(ls, &t)) return false;
    s_->applied = t;
    s_->tx_changed.signal();
    return true;
  }

  void purge() override {
    Call c(*s_);
    std::lock_guard lock(s_->m);
    s_->to_port.clear();
    s_->fifo.clear();  // what had not gone out, as tcflush does
  }

  int read(void* buf, std::size_t n) override {
    Call c(*s_);
    std::lock_guard lock(s_->m);
    const std::size_t k = std::min(n, s_->to_port.size());
    std::copy_n(s_->to_port.data(), k, static_cast<char*>(buf));
    s_->to_port.erase(0, k);
    s_->delivered += k;
    return static_cast<int>(k);
  }

  int write(const void* buf, std::size_t n) override {
    Call c(*s_);
    std::lock_guard lock(s_->m);
    if (s_->paused || n == 0) return 0;
    std::size_t k = n;
    if (s_->paced) {
      move_due(*s_);
      if (s_->fifo.size() >= kPacedFifo) return 0;
      if (s_->fifo.empty()) s_->sending_since = line_ns();
      k = std::min(n, kPacedFifo - s_->fifo.size());
      s_->fifo.append(static_cast<const char*>(buf), k);
      return static_cast<int>(k);
    } else if (s_->ms_per_byte > 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now < s_->busy_until) return 0;
      k = 1;
      s_->busy_until = now + std::chrono::milliseconds(s_->ms_per_byte);
    }
    s_->from_port.append(static_cast<const char*>(buf), k);
    s_->written += k;
    s_->written_cv.notify_all();
    return static_cast<int>(k);
  }

  unsigned wait(unsigned want, const Event* a, const Event* b, int timeout_ms) override {
    Call c(*s_);
    // Consume before looking, so a change made after the look still wakes
    // the poll below. A change already made (line errors, say) answers at
    // once, so that the caller looks at the device again.
    bool changed = false;
    if (want & kReadable) changed |= s_->rx_changed.consume();
    if (want & kWritable) changed |= s_->tx_changed.consume();
    int slow_ms = -1;
    {
      std::lock_guard lock(s_->m);
      unsigned ready = 0;
      if ((want & kReadable) && !s_->to_port.empty()) ready |= kReadable;
      if ((want & kWritable) && s_->paced) {
        move_due(*s_);
        if (!s_->paused && s_->fifo.size() < kPacedFifo) {
          ready |= kWritable;
        } else if (!held(*s_)) {
          // Room comes as characters leave, on a clock that may be
          // virtual; a held line is woken by its change instead.
          slow_ms = 1;
        }
      } else if ((want & kWritable) && !s_->paused) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= s_->busy_until) {
          ready |= kWritable;
        } else {
          slow_ms = static_cast<int>(
              std::chrono::ceil<std::chrono::milliseconds>(s_->busy_until - now).count());
        }
      }
      if (ready || changed) return ready;
    }
    EventPoll p;
    if (want & kReadable) p.add(s_->rx_changed.fd(), POLLIN);
    if (want & kWritable) p.add(s_->tx_changed.fd(), POLLIN);
    p.add_events(a, b);
    if (slow_ms >= 0 && (timeout_ms < 0 || slow_ms < timeout_ms)) timeout_ms = slow_ms;
    if (poll_retry(p.fds, p.n, timeout_ms) <= 0) return 0;
    return p.event_bits();
  }

  bool set_lines(unsigned lines, bool on) override {
    Call c(*s_);
    std::lock_guard lock(s_->m);
    for (unsigned line : {unsigned(kRts), unsigned(kDtr)}) {
      if (!(lines & line)) continue;
      (line == kRts ? s_->rts : s_->dtr) = on;
      s_->history.push_back({line, on, s_->delivered});
    }
    return true;
  }

  bool set_break(bool on) override {
    Call c(*s_);
    std::lock_guard lock(s_->m);
    if (s_->brk != on) s_->breaks.push_back(on);
    s_->brk = on;
    return true;
  }

  std::optional<unsigned> lines() override {
    Call c(*s_);
    std::lock_guard lock(s_->m);
    unsigned r = 0;
    if (s_->cts) r |= kCts;
    if (s_->dsr) r |= kDsr;
    if (s_->ri) r |= kRi;
    if (s_->cd) r |= kCd;
    if (s_->rts) r |= kRts;
    if (s_->dtr) r |= kDtr;
    return r;
  }

  std::optional<ErrorCounts> error_counts() override {
    Call c(*s_);
    std::lock_guard lock(s_->m);
    return s_->errors;
  }

 private:
  // Counts the calls running on the device, for the lifecycle checks.
  struct Call {
    explicit Call(SimSerialState& s) : s(s) {
      std::lock_guard lock(s.m);
      ++s.calls;
    }
    ~Call() {
      std::lock_guard lock(s.m);
      --s.calls;
    }
    SimSerialState& s;
  };

  std::shared_ptr<SimSerialState> s_;
};

std::unique_ptr<Device> open_sim(std::string_view path) {
  std::shared_ptr<SimSerialState> s;
  {
    auto& r = sim_registry();
    std::lock_guard lock(r.m);
    auto it = r.names.find(path);
    if (it != r.names.end()) s = it->second.lock();
  }
  if (!s) return nullptr;
  {
    std::lock_guard lock(s->m);
    if (s->open) return nullptr;  // exclusive, like TIOCEXCL
    s->open = true;
    ++s->opens;
  }
  return std::make_unique<Device>(std::make_unique<SimDevice>(std::move(s)));
}

}  // namespace

std::string device_path(int port) {
  if (port < 0 || port > 16) return {};
  if (auto v = settings::get("COM" + std::to_string(port)); v && !v->empty()) return *v;
  if (port == 0) return {};
  return "/dev/ttyS" + std::to_string(port - 1);
}

bool make_termios(const LineSettings& s, termios* t) {
  speed_t speed{};
  if (!t || !speed_of(s.baud, &speed)) return false;
  tcflag_t size = 0;
  switch (s.data_bits) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return false;
  }
  cfmakeraw(t);
  t->c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  t->c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t->c_cflag |= size | CLOCAL | CREAD;
  if (s.parity != Parity::kNone) {
    t->c_cflag |= PARENB;
    if (s.parity == Parity::kOdd) t->c_cflag |= PARODD;
    t->c_iflag |= INPCK;
  }
  // One and a half stop bits: a UART sends CSTOPB as 1.5 with 5 data bits.
  if (s.stop != StopBits::kOne) t->c_cflag |= CSTOPB;
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 0;
  return cfsetispeed(t, speed) == 0 && cfsetospeed(t, speed) == 0;
}

Event::Event() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Event::~Event() {
  if (fd_ >= 0) ::close(fd_);
}

void Event::signal() noexcept {
  if (fd_ < 0) return;
  const uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {}
}

bool Event::consume() noexcept {
  if (fd_ < 0) return false;
  uint64_t v = 0;
  for (;;) {
    if (::read(fd_, &v, sizeof v) == static_cast<ssize_t>(sizeof v)) return v != 0;
    if (errno != EINTR) return false;
  }
}

namespace {

// The activity count is a futex word; waiters say they are there so that a
// signal without waiters stays a plain increment.
std::atomic<uint32_t> g_activity{0};
std::atomic<int> g_activity_waiters{0};

int64_t mono_ns() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

uint32_t serial_activity() noexcept { return g_activity.load(); }

std::atomic<int64_t> g_unsent{0};

void note_unsent(int64_t delta) noexcept { g_unsent.fetch_add(delta, std::memory_order_relaxed); }

int64_t unsent_bytes() noexcept { return g_unsent.load(std::memory_order_relaxed); }

void signal_serial_activity() noexcept {
  g_activity.fetch_add(1);
  if (g_activity_waiters.load() > 0)
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&g_activity), FUTEX_WAKE_PRIVATE, INT32_MAX,
              nullptr, nullptr, 0);
}

void note_serial_activity() noexcept { g_activity.fetch_add(1); }

bool wait_for_serial_activity(uint32_t seen, int64_t deadline_ms) noexcept {
  if (testing::virtual_clock_active()) {
    time::sleep_ms(1);
    sched_yield();
    return g_activity.load() != seen;
  }
  g_activity_waiters.fetch_add(1);
  bool moved = false;
  for (;;) {
    if (g_activity.load() != seen) {
      moved = true;
      break;
    }
    constexpr int64_t kFar = INT64_MAX / 1'000'000;  // a deadline past this never comes
    const int64_t left = (deadline_ms < kFar ? deadline_ms : kFar) * 1'000'000 - mono_ns();
    if (left <= 0) break;
    const timespec ts{static_cast<time_t>(left / 1'000'000'000),
                      static_cast<long>(left % 1'000'000'000)};
    // Returns at once when the word no longer holds `seen`.
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&g_activity), FUTEX_WAIT_PRIVATE, seen, &ts,
              nullptr, 0);
  }
  g_activity_waiters.fetch_sub(1);
  return moved;
}

void signal_descriptor(std::intptr_t fd) noexcept {
  if (fd <= 0 || fd > INT32_MAX) return;
  const uint64_t one = 1;
  while (::write(static_cast<int>(fd), &one, sizeof one) < 0 && errno == EINTR) {}
}

Device::Device(std::unique_ptr<Backend> b) : b_(std::move(b)) {}
Device::~Device() = default;
bool Device::configure(const LineSettings& s) { return b_->configure(s); }
void Device::purge() { b_->purge(); }
int Device::read(void* buf, std::size_t n) { return b_->read(buf, n); }
int Device::write(const void* buf, std::size_t n) { return b_->write(buf, n); }
unsigned Device::wait(unsigned want, const Event* a, const Event* b, int timeout_ms) {
  return b_->wait(want, a, b, timeout_ms);
}
bool Device::set_lines(unsigned lines, bool on) { return b_->set_lines(lines, on); }
bool Device::set_break(bool on) { return b_->set_break(on); }
bool Device::gone() { return b_->gone(); }
std::optional<unsigned> Device::lines() { return b_->lines(); }
std::optional<ErrorCounts> Device::error_counts() { return b_->error_counts(); }

std::unique_ptr<Device> open(std::string_view path) {
  if (path.empty()) return nullptr;
  if (path.starts_with(kSimPrefix)) return open_sim(path);
  if (path.starts_with(kRfc2217Prefix)) return open_rfc2217(path);
  const std::string p(path);
  const int fd = ::open(p.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Exclusive use; this also refuses files that are not terminals.
  if (::ioctl(fd, TIOCEXCL) != 0) {
    ::close(fd);
    return nullptr;
  }
  // From here the backend owns the descriptor.
  std::unique_ptr<Device::Backend> b(new (std::nothrow) TtyDevice(fd));
  if (!b) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<Device>(std::move(b));
}

}  // namespace serial

namespace testing {

SimSerialPort::SimSerialPort(std::string_view name) : state_(std::make_shared<SimSerialState>()) {
  state_->name = std::string(name);
  if (!state_->name.starts_with(serial::kSimPrefix)) state_->name.insert(0, serial::kSimPrefix);
  auto& r = serial::sim_registry();
  std::lock_guard lock(r.m);
  r.names[state_->name] = state_;
}

SimSerialPort::~SimSerialPort() {
  auto& r = serial::sim_registry();
  std::lock_guard lock(r.m);
  auto it = r.names.find(state_->name);
  if (it != r.names.end() && it->second.lock() == state_) r.names.erase(it);
}

const std::string& SimSerialPort::name() const { return state_->name; }

void SimSerialPort::send(std::string_view bytes) {
  {
    std::lock_guard lock(state_->m);
    state_->to_port.append(bytes);
  }
  state_->rx_changed.signal();
}

std::size_t SimSerialPort::pending() const {
  std::lock_guard lock(state_->m);
  return state_->to_port.size();
}

std::uint64_t SimSerialPort::delivered() const {
  std::lock_guard lock(state_->m);
  return state_->delivered;
}

std::uint64_t SimSerialPort::written() const {
  std::lock_guard lock(state_->m);
  return state_->written;
}

std::string SimSerialPort::take_written(std::size_t n, int timeout_ms) {
  std::unique_lock lock(state_->m);
  serial::await_written(*state_, lock, n, timeout_ms);
  const std::size_t k = std::min(n, state_->from_port.size());
  std::string out = state_->from_port.substr(0, k);
  state_->from_port.erase(0, k);
  return out;
}

namespace {

// A peer's line change wakes a driver that waits for serial activity, and
// a port's writer that a paced line held on DSR.
void set_peer_line(SimSerialState& s, bool SimSerialState::*line, bool on) {
  bool changed;
  {
    std::lock_guard lock(s.m);
    serial::move_due(s);  // what left before the change
    changed = s.*line != on;
    s.*line = on;
  }
  if (!changed) return;
  s.tx_changed.signal();
  serial::signal_serial_activity();
}

}  // namespace

void SimSerialPort::set_cts(bool on) { set_peer_line(*state_, &SimSerialState::cts, on); }
void SimSerialPort::set_dsr(bool on) { set_peer_line(*state_, &SimSerialState::dsr, on); }
void SimSerialPort::set_ri(bool on) { set_peer_line(*state_, &SimSerialState::ri, on); }
void SimSerialPort::set_cd(bool on) { set_peer_line(*state_, &SimSerialState::cd, on); }

std::vector<bool> SimSerialPort::breaks() const {
  std::lock_guard lock(state_->m);
  return state_->breaks;
}

bool SimSerialPort::wait_written(std::size_t n, int timeout_ms) const {
  std::unique_lock lock(state_->m);
  return serial::await_written(*state_, lock, n, timeout_ms);
}

bool SimSerialPort::rts() const {
  std::lock_guard lock(state_->m);
  return state_->rts;
}

bool SimSerialPort::dtr() const {
  std::lock_guard lock(state_->m);
  return state_->dtr;
}

std::vector<SimLineChange> SimSerialPort::history() const {
  std::lock_guard lock(state_->m);
  return state_->history;
}

void SimSerialPort::clear_history() {
  std::lock_guard lock(state_->m);
  state_->history.clear();
}

void SimSerialPort::inject_errors(unsigned parity, unsigned overrun, unsigned framing) {
  {
    std::lock_guard lock(state_->m);
    state_->errors.parity += parity;
    state_->errors.overrun += overrun;
    state_->errors.framing += framing;
  }
  state_->rx_changed.signal();
}

std::optional<termios> SimSerialPort::applied() const {
  std::lock_guard lock(state_->m);
  return state_->applied;
}

void SimSerialPort::pause(bool on) {
  {
    std::lock_guard lock(state_->m);
    serial::move_due(*state_);
    state_->paused = on;
  }
  state_->tx_changed.signal();
}

void SimSerialPort::set_slow(int ms_per_byte) {
  {
    std::lock_guard lock(state_->m);
    serial::move_due(*state_);
    state_->ms_per_byte = std::max(ms_per_byte, 0);
    if (ms_per_byte <= 0) state_->busy_until = {};
  }
  state_->tx_changed.signal();
}

void pace(SimSerialPort& port, bool on) {
  std::shared_ptr<SimSerialState> s;
  {
    auto& r = serial::sim_registry();
    std::lock_guard lock(r.m);
    auto it = r.names.find(port.name());
    if (it != r.names.end()) s = it->second.lock();
  }
  if (!s) return;
  {
    std::lock_guard lock(s->m);
    serial::move_due(*s);
    s->paced = on;
    if (!on && !s->fifo.empty()) {
      s->from_port += s->fifo;
      s->written += s->fifo.size();
      s->fifo.clear();
      s->written_cv.notify_all();
    }
    s->sending_since = serial::line_ns();
  }
  s->tx_changed.signal();
}

bool SimSerialPort::is_open() const {
  std::lock_guard lock(state_->m);
  return state_->open;
}

int SimSerialPort::open_count() const {
  std::lock_guard lock(state_->m);
  return state_->opens;
}

int SimSerialPort::calls_in_progress() const {
  std::lock_guard lock(state_->m);
  return state_->calls;
}

}  // namespace testing

}  // namespace vorn::plat
