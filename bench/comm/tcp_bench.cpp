// The TCP libraries on loopback, each beside the plain socket code doing
// the same: throughput through the polling data calls, the cost of one
// poll, accepts through the acceptor thread and its one-at-a-time cell,
// tcpframe round trips against a socat echo, and a select over 64 sockets.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vorn/selectpoll.h"
#include "vorn/tcpframe.h"
#include "vorn/tcppoll.h"
#include "vorn/testing/tcp.hpp"

namespace {

namespace vt = vorn::testing;
constexpr std::size_t kBlock = 64 * 1024;

// Owns a tcppoll control block as raw bytes, since its size is asked of the library at run time.
// The block is initialised on construction and ended before the memory goes.
struct Ctrl {
  std::vector<unsigned char> mem;
  Ctrl() : mem(static_cast<std::size_t>(*TCPPOLL_aponta_tam_ctrl()) + 16) {
    TCPPOLL_inicializa(get());
  }
  ~Ctrl() { TCPPOLL_encerra(get()); }
  TCPPOLL_CTRL* get() { return reinterpret_cast<TCPPOLL_CTRL*>(mem.data()); }
  // Takes the socket descriptor from the first four bytes of the control block, so the plain
  // benchmarks depend on that layout. The memcpy avoids reading an int through an unrelated
  // pointer type.
  int sock() {
    int32_t s;
    std::memcpy(&s, mem.data(), 4);
    return s;
  }
};

// A connected pair over loopback: `ours` through tcppoll, `theirs` plain.
struct Link {
  // Declared first, so the listener exists before the connection starts and outlives it.
  vt::SilentListener lst;
  Ctrl ours;
  int theirs = -1;
  Link() {
    TCPPOLL_ENDERECO a{};
    TCPPOLL_inet_addr(&a, "127.0.0.1", lst.port());
    TCPPOLL_dispara_conexao(ours.get(), &a, 5, nullptr);
    while (TCPPOLL_ve_se_conectou(ours.get()) == 0) sched_yield();
    // The kernel finishes the handshake from the listen backlog, so the connect above can complete
    // before this accept is called.
    theirs = accept4(lst.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  }
  ~Link() { close(theirs); }
};

// Reads and discards until told to stop. The 50 ms poll limit lets the thread see the flag even
// when no data comes; relaxed order is enough, as the flag guards no other data.
void drain(int fd, std::atomic<bool>& stop) {
  std::vector<char> buf(kBlock);
  while (!stop.load(std::memory_order_relaxed)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    if (recv(fd, buf.data(), buf.size(), 0) <= 0) break;
  }
}

void BM_SendThroughTcppoll(benchmark::State& st) {
  Link l;
  std::atomic<bool> stop{false};
  std::thread reader(drain, l.theirs, std::ref(stop));
  std::vector<char> block(kBlock, 'x');
  for (auto _ : st) {
    std::size_t off = 0;
    while (off < block.size()) {
      // Reset before each call, so one that accepts nothing adds 0 to off. A partial send resumes
      // at off, and a result of 1 yields to the reader.
      int n = 0;
      const int r = TCPPOLL_envia_um_bloco(l.ours.get(), block.data() + off,
                                           static_cast<int>(block.size() - off), &n);
      if (r == 2) st.SkipWithError("send failed");
      off += static_cast<std::size_t>(n);
      if (r == 1) sched_yield();
    }
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kBlock));
  stop = true;
  // Shutting down wakes the reader with end of stream. The join has to come before Link's
  // destructor closes the descriptor the thread uses.
  shutdown(l.theirs, SHUT_RDWR);
  reader.join();
}
BENCHMARK(BM_SendThroughTcppoll);

void BM_SendPlainNonblocking(benchmark::State& st) {
  Link l;
  // Sends on the very socket tcppoll connected, so both send benchmarks run with the same socket
  // options.
  const int fd = l.ours.sock();
  std::atomic<bool> stop{false};
  std::thread reader(drain, l.theirs, std::ref(stop));
  std::vector<char> block(kBlock, 'x');
  for (auto _ : st) {
    std::size_t off = 0;
    while (off < block.size()) {
      // MSG_NOSIGNAL turns a send to a closed peer into an error return, where SIGPIPE would end
      // the process.
      const ssize_t n = send(fd, block.data() + off, block.size() - off, MSG_NOSIGNAL);
      if (n > 0) off += static_cast<std::size_t>(n);
      else sched_yield();
    }
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kBlock));
  stop = true;
  shutdown(l.theirs, SHUT_RDWR);
  reader.join();
}
BENCHMARK(BM_SendPlainNonblocking);

