// fpdataregis's status exchange ('R'), p50 and p99 over 2000 exchanges: the
// driver loaded by name on the RFC 2217 line to drgsim (a child process on
// 127.0.0.1, stopped by its pid), beside a minimal termios client sending the
// same frames to another drgsim over a pseudo-terminal, and beside the wire
// time of the same bytes at 9600 baud with 10 bits a character. The ratios
// driver/raw and driver/wire are printed after the runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/ecfif.h"
#include "vorn/plat/dl.hpp"
#include "vorn/sim/dataregis.hpp"

namespace {

namespace dl = vorn::plat::dl;
namespace sim = vorn::sim::dataregis;
using Clock = std::chrono::steady_clock;

constexpr int kExchanges = 2000;
// Frame out (5), the status block back (FE x R 6, six bytes, sum, CR: 11),
// the host's EOT (1).
constexpr int kWireChars = 5 + 11 + 1;
constexpr double kWireUs = kWireChars * 10.0 * 1e6 / 9600.0;

double g_driver_p50 = 0, g_raw_p50 = 0;

// drgsim as a child: its first output line (the slave's path or the URL).
struct Child {
  pid_t pid = -1;
  std::string line;
  explicit Child(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(VORN_DRGSIM));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VORN_DRGSIM, argv.data());
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
};

void percentiles(benchmark::State& state, std::vector<double>& us, double* p50_out) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  const double p50 = us[us.size() / 2];
  const double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  state.counters["wire_us"] = kWireUs;
  *p50_out = p50;
}

void BM_DriverStatusOverRfc2217(benchmark::State& state) {
  Child child({"--rfc2217", "0"});
  if (child.line.rfind("rfc2217://", 0) != 0) {
    state.SkipWithError("drgsim did not start");
    return;
  }
  setenv("VORNPLAT_COM6", child.line.c_str(), 1);
  std::string error;
  dl::Handle h = dl::open("FPDATAREGIS.DLL", &error);
  if (!h) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto exec = reinterpret_cast<int(VR_STDCALL*)(int)>(dl::symbol(h, "ECFDREG_exec"));
  auto finish = reinterpret_cast<int(VR_STDCALL*)()>(dl::symbol(h, "ECFIF_fim_protocolo"));
  *ECFIF_aponta_porta_serial() = 6;
  if (!exec || exec('R') != 0) {
    state.SkipWithError("the first exchange failed");
    return;
  }
  std::vector<double> us;
  us.reserve(kExchanges);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (exec('R') != 0) state.SkipWithError("exchange failed");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  percentiles(state, us, &g_driver_p50);
  finish();
  unsetenv("VORNPLAT_COM6");
}
BENCHMARK(BM_DriverStatusOverRfc2217)->Iterations(kExchanges)->Unit(benchmark::kMicrosecond);

// Reads until a data block ends (CR after the sum, no SUB before it).
bool read_block(int fd) {
  std::string got;
  for (;;) {
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
    if (got.size() >= 5) {
      const std::size_t size = 4 + static_cast<unsigned char>(got[3]) + 2;
      if (got.size() >= size) return got[size - 1] == '\r';
    }
  }
}

void BM_RawStatusOverPty(benchmark::State& state) {
  char tmpl[] = "/tmp/dataregis_bench_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string link = dir + "/COM";
  Child child({"--link", link});
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    state.SkipWithError("cannot open the pty");
    return;
  }
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B9600);
  t.c_cflag &= ~(CSTOPB | PARENB);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  const std::string frame = sim::host_frame('R');
  const char eot = static_cast<char>(sim::kEot);
  std::vector<double> us;
  us.reserve(kExchanges);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()) ||
        !read_block(fd) || write(fd, &eot, 1) != 1) {
      state.SkipWithError("raw exchange failed");
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  percentiles(state, us, &g_raw_p50);
  close(fd);
  unlink(link.c_str());
  rmdir(dir.c_str());
}
BENCHMARK(BM_RawStatusOverPty)->Iterations(kExchanges)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_driver_p50 > 0 && g_raw_p50 > 0) {
    std::printf("p50 driver/raw %.2f, driver/wire %.3f (wire %.0f us)\n", g_driver_p50 / g_raw_p50,
                g_driver_p50 / kWireUs, kWireUs);
  }
  return 0;
}
