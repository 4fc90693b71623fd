// Helpers of the tcppoll tests: controls in heap memory of the size the
// library publishes, and polling loops with a real-time bound.
#pragma once
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "vorn/tcppoll.h"

namespace tcptest {

using Clock = std::chrono::steady_clock;

inline int64_t elapsed_ms(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Repeats step() every millisecond while it answers `pending`, at most
// timeout_ms of real time; the last answer.
inline int poll_until(const std::function<int()>& step, int pending = 0, int timeout_ms = 10000) {
  const auto t0 = Clock::now();
  int r = step();
  while (r == pending && elapsed_ms(t0) < timeout_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    r = step();
  }
  return r;
}

inline bool eventually(const std::function<bool()>& cond, int timeout_ms = 10000) {
  return poll_until([&] { return cond() ? 1 : 0; }, 0, timeout_ms) == 1;
}

// A control of the published size in memory of its own (so ASan sees any
// use after it is freed).
class Ctrl {
 public:
  Ctrl()
      : mem_(static_cast<unsigned char*>(
            std::calloc(1, static_cast<std::size_t>(*TCPPOLL_aponta_tam_ctrl())))) {
    EXPECT_EQ(TCPPOLL_inicializa(get()), 0);
  }
  ~Ctrl() { release(); }
  Ctrl(const Ctrl&) = delete;
  Ctrl& operator=(const Ctrl&) = delete;
  TCPPOLL_CTRL* get() const { return reinterpret_cast<TCPPOLL_CTRL*>(mem_); }
  operator TCPPOLL_CTRL*() const { return get(); }
  int sock() const {
    int32_t s;
    std::memcpy(&s, mem_, sizeof s);
    return s;
  }
  // encerra, then the memory goes at once.
  void release() {
    if (!mem_) return;
    TCPPOLL_encerra(get());
    std::free(mem_);
    mem_ = nullptr;
  }

 private:
  unsigned char* mem_;
};

inline TCPPOLL_ENDERECO addr(const char* ip, int port) {
  TCPPOLL_ENDERECO a{};
  EXPECT_EQ(TCPPOLL_inet_addr(&a, ip, port), 0) << ip;
  return a;
}

inline TCPPOLL_ENDERECO loopback(int port) { return addr("127.0.0.1", port); }

// Starts a connect and polls it to an answer.
inline int connect_to(TCPPOLL_CTRL* c, int port, int seconds = 5) {
  TCPPOLL_ENDERECO a = loopback(port);
  const int r = TCPPOLL_dispara_conexao(c, &a, seconds, nullptr);
  if (r != 0) return 100 + r;
  return poll_until([&] { return TCPPOLL_ve_se_conectou(c); });
}

// Sends everything through the polling calls.
inline bool send_all(TCPPOLL_CTRL* c, const std::string& data, int timeout_ms = 20000) {
  std::size_t off = 0;
  const auto t0 = Clock::now();
  while (off < data.size()) {
    int n = 0;
    const int r =
        TCPPOLL_envia_um_bloco(c, data.data() + off, static_cast<int>(data.size() - off), &n);
    if (r == 2) return false;
    off += static_cast<std::size_t>(n);
    if (r == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (elapsed_ms(t0) > timeout_ms) return false;
  }
  return true;
}

// Receives exactly n bytes (or what came before an error or the time-out).
inline std::string recv_n(TCPPOLL_CTRL* c, std::size_t n, int timeout_ms = 10000) {
  std::string out;
  const auto t0 = Clock::now();
  while (out.size() < n && elapsed_ms(t0) < timeout_ms) {
    char buf[4096];
    int got = 0;
    const int want = static_cast<int>(std::min(sizeof buf, n - out.size()));
    const int r = TCPPOLL_recebe_um_bloco(c, buf, want, &got);
    if (r == 0) out.append(buf, static_cast<std::size_t>(got));
    else if (r == 2) break;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return out;
}

inline int sock_option(int fd, int level, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  getsockopt(fd, level, name, &v, &len);
  return v;
}

}  // namespace tcptest