// Keeps the receiver supplied. The accepted socket is a blocking one, so send waits here whenever
// the buffers are full.
void flood(int fd, std::atomic<bool>& stop) {
  std::vector<char> buf(kBlock, 'y');
  while (!stop.load(std::memory_order_relaxed))
    if (send(fd, buf.data(), buf.size(), MSG_NOSIGNAL) <= 0) break;
}

void BM_ReceiveThroughTcppoll(benchmark::State& st) {
  Link l;
  std::atomic<bool> stop{false};
  std::thread writer(flood, l.theirs, std::ref(stop));
  std::vector<char> buf(kBlock);
  int64_t total = 0;
  for (auto _ : st) {
    int n = 0;
    const int r =
        TCPPOLL_recebe_um_bloco(l.ours.get(), buf.data(), static_cast<int>(buf.size()), &n);
    // Counts the bytes that arrived, as a call may bring less than a full buffer or none;
    // iterations times kBlock would overstate the rate.
    if (r == 0) total += n;
    else if (r == 2) st.SkipWithError("receive failed");
  }
  st.SetBytesProcessed(total);
  stop = true;
  // The flag alone is not enough: nobody reads any more, so the writer may be stuck in send on
  // full buffers until the shutdown makes it fail.
  shutdown(l.theirs, SHUT_RDWR);
  writer.join();
}
BENCHMARK(BM_ReceiveThroughTcppoll);

void BM_ReceivePlainNonblocking(benchmark::State& st) {
  Link l;
  const int fd = l.ours.sock();
  std::atomic<bool> stop{false};
  std::thread writer(flood, l.theirs, std::ref(stop));
  std::vector<char> buf(kBlock);
  int64_t total = 0;
  for (auto _ : st) {
    const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n > 0) total += n;
  }
  st.SetBytesProcessed(total);
  stop = true;
  shutdown(l.theirs, SHUT_RDWR);
  writer.join();
}
BENCHMARK(BM_ReceivePlainNonblocking);

// One poll of an idle connection: health check, zero-wait poll, nothing.
void BM_IdlePollCall(benchmark::State& st) {
  Link l;
  unsigned char b;
  for (auto _ : st) benchmark::DoNotOptimize(TCPPOLL_recebe_um_byte(l.ours.get(), &b));
}
BENCHMARK(BM_IdlePollCall);

void BM_IdlePlainPoll(benchmark::State& st) {
  Link l;
  const int fd = l.ours.sock();
  for (auto _ : st) {
    pollfd p{fd, POLLIN, 0};
    // A timeout of 0 returns at once, and nothing is ever sent on this link, so the bare system
    // call is what gets timed.
    benchmark::DoNotOptimize(poll(&p, 1, 0));
  }
}
BENCHMARK(BM_IdlePlainPoll);

void BM_TxVazio(benchmark::State& st) {
  Link l;
  // Nothing has been sent through ours, so this times the answer for an empty send queue.
  for (auto _ : st) benchmark::DoNotOptimize(TCPPOLL_tx_vazio(l.ours.get()));
}
BENCHMARK(BM_TxVazio);

int connect_to(int port) { return vt::connect_loopback(port); }

void BM_AcceptThroughAcceptor(benchmark::State& st) {
  Ctrl lst;
  TCPPOLL_ENDERECO any{};
  TCPPOLL_inet_addr(&any, "127.0.0.1", 0);
  const int port = vt::free_port();
  if (TCPPOLL_dispara_listen(lst.get(), &any, port, 0) != 0) st.SkipWithError("listen");
  for (auto _ : st) {
    const int c = connect_to(port);
    // A fresh block receives each accepted connection and is ended at the close of the iteration,
    // so its set-up and tear-down are timed too.
    Ctrl out;
    while (TCPPOLL_ve_se_listen_acabou(lst.get(), out.get()) != 1) sched_yield();
    close(c);
  }
  st.SetItemsProcessed(int64_t(st.iterations()));
}
BENCHMARK(BM_AcceptThroughAcceptor)->UseRealTime();

