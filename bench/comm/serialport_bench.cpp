// serialport over a pseudo-terminal: throughput each way, the latency from
// a peer write to the byte seen through nSERIALleRX, and the wake-ups of an
// idle open port; side by side with a plain blocking read() loop and with a
// 10 ms polling loop like the one of the Windows build.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "vorn/serialport.h"

namespace {

// The name VORNPLAT_COM5 that OpenPort sets spells out the same number, so the two must change
// together.
constexpr int kPort = 5;
constexpr std::size_t kBlock = 64 * 1024;

// A raw-mode pair that owns both descriptors. If openpty fails, both stay -1 and path stays empty.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  Pty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    // Raw mode stops the terminal layer from echoing, translating or line-buffering. Otherwise
    // control characters in the payload would be acted on, and the lone "x" of the latency runs
    // would wait for a newline.
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    path = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// A write may accept only part of the block, so p and n move on by what was taken. It stops at the
// first 0 or -1 and reports nothing to the caller.
void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

std::size_t read_n(int fd, std::size_t n) {
  char buf[4096];
  std::size_t got = 0;
  while (got < n) {
    // The smaller of the two sizes keeps this from taking bytes beyond n; a 64 KiB block needs at
    // least 16 reads of 4096.
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got));
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// Opens port kPort on a fresh pty; the slave end kept by the pair is closed
// so that the port is its only reader.
struct OpenPort {
  Pty pty;
  OpenPort() {
    // The final 1 replaces the path left by an earlier benchmark's pty, which no longer exists.
    setenv("VORNPLAT_COM5", pty.path.c_str(), 1);
    nSERIALconf(kPort, 11, 1, 0, 8, 0);
    close(pty.slave);
    // With -1 here ~Pty does not close the number again, when it might already belong to another
    // open file.
    pty.slave = -1;
  }
  // This body runs before the pty member is destroyed, so the port is closed while the master end
  // is still open.
  ~OpenPort() { nSERIALfecha_serial(kPort); }
  bool ok() const { return nSERIALiniciaTX(kPort) == 0; }
};

const std::string& payload() {
  static const std::string s = [] {
    std::string p(kBlock, '\0');
    // Bytes run 7, 138, then 269 - 256 = 13. As 131 is odd, any 256 in a row hold every byte value
    // once, control characters and zero included.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>(i * 131 + 7);
    return p;
  }();
  return s;
}

// ---- throughput ----

void BM_port_receive(benchmark::State& state) {
  OpenPort port;
  if (!port.ok()) return state.SkipWithError("port did not open");
  for (auto _ : state) {
    // The writer needs its own thread because a 64 KiB write can block until the other end is
    // read. Starting and joining it is part of the timed iteration, here and in the other
    // throughput runs.
    std::thread peer([&] { write_all(port.pty.master, payload().data(), kBlock); });
    std::size_t got = 0;
    while (got < kBlock) {
      // Each call yields at most one byte, and a negative result means try again. Zero is a valid
      // payload byte, so the test is >= 0.
      if (nSERIALleRX(kPort) >= 0) ++got;
    }
    peer.join();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

void BM_port_transmit(benchmark::State& state) {
  OpenPort port;
  if (!port.ok()) return state.SkipWithError("port did not open");
  for (auto _ : state) {
    std::thread peer([&] { read_n(port.pty.master, kBlock); });
    auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(payload().data()));
    int n = static_cast<int>(kBlock);
    while (n > 0) {
      // The loop relies on the call advancing p and lowering n through their addresses; it ends
      // when n reaches 0. A result of 1 gives up the CPU so that the peer can drain the pty.
      if (nSERIALbloco(kPort, &p, &n) == 1) std::this_thread::yield();
    }
    // Joining waits until the peer has read the block, so the time covers delivery and not just
    // queueing.
    peer.join();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

void BM_blocking_read_receive(benchmark::State& state) {
  Pty pty;
  for (auto _ : state) {
    std::thread peer([&] { write_all(pty.master, payload().data(), kBlock); });
    read_n(pty.slave, kBlock);
    peer.join();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

// The Windows build's shape: look every 10 ms, then read in 80-byte chunks.
struct PollingReader {
  int fd;
  std::atomic<bool> run{true};
  // A running total that is not reset between iterations; callers wait for its value at the start
  // plus what they send.
  std::atomic<std::size_t> got{0};
  std::thread t;
  explicit PollingReader(int fd) : fd(fd) {
    // Without O_NONBLOCK an empty read would block, so the thread would neither poll nor notice
    // that run was cleared.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    t = std::thread([this] {
      char buf[80];
      while (run) {
        const ssize_t r = read(this->fd, buf, sizeof buf);
        if (r > 0) {
          got += static_cast<std::size_t>(r);
          // The sleep is only for an empty read. While data keeps coming, a 64 KiB block takes at
          // least 820 reads of 80 bytes with no pause.
          continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~PollingReader() {
    run = false;
    // The join can take up to about 10 ms, the rest of the current sleep.
    t.join();
  }
};

void BM_polling_10ms_receive(benchmark::State& state) {
  Pty pty;
  // Declared after pty, so the thread is joined before the descriptor it reads is closed.
  PollingReader reader(pty.slave);
  for (auto _ : state) {
    const std::size_t target = reader.got + kBlock;
    std::thread peer([&] { write_all(pty.master, payload().data(), kBlock); });
    while (reader.got < target) std::this_thread::yield();
    peer.join();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

// ---- latency: one byte from the peer until the reader has it ----

void BM_port_latency(benchmark::State& state) {
  OpenPort port;
  if (!port.ok()) return state.SkipWithError("port did not open");
  for (auto _ : state) {
    write_all(port.pty.master, "x", 1);
    while (nSERIALleRX(kPort) < 0) {}
  }
}

void BM_blocking_read_latency(benchmark::State& state) {
  Pty pty;
  char c;
  for (auto _ : state) {
    // One thread writes and then reads, so no hand-over to another thread of this process is in
    // the figure.
    write_all(pty.master, "x", 1);
    (void)!read(pty.slave, &c, 1);
  }
}

void BM_polling_10ms_latency(benchmark::State& state) {
  Pty pty;
  PollingReader reader(pty.slave);
  for (auto _ : state) {
    // Taken before the write; read afterwards, got might already include the byte and the wait
    // would not end.
    const std::size_t target = reader.got + 1;
    write_all(pty.master, "x", 1);
    while (reader.got < target) std::this_thread::yield();
  }
}

// ---- wake-ups of an idle open port ----

int64_t voluntary_switches_except(pid_t skip) {
  int64_t total = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    // Entries are named by thread id. The measuring thread is left out because its own sleep would
    // count as a switch.
    if (std::stoi(e.path().filename().string()) == skip) continue;
    std::ifstream in(e.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      // Matching at position 0 keeps out the "nonvoluntary_ctxt_switches:" line; the prefix is 24
      // characters long, so substr(24) starts at the number.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoll(line.substr(24));
    }
  }
  return total;
}

void idle_wakeups(benchmark::State& state, const std::function<void()>& idle_for_a_second) {
  const pid_t self = static_cast<pid_t>(gettid());
  double per_second = 0;
  for (auto _ : state) {
    const int64_t before = voluntary_switches_except(self);
    idle_for_a_second();
    // The difference is a rate per second only because the callback idles for one second. Each
    // iteration overwrites it, so the last one is reported.
    per_second = double(voluntary_switches_except(self) - before);
  }
  state.counters["wakeups_per_s"] = per_second;
}

void BM_port_idle_wakeups(benchmark::State& state) {
  OpenPort port;
  if (!port.ok()) return state.SkipWithError("port did not open");
  idle_wakeups(state, [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
}

void BM_polling_10ms_idle_wakeups(benchmark::State& state) {
  Pty pty;
  // Two such loops, as a port had a reader and a writer.
  PollingReader a(pty.slave);
  // Each loop wakes about 100 times a second, so the pair should come near 200.
  PollingReader b(pty.slave);
  idle_wakeups(state, [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
}

}  // namespace

BENCHMARK(BM_port_receive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_blocking_read_receive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_polling_10ms_receive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_port_transmit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_port_latency)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_blocking_read_latency)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Each byte may wait out a 10 ms sleep, so the fixed 200 iterations bound the run to roughly two
// seconds.
BENCHMARK(BM_polling_10ms_latency)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_port_idle_wakeups)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_polling_10ms_idle_wakeups)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_MAIN();
