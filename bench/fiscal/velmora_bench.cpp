// fpvelmora loaded by name, exchanging ECFIF_exec(0x35) with velmorasim (a
// child on 127.0.0.1, over the RFC 2217 line), beside a minimal termios
// client writing the same frames to a velmorasim child over a pty and
// reading each reply, and beside the wire time of those bytes at 9600 baud
// with 11 bits a character: p50 and p99 of each, the ratios driver/raw and
// driver/wire. A second case answers '#' to one command in ten, so that the
// status query's cost shows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "vorn/ecfif.h"
#include "vorn/plat/dl.hpp"
#include "vorn/sim/velmora.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace dl = vorn::plat::dl;
namespace sim = vorn::sim::velmora;
using Clock = std::chrono::steady_clock;

constexpr int kExchanges = 2000;
constexpr double kWireUs = (7 + 6) * 11 * 1e6 / 9600;  // a frame and an empty reply

std::string velmorasim() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/../sim/velmorasim";
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

std::vector<std::string> sim_args(std::vector<std::string> line, int hash_every) {
  std::vector<std::string> a{velmorasim()};
  a.insert(a.end(), line.begin(), line.end());
  if (hash_every > 0) {
    a.push_back("--hash-every");
    a.push_back(std::to_string(hash_every));
  }
  return a;
}

// The driver's round trips (µs), loaded as the host loads it.
std::vector<double> driver_times(int hash_every, std::string* error) {
  vorn::testing::PeerProcess p(sim_args({"--rfc2217", "0"}, hash_every), true);
  const std::string url = p.read_line(20000);
  if (url.rfind("rfc2217://", 0) != 0) {
    *error = "velmorasim gave no URL";
    return {};
  }
  setenv("VORNPLAT_COM6", url.c_str(), 1);
  *ECFIF_aponta_porta_serial() = 6;
  dl::Handle serial = dl::open("libserialport.so", error);
  dl::Handle h = dl::open("FPVELMORA.DLL", error);
  std::vector<double> out;
  if (h && serial) {
    auto exec = reinterpret_cast<int (*)(int)>(dl::symbol(h, "ECFIF_exec"));
    if (exec(0x35) != 0) *error = "the first exchange failed";
    for (int i = 0; i < kExchanges && error->empty(); ++i) {
      const auto t0 = Clock::now();
      if (exec(0x35) != 0) *error = "an exchange failed";
      out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    reinterpret_cast<void (*)()>(dl::symbol(serial, "SERIALPORT_encerra_serial"))();
    dl::close(h);
  }
  ::kill(p.pid(), SIGTERM);
  p.wait_exit(10000);
  unsetenv("VORNPLAT_COM6");
  return out;
}

// The same frames from a plain termios client over a pty (µs each).
std::vector<double> raw_times(int hash_every, std::string* error) {
  char tmpl[] = "/tmp/velmora_bench_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string link = dir + "/COM6";
  vorn::testing::PeerProcess p(sim_args({"--link", link}, hash_every), true);
  p.read_line(20000);
  const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
  std::vector<double> out;
  if (fd < 0) {
    *error = "the pty cannot be opened";
  } else {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CSTOPB;
    tcsetattr(fd, TCSANOW, &t);
    int seq = '0';
    for (int i = 0; i <= kExchanges && error->empty(); ++i) {
      seq = seq >= 0x7F ? '0' : seq + 1;
      const std::string f = sim::host_frame(0x35, "", seq);
      const auto t0 = Clock::now();
      if (::write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size())) *error = "write";
      std::string got;
      while (got.size() < 2 || (got[1] != '#' && got.size() < 6)) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 5000) <= 0) {
          *error = "no reply";
          break;
        }
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      }
      if (got.size() >= 2 && got[1] == '#') {
        // The status query the driver would send.
        seq = seq >= 0x7F ? '0' : seq + 1;
        const std::string q = sim::host_frame(0x24, "", seq);
        if (::write(fd, q.data(), q.size()) != static_cast<ssize_t>(q.size())) *error = "write";
        std::string r;
        while (r.size() < 10) {
          pollfd pf{fd, POLLIN, 0};
          if (::poll(&pf, 1, 5000) <= 0) break;
          char buf[64];
          const ssize_t n = ::read(fd, buf, sizeof buf);
          if (n > 0) r.append(buf, static_cast<std::size_t>(n));
        }
      }
      if (i > 0)
        out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    ::close(fd);
  }
  ::kill(p.pid(), SIGTERM);
  p.wait_exit(10000);
  std::system(("rm -rf '" + dir + "'").c_str());
  return out;
}

// range(0): 0 every reply clean, 10 one '#' in ten.
void BM_Exec35(benchmark::State& state) {
  const int hash_every = static_cast<int>(state.range(0));
  std::vector<double> d, r;
  std::string error;
  for (auto _ : state) {
    d = driver_times(hash_every, &error);
    if (error.empty()) r = raw_times(hash_every, &error);
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const double d50 = percentile(d, 0.5), d99 = percentile(d, 0.99);
  const double r50 = percentile(r, 0.5), r99 = percentile(r, 0.99);
  state.counters["driver_p50_us"] = d50;
  state.counters["driver_p99_us"] = d99;
  state.counters["raw_p50_us"] = r50;
  state.counters["raw_p99_us"] = r99;
  state.counters["wire_us"] = kWireUs;
  state.counters["driver_raw"] = r50 > 0 ? d50 / r50 : 0;
  state.counters["driver_wire"] = d50 / kWireUs;
  state.SetLabel(hash_every ? "one '#' in ten" : "clean");
}
BENCHMARK(BM_Exec35)->Arg(0)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
