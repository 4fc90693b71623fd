// fpepson's readings against the simulated printer on a pseudo-terminal: a
// fiscal-memory reading of about 2 MB through 0x0910 blocks to the host's
// callbacks and into GER_LEIT.TXT, and a tape download of 1 MB in 2000-byte
// blocks whose hexadecimal text a callback writes to a file, beside basenc
// writing the same bytes as hexadecimal. Figures: MB/s of reading text (or
// tape bytes) per second of wall time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "driver.hpp"
#include "vorn/fpepson.h"
#include "vorn/sim/epson.hpp"

namespace {

namespace sim = vorn::sim::epson;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadingBytes = 2u << 20;
constexpr std::size_t kTapeBytes = 1u << 20;

struct World {
  std::string dir;
  sim::Printer printer;
  World() {
    char tmpl[] = "/tmp/epson_readings_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    if (chdir(dir.c_str()) != 0) std::abort();
    sim::Model m;
    // Filler lines of 42 characters, 40 a block (about 1.7 KB a reply).
    m.mf_lines_per_block = 40;
    m.mf_min_blocks = static_cast<int>(kReadingBytes / 43 / 40) + 1;
    for (std::size_t k = 0; k < kTapeBytes; ++k)
      m.tape.push_back(static_cast<char>(k % 3 == 0 ? 0x1B : (k * 7) & 0xFF));
    m.tape_block = 2000;
    printer.set_model(m);
    printer.set_fiscal(true);
    printer.open_pty(dir + "/COM5");
    printer.start();
    setenv("VORNPLAT_COM5", (dir + "/COM5").c_str(), 1);
    *ECFIF_aponta_porta_serial() = 5;
    fpep::bind_common();
    ECFIF_versao();
  }
};

World& world() {
  static World* w = new World;  // lives to the end of the run
  return *w;
}

std::size_t g_chars = 0;
int count_char(int) {
  ++g_chars;
  return 0;
}

std::FILE* g_out = nullptr;
int write_char(int c) { return std::fputc(c, g_out) == EOF ? 1 : 0; }

void BM_FiscalMemoryToHost(benchmark::State& state) {
  World& w = world();
  (void)w;
  double bytes = 0;
  for (auto _ : state) {
    g_chars = 0;
    if (ECFIF_mf_em_disco_por_reducao(count_char, nullptr, "00019999", 1) != 0)
      return state.SkipWithError("reading failed");
    bytes += static_cast<double>(g_chars);
  }
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(g_chars);
}
BENCHMARK(BM_FiscalMemoryToHost)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FiscalMemoryToFile(benchmark::State& state) {
  World& w = world();
  double bytes = 0;
  for (auto _ : state) {
    int out = 0;
    if (ECFIF_mf_em_arq_por_reducao("MF.TXT", &out, "00019999", 1) != 0)
      return state.SkipWithError("reading failed");
    state.PauseTiming();
    if (std::FILE* f = std::fopen((w.dir + "/MF.TXT").c_str(), "rb")) {
      std::fseek(f, 0, SEEK_END);
      bytes += static_cast<double>(std::ftell(f));
      std::fclose(f);
    }
    state.ResumeTiming();
  }
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FiscalMemoryToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TapeHexToFile(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    g_out = std::fopen((w.dir + "/tape.hex").c_str(), "wb");
    const int r = ECFIF_mfd_em_disco_por_coo(write_char, nullptr, "000001999999");
    std::fclose(g_out);
    if (r != 0) return state.SkipWithError("download failed");
  }
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(kTapeBytes) / 1e6 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TapeHexToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// basenc over the same bytes, from a file to a file.
void BM_BasencBase16(benchmark::State& state) {
  World& w = world();
  const std::string tape = w.printer.model().tape;
  {
    std::FILE* f = std::fopen((w.dir + "/tape.bin").c_str(), "wb");
    std::fwrite(tape.data(), 1, tape.size(), f);
    std::fclose(f);
  }
  const std::string cmd = "basenc --base16 -w0 " + w.dir + "/tape.bin > " + w.dir + "/basenc.hex";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("basenc failed");
  }
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(kTapeBytes) / 1e6 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BasencBase16)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
