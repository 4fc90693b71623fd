// Entries per second and the 99th percentile per entry through a log
// channel (open, write, commit and close per entry), through a logcore
// record kept open (commit per entry), and captured in the circular buffer
// (no file work). All in a fresh folder on the disk of the build, which
// becomes the working folder: the channel's base folder is read once.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "latencies.hpp"
#include "vorn/logcore.h"
#include "vorn/wslogchan.h"

namespace {

namespace fsys = std::filesystem;
using vorn::bench::Clock;
using vorn::bench::Latencies;

void BM_ChannelEntry(benchmark::State& state) {
  Latencies lat;
  int n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    _WSLOGCHAN_print("PDV1", "venda %d item %d valor %d.%02d", n, n % 50, n % 1000, n % 100);
    lat.add(Clock::now() - t0);
    ++n;
  }
  lat.report(state);
}

void run_record(benchmark::State& state, int ring) {
  LOGCORE_LOG log{};
  const std::string file = fsys::current_path().string() + (ring ? "/RING.LOG" : "/OPEN.LOG");
  log.nome = "LGBENCH";
  log.arquivo = file.c_str();
  log.modo_prefixo = 66;
  log.opcoes = LOGCORE_OPC_APPEND;
  LOGCORE_instala(&log, 0);
  if (ring) LOGCORE_bufcirc_ativa(&log, ring);
  Latencies lat;
  int n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    _LOGCORE_printf(&log, "venda %d item %d valor %d.%02d", n, n % 50, n % 1000, n % 100);
    lat.add(Clock::now() - t0);
    ++n;
  }
  lat.report(state);
  if (ring) LOGCORE_bufcirc_descarta(&log);
  LOGCORE_desinstala(&log);
}

void BM_RecordKeptOpen(benchmark::State& state) { run_record(state, 0); }
void BM_RingCapture(benchmark::State& state) {
  run_record(state, static_cast<int>(state.range(0)));
}

BENCHMARK(BM_ChannelEntry)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_RecordKeptOpen)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_RingCapture)->Arg(100)->Arg(10000)->Iterations(200000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::string dir = fsys::current_path().string() + "/vorn-chanbench-XXXXXX";
  if (!mkdtemp(dir.data()) || ::chdir(dir.c_str()) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (::chdir("..") == 0) fsys::remove_all(dir);
  return 0;
}
