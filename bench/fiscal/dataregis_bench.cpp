// fpdataregis's status exchange ('R'), p50 and p99 over 2000 exchanges: the
// driver loaded by name on the RFC 2217 line to drgsim (a child process on
// 127.0.0.1, stopped by its pid), beside a minimal termios client sending the
// same frames to another drgsim over a pseudo-terminal, and beside the wire
// time of the same bytes at 9600 baud with 10 bits a character. The ratios
// driver/raw and driver/wire are printed after the runs.
//
// A whole receipt (opening, 20 items, a subtotal discount, two payments, the
// closing with its message) the same way, beside a termios client replaying
// the receipt's frames, taken from drgsim's journal, to another drgsim over
// a pty, and beside the wire time of those bytes; and 60 information items
// in mode 0 (the cache) beside mode 1 (every item read again): exchanges and
// wall time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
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

// One drgsim child on the RFC 2217 line for every case of the driver, which
// keeps its port set up from one case to the next.
struct DriverPeer {
  std::string dir;
  std::string journal;
  Child child;
  std::string error;
  dl::Handle h;
  static std::string make_dir() {
    char tmpl[] = "/tmp/dataregis_bench_XXXXXX";
    return mkdtemp(tmpl);
  }
  DriverPeer()
      : dir(make_dir()),
        journal(dir + "/journal.txt"),
        child({"--rfc2217", "0", "--firmware", "05.06", "--journal", journal}) {
    if (child.line.rfind("rfc2217://", 0) != 0) {
      error = "drgsim did not start";
      return;
    }
    setenv("VORNPLAT_COM6", child.line.c_str(), 1);
    h = dl::open("FPDATAREGIS.DLL", &error);
    *ECFIF_aponta_porta_serial() = 6;
  }
  ~DriverPeer() {
    unlink(journal.c_str());
    rmdir(dir.c_str());
  }
};
DriverPeer& peer() {
  static DriverPeer p;
  return p;
}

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
  DriverPeer& p = peer();
  if (!p.h) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  auto exec = reinterpret_cast<int(VR_STDCALL*)(int)>(dl::symbol(p.h, "ECFDREG_exec"));
  auto finish = reinterpret_cast<int(VR_STDCALL*)()>(dl::symbol(p.h, "ECFIF_fim_protocolo"));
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

// ---------------------------------------------------------------------------
// The receipt and the information items.

struct Receipt {
  int (*VR_STDCALL exec)(int) = nullptr;
  int (*VR_STDCALL open)() = nullptr;
  int (*VR_STDCALL item)(const char*, const char*, const char*, const char*, const char*) = nullptr;
  int (*VR_STDCALL discount)(const char*) = nullptr;
  int (*VR_STDCALL pay)(int, const char*, const char*, const char*) = nullptr;
  int (*VR_STDCALL close)() = nullptr;
  int (*VR_STDCALL info)(char*, int, int) = nullptr;
  int (*VR_STDCALL configure)() = nullptr;
  int (*VR_STDCALL finish)() = nullptr;
  bool bind(dl::Handle& h) {
    auto sym = [&](const char* name) { return dl::symbol(h, name); };
    exec = reinterpret_cast<decltype(exec)>(sym("ECFDREG_exec"));
    open = reinterpret_cast<decltype(open)>(sym("ECFIF_inicio_venda"));
    item = reinterpret_cast<decltype(item)>(sym("ECFDREG_registra_item"));
    discount = reinterpret_cast<decltype(discount)>(sym("ECFDREG_desc_subtotal"));
    pay = reinterpret_cast<decltype(pay)>(sym("ECFDREG_pagamento"));
    close = reinterpret_cast<decltype(close)>(sym("ECFIF_fim_venda"));
    info = reinterpret_cast<decltype(info)>(sym("ECFIF_le_info_modo"));
    configure = reinterpret_cast<decltype(configure)>(sym("ECFIF_pega_configuracao"));
    finish = reinterpret_cast<decltype(finish)>(sym("ECFIF_fim_protocolo"));
    return exec && open && item && discount && pay && close && info && configure && finish;
  }
  int run() {
    int r = open();
    for (int i = 0; i < 20 && r == 0; ++i) {
      r = item(std::to_string(7891000100100LL + i).c_str(), "PRODUTO DE TESTE", "T1", "1000",
               "100");
    }
    if (r == 0) r = discount("100");
    if (r == 0) r = pay(1, "1000", "OBRIGADO PELA PREFERENCIA", nullptr);
    if (r == 0) r = pay(2, "900", nullptr, nullptr);
    if (r == 0) r = close();
    return r;
  }
};

std::vector<std::string> journal_lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

std::string unhex(const std::string& h) {
  // Pairs of hex digits up to the first other character (a fault mark).
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(h[i])) ||
        !std::isxdigit(static_cast<unsigned char>(h[i + 1]))) {
      break;
    }
    out.push_back(static_cast<char>(std::strtol(h.substr(i, 2).c_str(), nullptr, 16)));
  }
  return out;
}

// The frames and answers of journal lines (the host's EOTs left out: the
// replay sends its own).
struct Exchange {
  std::string frame, answer;
};
std::vector<Exchange> exchanges_of(const std::vector<std::string>& lines) {
  std::vector<Exchange> out;
  for (const auto& l : lines) {
    std::istringstream in(l);
    std::string ms, label;
    in >> ms >> label;
    if (label == "EOT" || label == "LINE") continue;
    const auto gt = l.find(" > ");
    if (gt == std::string::npos) continue;
    const auto start = l.find(' ', l.find(' ') + 1) + 1;
    out.push_back({unhex(l.substr(start, gt - start)), unhex(l.substr(gt + 3))});
  }
  return out;
}