void BM_AcceptPlain(benchmark::State& st) {
  vt::SilentListener lst;
  for (auto _ : st) {
    const int c = connect_to(lst.port());
    const int a = accept4(lst.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    // Linger on with zero seconds makes close reset the connection, so the many short connections
    // do not pile up in TIME_WAIT.
    const linger lg{1, 0};
    setsockopt(a, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(a);
    close(c);
  }
  st.SetItemsProcessed(int64_t(st.iterations()));
}
BENCHMARK(BM_AcceptPlain)->UseRealTime();

void BM_TcpframeRoundTrip(benchmark::State& st) {
  // Static because the library may call this function several times, for both sizes and to settle
  // the iteration count; one echo process serves them all.
  static vt::SocatEcho echo;
  TCPFRAME_CONEXAO rec;
  TCPFRAME_cria(&rec);
  TCPFRAME_muda_ip(&rec, "127.0.0.1");
  TCPFRAME_muda_port(&rec, echo.port());
  if (TCPFRAME_conecta(&rec) != 0) st.SkipWithError("connect");
  const std::string msg(static_cast<std::size_t>(st.range(0)), 'm');
  std::vector<char> buf(msg.size());
  for (auto _ : st) {
    uint16_t n = 0;
    if (TCPFRAME_x_envia_e_recebe(&rec, msg.data(), static_cast<int>(msg.size()), &n, buf.data(),
                                  static_cast<int>(buf.size()), 5) != 0)
      st.SkipWithError("round trip");
  }
  TCPFRAME_destroi(&rec);
}
BENCHMARK(BM_TcpframeRoundTrip)->Arg(100)->Arg(8192)->UseRealTime();

// Loops because recv may return part of what was asked. True means all n bytes arrived; end of
// stream or an error gives false.
bool read_n(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

void BM_BlockingFramedRoundTrip(benchmark::State& st) {
  static vt::SocatEcho echo;
  const int fd = vt::connect_loopback(echo.port());
  const int one = 1;
  // Turns off Nagle's algorithm, so a small frame is not held back waiting for an acknowledgement.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::size_t len = static_cast<std::size_t>(st.range(0));
  std::string wire(2 + len, 'm');
  // The length goes first, low byte before high: 100 becomes 64 00 in hex and 8192 becomes 00 20.
  // Two bytes limit a message to 65535.
  wire[0] = static_cast<char>(len & 0xFF);
  wire[1] = static_cast<char>(len >> 8);
  std::vector<char> buf(len + 2);
  for (auto _ : st) {
    send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
    if (!read_n(fd, buf.data(), 2)) st.SkipWithError("read");
    // The casts keep a byte of 0x80 or more from turning negative before the two halves are
    // joined; 00 20 gives 8192 again.
    const std::size_t n =
        static_cast<unsigned char>(buf[0]) | (static_cast<unsigned char>(buf[1]) << 8);
    if (!read_n(fd, buf.data(), n)) st.SkipWithError("read");
  }
  close(fd);
}
BENCHMARK(BM_BlockingFramedRoundTrip)->Arg(100)->Arg(8192)->UseRealTime();

// Holds 64 connected pairs as 128 descriptors. Even positions are the watched ends; the odd ones
// stay open so that the watched ends do not report a hang-up.
struct Pairs {
  std::vector<int> fds;
  Pairs() {
    for (int i = 0; i < 64; ++i) {
      int sv[2];
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
      fds.push_back(sv[0]);
      fds.push_back(sv[1]);
    }
  }
  ~Pairs() {
    for (int fd : fds) close(fd);
  }
};

void BM_Selecionou64(benchmark::State& st) {
  Pairs p;
  SELECTPOLL_CONJ t;
  for (auto _ : st) {
    // The set is rebuilt in every iteration, and that cost is measured. Nothing is written to the
    // pairs, so all 64 ends are writable and none readable, and there is nothing to wait for.
    SELECTPOLL_zera(&t);
    for (int i = 0; i < 64; ++i)
      SELECTPOLL_inclui(&t, p.fds[2 * i], SELECTPOLL_LEITURA | SELECTPOLL_ESCRITA);
    benchmark::DoNotOptimize(SELECTPOLL_selecionou(&t, 0, 0));
  }
}
BENCHMARK(BM_Selecionou64);

void BM_DirectPoll64(benchmark::State& st) {
  Pairs p;
  pollfd fds[64];
  for (auto _ : st) {
    // Refilled each time to match the rebuilding in BM_Selecionou64, with the same even-numbered
    // ends and the same two events.
    for (int i = 0; i < 64; ++i) fds[i] = pollfd{p.fds[2 * i], POLLIN | POLLOUT, 0};
    benchmark::DoNotOptimize(poll(fds, 64, 0));
  }
}
BENCHMARK(BM_DirectPoll64);

}  // namespace

BENCHMARK_MAIN();
