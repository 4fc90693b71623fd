// fpepson and fpbematech loaded by their Windows names through the
// platform's loader, as a host loads them, each on its own COM number and
// simulator: the status query's latency (p50, p99) beside Bematech's
// command 19 and beside a minimal termios client sending the same Epson
// frame; the idle CPU of a wait for a silent printer beside poll(); the
// configuration record on each driver (wall time and frames); every
// information index in mode 1 beside mode 0 (what the scratch block saves);
// and a receipt of 100 items, its payment and closing on each driver, beside
// the Epson frames replayed by a minimal termios client (the link's lower
// bound); 15 report lines kept and printed together, printed one by one,
// and on fpbematech; the idle CPU of a cheque held 20 s beside poll().
// Counters: frames, frames per item and heap allocations (operator new of
// the calling thread) per item after warm-up.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "vorn/ecfif.h"
#include "vorn/plat/dl.hpp"
#include "vorn/sim/bematech.hpp"
#include "vorn/sim/epson.hpp"

namespace {
thread_local long t_allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  ++t_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The replacements pair malloc with free; g++ 12 still warns where it inlines
// them into the standard library's own new/delete pairs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

namespace dl = vorn::plat::dl;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// Registered first (see its definition).
void BM_ReportLines15(benchmark::State& state);
BENCHMARK(BM_ReportLines15)->Arg(2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

long g_yields = 0;
void count_yield() { ++g_yields; }

// The working folder and the three simulators, for the whole run.
struct World {
  std::string dir;
  vorn::sim::epson::Printer epson, raw_epson;
  vorn::sim::bematech::Printer bematech{7};
  dl::Handle fpepson = nullptr, fpbematech = nullptr;
  World() {
    char tmpl[] = "/tmp/epson_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    if (chdir(dir.c_str()) != 0) std::abort();
    epson.set_model(vorn::sim::epson::Model{});
    epson.set_fiscal(true);
    raw_epson.set_model(vorn::sim::epson::Model{});
    raw_epson.set_fiscal(true);
    bematech.set_fiscal(true);
    epson.open_pty(dir + "/COM5");
    bematech.open_pty(dir + "/COM6");
    raw_epson.open_pty(dir + "/COM7");
    epson.start();
    bematech.start();
    raw_epson.start();
    setenv("VORNPLAT_COM5", (dir + "/COM5").c_str(), 1);
    setenv("VORNPLAT_COM6", (dir + "/COM6").c_str(), 1);
    std::string error;
    fpepson = dl::open("FPEPSON.DLL", &error);
    if (!fpepson) std::fprintf(stderr, "%s\n", error.c_str());
    fpbematech = dl::open("FPBEMATECH.DLL", &error);
    if (!fpbematech) std::fprintf(stderr, "%s\n", error.c_str());
  }
  template <typename F>
  F fn(dl::Handle h, const char* name) {
    return reinterpret_cast<F>(dl::symbol(h, name));
  }
};

World& world() {
  static World* w = new World;  // lives to the end of the run
  return *w;
}

void report_latency(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

template <typename Exchange>
void measure(benchmark::State& state, Exchange exchange) {
  std::vector<double> us;
  for (auto _ : state) {
    us.clear();
    for (int i = 0; i < 2000; ++i) {
      const auto t0 = Clock::now();
      if (!exchange()) {
        state.SkipWithError("exchange failed");
        return;
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  report_latency(state, us);
}

void BM_EpsonStatusQuery(benchmark::State& state) {
  World& w = world();
  auto exec = w.fn<int (*)(int, int)>(w.fpepson, "FPEPSON_exec_argum");
  if (!exec) return state.SkipWithError("no fpepson");
  *ECFIF_aponta_porta_serial() = 5;
  exec(0x0001, 0);  // the port set up
  measure(state, [&] { return exec(0x0001, 0) == 0; });
}
BENCHMARK(BM_EpsonStatusQuery)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BematechCommand19(benchmark::State& state) {
  World& w = world();
  auto exec = w.fn<int (*)(int)>(w.fpbematech, "ECFBMTC_exec");
  if (!exec) return state.SkipWithError("no fpbematech");
  *ECFIF_aponta_porta_serial() = 6;
  exec(19);
  measure(state, [&] { return exec(19) == 0; });
}
BENCHMARK(BM_BematechCommand19)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same Epson frame written by hand, the reply read until its sum,
// then the ACK: the link's lower bound over the same pty path.
void BM_TermiosClient(benchmark::State& state) {
  World& w = world();
  const int fd = ::open((w.dir + "/COM7").c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  int seq = 0x80;
  measure(state, [&] {
    seq = seq >= 0xFF ? 0x81 : seq + 1;
    const std::string f =
        vorn::sim::epson::host_frame(seq, {vorn::sim::epson::word(1), vorn::sim::epson::word(0)});
    if (::write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size())) return false;
    std::string got;
    char buf[256];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return false;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
      const auto etx = got.find('\x03');
      if (etx != std::string::npos && got.size() >= etx + 5) break;
    }
    return ::write(fd, "\x06", 1) == 1;
  });
  ::close(fd);
}
BENCHMARK(BM_TermiosClient)->Iterations(1)->Unit(benchmark::kMillisecond);

void report_wait(benchmark::State& state, double wall, double cpu) {
  state.counters["cpu_pct"] = 100.0 * cpu / wall;
  state.counters["yields_per_s"] = static_cast<double>(g_yields) / wall;
  state.counters["wall_s"] = wall;
}

void BM_EpsonSilentPrinter(benchmark::State& state) {
  World& w = world();
  auto exec = w.fn<int (*)(int, int)>(w.fpepson, "FPEPSON_exec_argum");
  if (!exec) return state.SkipWithError("no fpepson");
  *ECFIF_aponta_porta_serial() = 5;
  *FPCOMMON_aponta_pfunc_escalador() = count_yield;
  for (auto _ : state) {
    w.epson.queue_fault(vorn::sim::epson::fault(vorn::sim::epson::FaultKind::kSilence));
    g_yields = 0;
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    const int r = exec(0x0001, 0);
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds() - c0);
    if (r != 37) state.SkipWithError("no time-out");
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
}
BENCHMARK(BM_EpsonSilentPrinter)->Iterations(1)->Unit(benchmark::kSecond);

// The same length of waiting in poll() on a descriptor that never fires,
// waking every 10 ms to call the hook.
void BM_PollWait(benchmark::State& state) {
  int p[2];
  if (pipe(p) != 0) std::abort();
  for (auto _ : state) {
    g_yields = 0;
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::seconds(state.range(0));
    while (Clock::now() < end) {
      pollfd f{p[0], POLLIN, 0};
      ::poll(&f, 1, 10);
      count_yield();
    }
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds() - c0);
  }
  ::close(p[0]);
  ::close(p[1]);
}
BENCHMARK(BM_PollWait)->Arg(8)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

bool identify(World& w, dl::Handle h, int port);

// A cheque the printer (model 7 with a slip station) holds for about 20 s:
// its status polls every 2 s show the cheque handled ten times. The wait's
// CPU beside the 20-s poll() wait above.
void BM_EpsonChequeWait(benchmark::State& state) {
  World& w = world();
  if (!w.fpepson) return state.SkipWithError("no fpepson");
  w.epson.update_model([](vorn::sim::epson::Model& m) {
    m.model = 7;
    m.cheque = true;
    m.slip_insert_polls = 1;
    m.slip_remove_polls = 10;
  });
  if (!identify(w, w.fpepson, 5)) return state.SkipWithError("no driver");
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  using Cheque = int (*)(const char*, const char*, const char*, const char*, const char*,
                         const char*, const char*, const char*);
  auto cheque = w.fn<Cheque>(w.fpepson, "ECFCHQ_imprime_cheque");
  *FPCOMMON_aponta_pfunc_escalador() = count_yield;
  for (auto _ : state) {
    g_yields = 0;
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    const int r =
        cheque("FULANO", "SAO PAULO", "171226", "237", "12345", nullptr, nullptr, nullptr);
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds() - c0);
    if (r != 0) state.SkipWithError("cheque failed");
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  w.epson.update_model([](vorn::sim::epson::Model& m) { m = vorn::sim::epson::Model{}; });
}
BENCHMARK(BM_EpsonChequeWait)->Iterations(1)->Unit(benchmark::kSecond);

// The frames of the simulators' journals, as the counters count them.
std::size_t epson_frames(World& w) {
  w.epson.wait_frames(1, 100);
  return w.epson.commands().size();
}
std::size_t bematech_frames(World& w) {
  w.bematech.wait_frames(1, 100);
  return w.bematech.frames().size();
}

// The driver identified on its port: the firmware cell cleared, the version read.
bool identify(World& w, dl::Handle h, int port) {
  *ECFIF_aponta_porta_serial() = port;
  *ECFIF_aponta_versao_firmware() = 0;
  return w.fn<int (*)()>(h, "ECFIF_versao")() == 0;
}

// range(0): 0 fpepson, 1 fpbematech.
void BM_LeConfiguracao(benchmark::State& state) {
  World& w = world();
  const bool epson = state.range(0) == 0;
  dl::Handle h = epson ? w.fpepson : w.fpbematech;
  if (!h || !identify(w, h, epson ? 5 : 6)) return state.SkipWithError("no driver");
  auto read = w.fn<int (*)(ECFIF_cfg*)>(h, "ECFIF_le_configuracao");
  ECFIF_cfg cfg;
  double frames = 0, runs = 0;
  for (auto _ : state) {
    epson ? w.epson.clear_journal() : w.bematech.clear_journal();
    if (read(&cfg) != 0) return state.SkipWithError("le_configuracao failed");
    frames += static_cast<double>(epson ? epson_frames(w) : bematech_frames(w));
    ++runs;
  }
  state.counters["frames"] = frames / runs;
  state.SetLabel(epson ? "fpepson" : "fpbematech");
}
BENCHMARK(BM_LeConfiguracao)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every index of the information table, read in mode range(0).
void BM_InfoSweep(benchmark::State& state) {
  World& w = world();
  if (!w.fpepson || !identify(w, w.fpepson, 5)) return state.SkipWithError("no fpepson");
  auto info = w.fn<int (*)(char*, int, int)>(w.fpepson, "ECFIF_le_info_modo");
  std::vector<int> indexes = {1,  2,  3,  20,  21,  22,  30,  31,  32,  33,  34,  35,
                              36, 37, 38, 39,  40,  41,  42,  43,  44,  45,  46,  47,
                              48, 49, 51, 52,  53,  54,  55,  56,  57,  58,  59,  61,
                              62, 63, 70, 100, 110, 120, 200, 201, 250, 300, 330, 360};
  const int mode = static_cast<int>(state.range(0));
  char text[96];
  double frames = 0, runs = 0;
  for (auto _ : state) {
    w.epson.clear_journal();
    for (int i : indexes) {
      if (info(text, i, mode) != 0) return state.SkipWithError("le_info failed");
    }
    frames += static_cast<double>(epson_frames(w));
    ++runs;
  }
  state.counters["frames"] = frames / runs;
  state.counters["indexes"] = static_cast<double>(indexes.size());
}
BENCHMARK(BM_InfoSweep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

constexpr int kItems = 100;

int epson_sale(World& w, const std::string& description) {
  dl::Handle h = w.fpepson;
  using Item =
      int (*)(const char*, const char*, const char*, const char*, const char*, const char*);
  using Pay = int (*)(int, const char*, const char*, const char*);
  auto item = w.fn<Item>(h, "FPEPSON_registra_item");
  int r = w.fn<int (*)()>(h, "ECFIF_inicio_venda")();
  for (int i = 0; i < kItems && r == 0; ++i) {
    r = item(std::to_string(7890000 + i).c_str(), description.c_str(), "1000", "UN", "199", "T1");
  }
  if (r == 0) r = w.fn<Pay>(h, "FPEPSON_pagamento")(1, "19900", nullptr, nullptr);
  if (r == 0) r = w.fn<int (*)()>(h, "ECFIF_fim_venda")();
  return r;
}

int bematech_sale(World& w, const std::string& description) {
  dl::Handle h = w.fpbematech;
  using Item = int (*)(const char*, const char*, const char*, const char*, const char*);
  using Pay = int (*)(int, const char*, const char*, const char*);
  auto item = w.fn<Item>(h, "ECFBMTC_registra_item");
  int r = w.fn<int (*)()>(h, "ECFIF_inicio_venda")();
  for (int i = 0; i < kItems && r == 0; ++i) {
    r = item(std::to_string(7890000 + i).c_str(), description.c_str(), "T1", "1000", "199");
  }
  if (r == 0) r = w.fn<int (*)(const char*)>(h, "ECFIF_imprime_total")(nullptr);
  if (r == 0) r = w.fn<Pay>(h, "ECFBMTC_pagamento")(1, "19900", nullptr, nullptr);
  if (r == 0) r = w.fn<int (*)()>(h, "ECFIF_fim_venda")();
  return r;
}

// range(0): 0 fpepson, 1 fpbematech; range(1): the description's length.
void BM_Receipt100(benchmark::State& state) {
  World& w = world();
  const bool epson = state.range(0) == 0;
  dl::Handle h = epson ? w.fpepson : w.fpbematech;
  if (!h || !identify(w, h, epson ? 5 : 6)) return state.SkipWithError("no driver");
  const std::string d(static_cast<std::size_t>(state.range(1)), 'D');
  auto sale = [&] { return epson ? epson_sale(w, d) : bematech_sale(w, d); };
  if (sale() != 0) return state.SkipWithError("warm-up sale failed");
  double frames = 0, allocations = 0, runs = 0;
  for (auto _ : state) {
    epson ? w.epson.clear_journal() : w.bematech.clear_journal();
    const long before = t_allocations;
    if (sale() != 0) return state.SkipWithError("sale failed");
    allocations += static_cast<double>(t_allocations - before);
    frames += static_cast<double>(epson ? epson_frames(w) : bematech_frames(w));
    ++runs;
  }
  state.counters["frames/item"] = frames / runs / kItems;
  state.counters["allocs/item"] = allocations / runs / kItems;
  state.SetLabel(epson ? "fpepson" : "fpbematech");
}
BENCHMARK(BM_Receipt100)
    ->Args({0, 20})
    ->Args({0, 120})
    ->Args({1, 20})
    ->Args({1, 120})
    ->Unit(benchmark::kMillisecond);

// The Epson frames of one driver sale, recorded from the journal and written
// by a minimal termios client to the second simulator, each reply read to
// its sum and acknowledged.
void BM_Receipt100RawFrames(benchmark::State& state) {
  World& w = world();
  if (!w.fpepson || !identify(w, w.fpepson, 5)) return state.SkipWithError("no fpepson");
  const std::string d(static_cast<std::size_t>(state.range(0)), 'D');
  w.epson.clear_journal();
  if (epson_sale(w, d) != 0) return state.SkipWithError("recording sale failed");
  epson_frames(w);
  std::vector<std::vector<std::string>> sent;
  for (const auto& f : w.epson.commands()) sent.push_back(f.fields);
  const int fd = ::open((w.dir + "/COM7").c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  int seq = 0x80;
  double runs = 0;
  for (auto _ : state) {
    for (const auto& fields : sent) {
      seq = seq >= 0xFF ? 0x81 : seq + 1;
      const std::string f = vorn::sim::epson::host_frame(seq, fields);
      if (::write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size())) break;
      std::string got;
      char buf[512];
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return state.SkipWithError("no reply");
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return state.SkipWithError("read failed");
        got.append(buf, static_cast<std::size_t>(n));
        const auto etx = got.rfind('\x03');
        if (etx != std::string::npos && etx > 0 && got[etx - 1] != '\x1B' && got.size() >= etx + 5)
          break;
      }
      if (::write(fd, "\x06", 1) != 1) break;
    }
    ++runs;
  }
  ::close(fd);
  state.counters["frames/item"] = static_cast<double>(sent.size()) / kItems;
}
BENCHMARK(BM_Receipt100RawFrames)->Arg(20)->Arg(120)->Unit(benchmark::kMillisecond);

// 15 report lines of 40 characters in a management report, from the opening
// to its end. range(0): 0 fpepson on model 9 (kept as pending lines, one
// 0x0E32), 2 fpepson on model 2 with the older firmware (each line at once,
// 0x0E02), 1 fpbematech. The older-firmware case runs first: fpepson keeps
// the firmware generation it read first for the whole run.
void BM_ReportLines15(benchmark::State& state) {
  World& w = world();
  const int variant = static_cast<int>(state.range(0));
  const bool epson = variant != 1;
  dl::Handle h = epson ? w.fpepson : w.fpbematech;
  if (!h) return state.SkipWithError("no driver");
  if (epson) {
    w.epson.update_model([&](vorn::sim::epson::Model& m) {
      m.model = variant == 0 ? 9 : 2;
      m.firmware = variant == 0 ? "01.03.00" : "01.02.00";
      m.nibble = 0;
    });
  }
  if (!identify(w, h, epson ? 5 : 6)) return state.SkipWithError("no driver");
  auto open = w.fn<int (*)()>(h, "ECFIF_abre_relatorio");
  auto line = w.fn<int (*)(const char*)>(h, "ECFIF_imprime_linha");
  auto end = w.fn<int (*)()>(h, "ECFIF_fim_relat");
  std::vector<std::string> lines;
  for (int k = 0; k < 15; ++k) lines.push_back("LINHA " + std::to_string(k) + std::string(32, '.'));
  auto report = [&] {
    int r = open();
    for (int k = 0; k < 15 && r == 0; ++k) r = line(lines[static_cast<std::size_t>(k)].c_str());
    if (r == 0) r = end();
    return r;
  };
  if (report() != 0) return state.SkipWithError("warm-up report failed");
  double frames = 0, runs = 0;
  for (auto _ : state) {
    epson ? w.epson.clear_journal() : w.bematech.clear_journal();
    if (report() != 0) return state.SkipWithError("report failed");
    frames += static_cast<double>(epson ? epson_frames(w) : bematech_frames(w));
    ++runs;
  }
  state.counters["frames"] = frames / runs;
  state.SetLabel(variant == 0   ? "fpepson model 9"
                 : variant == 2 ? "fpepson model 2"
                                : "fpbematech");
  if (epson)
    w.epson.update_model([](vorn::sim::epson::Model& m) { m = vorn::sim::epson::Model{}; });
}

}  // namespace

BENCHMARK_MAIN();