double g_receipt_driver_us = 0, g_receipt_raw_us = 0, g_receipt_wire_us = 0;
std::vector<Exchange> g_receipt_frames;

void BM_DriverReceiptOverRfc2217(benchmark::State& state) {
  DriverPeer& p = peer();
  const std::string& journal = p.journal;
  Receipt d;
  if (!p.h || !d.bind(p.h)) {
    state.SkipWithError(p.error.empty() ? "missing entries" : p.error.c_str());
    return;
  }
  const int configured = d.configure();
  const int first = configured == 0 ? d.run() : -1;
  if (first != 0) {
    const std::string e = "the first receipt failed: configuration " + std::to_string(configured) +
                          ", receipt " + std::to_string(first);
    state.SkipWithError(e.c_str());
    return;
  }
  std::vector<double> us;
  std::size_t before = 0;
  for (auto _ : state) {
    before = journal_lines(journal).size();
    const auto t0 = Clock::now();
    if (d.run() != 0) state.SkipWithError("receipt failed");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  g_receipt_driver_us = us[us.size() / 2];
  state.counters["p50_us"] = g_receipt_driver_us;
  // The last receipt's frames, for the replay and the wire time.
  const auto lines = journal_lines(journal);
  g_receipt_frames = exchanges_of(
      std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()));
  std::size_t bytes = 0;
  for (const auto& e : g_receipt_frames) bytes += e.frame.size() + e.answer.size();
  for (const auto& e : g_receipt_frames) bytes += e.answer.size() > 2 ? 1 : 0;  // the EOTs
  g_receipt_wire_us = static_cast<double>(bytes) * 10.0 * 1e6 / 9600.0;
  state.counters["frames"] = static_cast<double>(g_receipt_frames.size());
  state.counters["wire_us"] = g_receipt_wire_us;

  // Sixty information items with a receipt open: mode 0 after one in mode
  // 1, then mode 1 each.
  d.open();
  d.item("1", "PRODUTO", "T1", "1000", "100");
  static const int kItems[] = {1,  2,  3,  20, 21, 31,  40,  43,  44,  45,
                               46, 51, 52, 53, 54, 100, 200, 250, 300, 330};
  for (int mode : {0, 1}) {
    char text[96];
    d.info(text, 33, 1);
    const std::size_t start = exchanges_of(journal_lines(journal)).size();
    const auto t0 = Clock::now();
    for (int i = 0; i < 60; ++i) d.info(text, kItems[i % 20], i == 0 ? 1 : mode);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const std::size_t frames = exchanges_of(journal_lines(journal)).size() - start;
    state.counters[mode == 0 ? "info_mode0_ms" : "info_mode1_ms"] = ms;
    state.counters[mode == 0 ? "info_mode0_frames" : "info_mode1_frames"] =
        static_cast<double>(frames);
  }
  d.finish();
}
BENCHMARK(BM_DriverReceiptOverRfc2217)->Iterations(30)->Unit(benchmark::kMillisecond);

// Reads one answer: a control byte and CR, or data blocks up to the last.
bool read_answer(int fd, bool* data) {
  std::string got;
  char c;
  *data = false;
  for (;;) {
    if (read(fd, &c, 1) != 1) return false;
    got.push_back(c);
    const auto first = static_cast<unsigned char>(got[0]);
    if (first != sim::kStart) {
      if (got.size() == 2) return true;
      continue;
    }
    *data = true;
    if (got.size() < 4) continue;
    const std::size_t size = 4 + static_cast<unsigned char>(got[3]) + 2;
    if (got.size() == size && static_cast<unsigned char>(got.back()) == sim::kCr) return true;
    if (got.size() == size + 1 && static_cast<unsigned char>(got[size - 1]) == sim::kSub) {
      got.clear();  // another block follows
    }
  }
}

void BM_RawReceiptOverPty(benchmark::State& state) {
  if (g_receipt_frames.empty()) {
    state.SkipWithError("no receipt journal (the driver case runs first)");
    return;
  }
  char tmpl[] = "/tmp/dataregis_bench_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string link = dir + "/COM";
  Child child({"--link", link, "--firmware", "05.06"});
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
  const char eot = static_cast<char>(sim::kEot);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const auto& e : g_receipt_frames) {
      bool data = false;
      if (write(fd, e.frame.data(), e.frame.size()) != static_cast<ssize_t>(e.frame.size()) ||
          !read_answer(fd, &data) || (data && write(fd, &eot, 1) != 1)) {
        state.SkipWithError("raw exchange failed");
        break;
      }
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  g_receipt_raw_us = us[us.size() / 2];
  state.counters["p50_us"] = g_receipt_raw_us;
  close(fd);
  unlink(link.c_str());
  rmdir(dir.c_str());
}
BENCHMARK(BM_RawReceiptOverPty)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_driver_p50 > 0 && g_raw_p50 > 0) {
    std::printf("p50 driver/raw %.2f, driver/wire %.3f (wire %.0f us)\n", g_driver_p50 / g_raw_p50,
                g_driver_p50 / kWireUs, kWireUs);
  }
  if (g_receipt_driver_us > 0 && g_receipt_raw_us > 0) {
    std::printf(
        "receipt p50: driver %.0f us, raw %.0f us, wire %.0f us; driver/raw %.2f, "
        "driver/wire %.3f\n",
        g_receipt_driver_us, g_receipt_raw_us, g_receipt_wire_us,
        g_receipt_driver_us / g_receipt_raw_us, g_receipt_driver_us / g_receipt_wire_us);
  }
  return 0;
}
