// A serial line behind a network serial server: Telnet with the COM port
// control option. The peer is another process, so every wait here is on
// real monotonic time, never on the test clock.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "serial_backend.hpp"
#include "vorn/plat/net.hpp"
#include "vorn/plat/testing.hpp"

namespace vorn::plat::serial {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Telnet.
constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kSe = 240;
constexpr unsigned char kBinary = 0, kSga = 3, kComPort = 44;

// COM port control: client codes; the server answers with 100 + code.
enum : unsigned char {
  kSetBaud = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kSetLineStateMask = 10,
  kSetModemStateMask = 11,
  kPurgeData = 12,
  kServer = 100,
};

constexpr std::size_t kMaxSub = 64;              // longer subnegotiations are dropped whole
constexpr std::size_t kMaxReceived = 64 * 1024;  // past this the socket is left to TCP
constexpr std::size_t kWriteChunk = 4096;        // data bytes escaped per write
constexpr std::size_t kMaxUnsent = 64 * 1024;    // answers a server never reads: a dead line
constexpr int kConnectMs = 3000, kNegotiateMs = 3000, kAnswerMs = 2000, kPurgeMs = 1000;
constexpr int kControlSendMs = 1000;

bool port_number(std::string_view s, int* out) {
  if (s.empty() || s.size() > 5) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return false;
  *out = v;
  return true;
}

int ms_left(Clock::time_point end) {
  const auto left = std::chrono::ceil<milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

class Rfc2217Device final : public Device::Backend {
 public:
  // Takes the connected socket.
  explicit Rfc2217Device(int fd) : fd_(fd) {}
  ~Rfc2217Device() override { net::close_socket(fd_); }

  // Offers the options and waits for the server to take COM port control.
  bool negotiate() {
    {
      std::lock_guard lock(rx_m_);
      ask(kWill, kComPort);
      ask(kWill, kBinary);
      ask(kDo, kBinary);
      ask(kWill, kSga);
      ask(kDo, kSga);
    }
    const auto end = Clock::now() + milliseconds(kNegotiateMs);
    std::unique_lock lock(rx_m_);
    for (;;) {
      pump(false);
      if (us_[kComPort] == kYes) break;
      if (us_[kComPort] == kNo || closed_.load() || Clock::now() >= end) return false;
      lock.unlock();
      net::poll_one(fd_, POLLIN, std::min(ms_left(end), 50));
      lock.lock();
    }
    lock.unlock();
    // Parity, framing, overrun and break; every modem line.
    return send_sub(kSetLineStateMask, {0x1E}) && send_sub(kSetModemStateMask, {0xFF});
  }

  // A socket whose negotiation is taken as done (the fuzz seam).
  void assume_negotiated() {
    std::lock_guard lock(rx_m_);
    us_[kComPort] = kYes;
  }

  bool configure(const LineSettings& s) override {
    termios t{};
    if (!make_termios(s, &t)) return false;  // the same limits as a terminal
    const uint32_t baud = static_cast<uint32_t>(s.baud);
    const unsigned char size = static_cast<unsigned char>(s.data_bits);
    const unsigned char parity = s.parity == Parity::kOdd ? 2 : s.parity == Parity::kEven ? 3 : 1;
    const unsigned char stop = s.stop == StopBits::kTwo          ? 2
                               : s.stop == StopBits::kOneAndHalf ? 3
                                                                 : 1;
    {
      std::lock_guard lock(rx_m_);
      for (auto& a : answers_) a.got = false;
    }
    const bool sent =
        send_sub(kSetBaud,
                 {static_cast<unsigned char>(baud >> 24), static_cast<unsigned char>(baud >> 16),
                  static_cast<unsigned char>(baud >> 8), static_cast<unsigned char>(baud)}) &&
        send_sub(kSetDataSize, {size}) && send_sub(kSetParity, {parity}) &&
        send_sub(kSetStopSize, {stop}) && send_sub(kSetControl, {1});
    if (!sent) return false;
    const auto end = Clock::now() + milliseconds(kAnswerMs);
    std::unique_lock lock(rx_m_);
    for (;;) {
      pump(true);
      const bool all = answers_[kSetBaud].got && answers_[kSetDataSize].got &&
                       answers_[kSetParity].got && answers_[kSetStopSize].got;
      if (all) {
        return answers_[kSetBaud].value == baud && answers_[kSetDataSize].value == size &&
               answers_[kSetParity].value == parity && answers_[kSetStopSize].value == stop;
      }
      if (closed_.load() || Clock::now() >= end) return false;
      // The reader thread may take the answer off the socket first.
      answered_.wait_for(lock, milliseconds(std::min(ms_left(end), 10)));
    }
  }

  void purge() override {
    send_sub(kPurgeData, {3});
    std::lock_guard lock(rx_m_);
    received_.clear();
    taken_ = 0;
    purging_ = true;
    purge_end_ = Clock::now() + milliseconds(kPurgeMs);
  }

  int read(void* buf, std::size_t n) override {
    std::lock_guard lock(rx_m_);
    pump(false);
    const std::size_t held = received_.size() - taken_;
    if (held == 0) return closed_.load() ? -1 : 0;
    const std::size_t k = std::min(n, held);
    std::memcpy(buf, received_.data() + taken_, k);
    taken_ += k;
    if (taken_ == received_.size()) {
      received_.clear();
      taken_ = 0;
    }
    return static_cast<int>(k);
  }

  int write(const void* buf, std::size_t n) override {
    std::lock_guard lock(tx_m_);
    if (closed_.load()) return -1;
    if (!flush()) return closed_.load() ? -1 : 0;
    if (n == 0) return 0;
    // The escaped chunk is taken whole: what the socket does not take now
    // waits in the send buffer, so an escape is never split from its byte.
    const std::size_t k = std::min(n, kWriteChunk);
    const auto* p = static_cast<const unsigned char*>(buf);
    for (std::size_t i = 0; i < k; ++i) {
      out_.push_back(static_cast<char>(p[i]));
      if (p[i] == kIac) out_.push_back(static_cast<char>(kIac));
    }
    flush();
    return static_cast<int>(k);
  }

  unsigned wait(unsigned want, const Event* a, const Event* b, int timeout_ms) override {
    if (want & kReadable) woken_.consume();
    unsigned ready = readiness(want);
    if (ready) return ready;
    pollfd fds[4];
    nfds_t n = 0;
    int sock = -1, wake = -1, ea = -1, eb = -1;
    if (want & (kReadable | kWritable)) {
      short ev = 0;
      if (want & kReadable) ev |= POLLIN;
      if (want & kWritable) ev |= POLLOUT;
      sock = static_cast<int>(n);
      fds[n++] = pollfd{fd_, ev, 0};
    }
    if (want & kReadable) {
      wake = static_cast<int>(n);
      fds[n++] = pollfd{woken_.fd(), POLLIN, 0};
    }
    if (a && a->valid()) {
      ea = static_cast<int>(n);
      fds[n++] = pollfd{a->fd(), POLLIN, 0};
    }
    if (b && b->valid()) {
      eb = static_cast<int>(n);
      fds[n++] = pollfd{b->fd(), POLLIN, 0};
    }
    int r;
    do {
      r = ::poll(fds, n, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return 0;
    unsigned got = 0;
    if (ea >= 0 && (fds[ea].revents & POLLIN)) got |= kEventA;
    if (eb >= 0 && (fds[eb].revents & POLLIN)) got |= kEventB;
    if (sock >= 0 || wake >= 0) got |= readiness(want);
    // A wake-up that brought only control bytes answers 0, so the caller
    // looks at the lines and the error counts again.
    return got;
  }

  bool set_lines(unsigned lines, bool on) override {
    bool ok = true;
    if (lines & kDtr) {
      ok = send_sub(kSetControl, {static_cast<unsigned char>(on ? 8 : 9)}) && ok;
      set_own(kDtr, on);
    }
    if (lines & kRts) {
      ok = send_sub(kSetControl, {static_cast<unsigned char>(on ? 11 : 12)}) && ok;
      set_own(kRts, on);
    }
    return ok;
  }

  bool set_break(bool on) override {
    return send_sub(kSetControl, {static_cast<unsigned char>(on ? 5 : 6)});
  }

  std::optional<unsigned> lines() override {
    std::lock_guard lock(rx_m_);
    pump(true);
    return modem_ | own_.load();
  }

  std::optional<ErrorCounts> error_counts() override {
    std::lock_guard lock(rx_m_);
    pump(true);
    return errors_;
  }

  bool gone() override { return closed_.load(); }

 private:
  enum Opt : unsigned char { kNo, kAsked, kYes };
  enum class In { kData, kIac, kOption, kSub, kSubIac };
  struct Answer {
    bool got = false;
    uint32_t value = 0;
  };

  void set_own(unsigned line, bool on) {
    if (on) own_.fetch_or(line);
    else own_.fetch_and(~line);
  }

  // What holds now, after taking what the socket has.
  unsigned readiness(unsigned want) {
    unsigned r = 0;
    if (want & kReadable) {
      std::lock_guard lock(rx_m_);
      pump(false);
      if (received_.size() > taken_) r |= kReadable;
      if (closed_.load()) r |= kHangup;
    }
    if (want & kWritable) {
      std::lock_guard lock(tx_m_);
      if (closed_.load()) r |= kHangup;
      else if (flush()) r |= kWritable;
    }
    return r;
  }

  // Takes what the socket holds through the decoder (rx_m_ held). A caller
  // other than the reader wakes it when it took anything, since the reader
  // may be asleep on the socket that has just been emptied.
  void pump(bool wake_reader) {
    unsigned char buf[4096];
    bool took = false;
    while (!closed_.load() && received_.size() - taken_ < kMaxReceived) {
      const ssize_t r = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (r > 0) {
        took = true;
        decode(buf, static_cast<std::size_t>(r));
        if (static_cast<std::size_t>(r) < sizeof buf) break;
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      closed_.store(true);  // end of stream or a reset: hang-up
      took = true;
    }
    if (took && wake_reader) woken_.signal();
  }

  void decode(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char c = p[i];
      switch (in_) {
        case In::kData:
          if (c == kIac) in_ = In::kIac;
          else data(c);
          break;
        case In::kIac:
          if (c == kIac) {
            data(c);
            in_ = In::kData;
          } else if (c >= kWill && c <= kDont) {
            verb_ = c;
            in_ = In::kOption;
          } else if (c == kSb) {
            sub_.clear();
            sub_long_ = false;
            in_ = In::kSub;
          } else {
            in_ = In::kData;  // NOP, GA, SE out of place, ...: ignored
          }
          break;
        case In::kOption:
          option(verb_, c);
          in_ = In::kData;
          break;
        case In::kSub:
          if (c == kIac) in_ = In::kSubIac;
          else sub_byte(c);
          break;
        case In::kSubIac:
          if (c == kIac) {
            sub_byte(c);
            in_ = In::kSub;
          } else if (c == kSe) {
            if (!sub_long_) subnegotiation();
            in_ = In::kData;
          } else {
            // A command inside a subnegotiation: treated as its end.
            in_ = In::kData;
          }
          break;
      }
    }
  }

  void sub_byte(unsigned char c) {
    if (sub_.size() >= kMaxSub) sub_long_ = true;
    else sub_.push_back(static_cast<char>(c));
  }

  void data(unsigned char c) {
    if (purging_) {
      if (Clock::now() < purge_end_) return;  // sent before the purge
      purging_ = false;
    }
    received_.push_back(static_cast<char>(c));
  }

  // Sends a request for an option (rx_m_ held).
  void ask(unsigned char verb, unsigned char opt) {
    (verb == kWill ? us_ : him_)[opt] = kAsked;
    send_raw({kIac, verb, opt});
  }

  // Option negotiation with the loop rule: no answer to a request for the
  // state already in force; options not wanted are refused once.
  void option(unsigned char verb, unsigned char opt) {
    const bool ours = opt == kComPort || opt == kBinary || opt == kSga;  // we WILL these
    const bool theirs = opt == kBinary || opt == kSga;                   // we DO these
    switch (verb) {
      case kDo:
        if (!ours) {
          refuse(kWont, opt);
        } else if (us_[opt] != kYes) {
          if (us_[opt] == kNo) send_raw({kIac, kWill, opt});
          us_[opt] = kYes;
        }
        break;
      case kDont:
        if (us_[opt] != kNo) {
          if (us_[opt] == kYes) send_raw({kIac, kWont, opt});
          us_[opt] = kNo;
        }
        break;
      case kWill:
        if (!theirs) {
          refuse(kDont, opt);
        } else if (him_[opt] != kYes) {
          if (him_[opt] == kNo) send_raw({kIac, kDo, opt});
          him_[opt] = kYes;
        }
        break;
      case kWont:
        if (him_[opt] != kNo) {
          if (him_[opt] == kYes) send_raw({kIac, kDont, opt});
          him_[opt] = kNo;
        }
        break;
    }
  }

  void refuse(unsigned char verb, unsigned char opt) {
    auto& done = verb == kWont ? refused_us_ : refused_him_;
    if (done[opt]) return;
    done[opt] = true;
    send_raw({kIac, verb, opt});
  }

  void subnegotiation() {
    if (sub_.size() < 2 || static_cast<unsigned char>(sub_[0]) != kComPort) return;
    const unsigned char code = static_cast<unsigned char>(sub_[1]);
    const auto* v = reinterpret_cast<const unsigned char*>(sub_.data()) + 2;
    const std::size_t len = sub_.size() - 2;
    if (code < kServer) return;  // a client's request: not ours to answer
    const unsigned char what = static_cast<unsigned char>(code - kServer);
    switch (what) {
      case kNotifyModemState: {
        if (len < 1) return;
        unsigned m = 0;
        if (v[0] & 0x10) m |= kCts;
        if (v[0] & 0x20) m |= kDsr;
        if (v[0] & 0x40) m |= kRi;
        if (v[0] & 0x80) m |= kCd;
        if (m != modem_) {
          modem_ = m;
          signal_serial_activity();
        }
        return;
      }
      case kNotifyLineState:
        if (len < 1) return;
        if (v[0] & 0x02) ++errors_.overrun;
        if (v[0] & 0x04) ++errors_.parity;
        if (v[0] & 0x08 || v[0] & 0x10) ++errors_.framing;  // a break shows as framing
        if (v[0] & 0x1E) signal_serial_activity();
        return;
      case kPurgeData:
        if (len >= 1 && (v[0] == 1 || v[0] == 3)) purging_ = false;
        return;
      case kSetBaud:
      case kSetDataSize:
      case kSetParity:
      case kSetStopSize: {
        const std::size_t want = what == kSetBaud ? 4 : 1;
        if (len < want) return;
        uint32_t value = 0;
        for (std::size_t i = 0; i < want; ++i) value = (value << 8) | v[i];
        answers_[what] = Answer{true, value};
        answered_.notify_all();
        return;
      }
      default:
        return;
    }
  }

  // Queues bytes for the server and sends what the socket takes now.
  void send_raw(std::initializer_list<unsigned char> bytes) {
    std::lock_guard lock(tx_m_);
    if (closed_.load()) return;
    for (unsigned char c : bytes) out_.push_back(static_cast<char>(c));
    if (!flush() && out_.size() - out_sent_ > kMaxUnsent) closed_.store(true);
  }

  // A COM port request; waits (bounded) until it has left, behind any data.
  bool send_sub(unsigned char code, std::initializer_list<unsigned char> value) {
    std::unique_lock lock(tx_m_);
    if (closed_.load()) return false;
    const char head[] = {static_cast<char>(kIac), static_cast<char>(kSb),
                         static_cast<char>(kComPort), static_cast<char>(code)};
    out_.append(head, sizeof head);
    for (unsigned char c : value) {
      out_.push_back(static_cast<char>(c));
      if (c == kIac) out_.push_back(static_cast<char>(kIac));
    }
    out_.push_back(static_cast<char>(kIac));
    out_.push_back(static_cast<char>(kSe));
    const auto end = Clock::now() + milliseconds(kControlSendMs);
    while (!flush()) {
      if (closed_.load() || Clock::now() >= end) return !closed_.load();
      lock.unlock();
      net::poll_one(fd_, POLLOUT, std::min(ms_left(end), 50));
      lock.lock();
    }
    return true;
  }

  // Sends what is queued (tx_m_ held); true when nothing is left.
  bool flush() {
    while (out_sent_ < out_.size()) {
      const ssize_t r = net::send_some(fd_, out_.data() + out_sent_, out_.size() - out_sent_);
      if (r > 0) {
        out_sent_ += static_cast<std::size_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      closed_.store(true);
      return false;
    }
    out_.clear();
    out_sent_ = 0;
    return true;
  }

  const int fd_;
  std::atomic<bool> closed_{false};
  std::atomic<unsigned> own_{0};  // RTS and DTR as set

  std::mutex rx_m_;  // the decoder and what it received; taken before tx_m_
  std::condition_variable answered_;
  std::string received_;
  std::size_t taken_ = 0;
  In in_ = In::kData;
  unsigned char verb_ = 0;
  std::string sub_;
  bool sub_long_ = false;
  std::array<Opt, 256> us_{}, him_{};
  std::array<bool, 256> refused_us_{}, refused_him_{};
  std::array<Answer, 13> answers_{};
  unsigned modem_ = 0;  // nothing attached until the server tells
  ErrorCounts errors_;
  bool purging_ = false;
  Clock::time_point purge_end_{};
  Event woken_;

  std::mutex tx_m_;  // the send queue
  std::string out_;
  std::size_t out_sent_ = 0;
};

int connect_to(const std::string& host, int port) {
  in_addr addr{};
  if (!net::parse_ipv4(host.c_str(), &addr) && !net::resolve_ipv4(host.c_str(), &addr)) return -1;
  const int s = net::tcp_socket(true);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr = addr;
  const net::Error e = net::connect_start(s, a);
  bool ok = e == net::Error::kNone;
  if (e == net::Error::kInProgress || e == net::Error::kWouldBlock) {
    const int r = net::poll_one(s, POLLOUT, kConnectMs);
    int err = 0;
    ok = r > 0 && net::pending_error(s, &err) && err == 0 && net::has_peer(s);
  }
  const int one = 1;
  if (!ok || !net::set_no_delay(s) ||
      ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0) {
    net::close_socket(s);
    return -1;
  }
  return s;
}

}  // namespace

bool parse_rfc2217_url(std::string_view url, std::string* host, int* port) {
  if (!url.starts_with(kRfc2217Prefix)) return false;
  url.remove_prefix(kRfc2217Prefix.size());
  const auto colon = url.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view h = url.substr(0, colon);
  for (char c : h) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-';
    if (!ok) return false;
  }
  int p = 0;
  if (h.size() > 253 || !port_number(url.substr(colon + 1), &p)) return false;
  if (host) *host = std::string(h);
  if (port) *port = p;
  return true;
}

std::unique_ptr<Device> open_rfc2217(std::string_view url) {
  std::string host;
  int port = 0;
  if (!parse_rfc2217_url(url, &host, &port)) return nullptr;
  const int s = connect_to(host, port);
  if (s < 0) return nullptr;
  auto* raw = new (std::nothrow) Rfc2217Device(s);
  if (!raw) {
    net::close_socket(s);
    return nullptr;
  }
  std::unique_ptr<Device::Backend> b(raw);
  if (!raw->negotiate()) return nullptr;
  return std::make_unique<Device>(std::move(b));
}

}  // namespace vorn::plat::serial

namespace vorn::plat::testing {

std::unique_ptr<serial::Device> adopt_rfc2217_socket(int fd) {
  auto* raw = new (std::nothrow) serial::Rfc2217Device(fd);
  if (!raw) {
    net::close_socket(fd);
    return nullptr;
  }
  raw->assume_negotiated();
  return std::make_unique<serial::Device>(std::unique_ptr<serial::Device::Backend>(raw));
}

}  // namespace vorn::plat::testing
