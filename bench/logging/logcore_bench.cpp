// Entries per second and the 99th percentile per entry: a plain log with a
// commit per entry, the same closed after every entry, a dated log; on the
// disk and on tmpfs. The floor is a raw write + fdatasync loop; spdlog's
// basic file sink flushing every line shows what the commit costs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "latencies.hpp"
#include "vorn/logcore.h"

#ifdef VORN_BENCH_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

namespace fsys = std::filesystem;
using vorn::bench::Clock;
using vorn::bench::Latencies;

// Arg 0: a folder on the disk of the build; 1: /dev/shm (tmpfs).
std::string folder(int where) {
  const std::string base = where ? "/dev/shm" : fsys::current_path().string();
  // mkdtemp replaces the XXXXXX in place, hence the mutable string. Each call gets a folder of its
  // own, so the disk and tmpfs runs never append to each other's files.
  std::string dir = base + "/vorn-logbench-XXXXXX";
  if (!mkdtemp(dir.data())) std::abort();
  return dir;
}

// Shared body of the three logcore cases, which differ only in the option passed in;
// state.range(0) picks the disk or tmpfs.
void run_logcore(benchmark::State& state, uint8_t options) {
  const std::string dir = folder(static_cast<int>(state.range(0)));
  const std::string file = dir + "/BENCH.LOG";
  LOGCORE_LOG log{};
  log.nome = "LGBENCH";
  log.arquivo = (options & LOGCORE_OPC_DATADO) ? "DATED" : file.c_str();
  log.modo_prefixo = 66;
  log.opcoes = options | LOGCORE_OPC_APPEND | LOGCORE_OPC_PASTA_LIVRE;
  // The record takes a bare pointer into this string, so it is declared at function scope and
  // outlives LOGCORE_desinstala.
  const std::string dated = dir + "/DATED";
  if (options & LOGCORE_OPC_DATADO) log.arquivo = dated.c_str();
  LOGCORE_instala(&log, 0);
  Latencies lat;
  int n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // The numbers vary the text from entry to entry: n = 1234 gives "venda 1234 item 34 valor
    // 234.34".
    _LOGCORE_printf(&log, "venda %d item %d valor %d.%02d", n, n % 50, n % 1000, n % 100);
    lat.add(Clock::now() - t0);
    ++n;
  }
  lat.report(state);
  // Uninstalled before the folder is deleted, so the log is finished with its file by then.
  LOGCORE_desinstala(&log);
  fsys::remove_all(dir);
}

void BM_LogcorePlainCommit(benchmark::State& state) { run_logcore(state, 0); }
void BM_LogcoreCloseEveryEntry(benchmark::State& state) { run_logcore(state, LOGCORE_OPC_FECHA); }
void BM_LogcoreDated(benchmark::State& state) { run_logcore(state, LOGCORE_OPC_DATADO); }

void BM_RawWriteFdatasync(benchmark::State& state) {
  const std::string dir = folder(static_cast<int>(state.range(0)));
  const int fd =
      ::open((dir + "/RAW.LOG").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  Latencies lat;
  int n = 0;
  char line[128];
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // Formatting is timed too, as it is inside _LOGCORE_printf. The longest line, at n = 4999, is
    // 42 bytes, well within the buffer.
    const int len = std::snprintf(line, sizeof line, "E5b 1234 venda %d item %d valor %d.%02d\r\n",
                                  n, n % 50, n % 1000, n % 100);
    // A failed open also surfaces here: write on descriptor -1 returns -1, which differs from len.
    if (::write(fd, line, static_cast<std::size_t>(len)) != len) state.SkipWithError("write");
    ::fdatasync(fd);
    lat.add(Clock::now() - t0);
    ++n;
  }
  lat.report(state);
  ::close(fd);
  fsys::remove_all(dir);
}

#ifdef VORN_BENCH_SPDLOG
void BM_SpdlogFlushEveryLine(benchmark::State& state) {
  const std::string dir = folder(static_cast<int>(state.range(0)));
  // spdlog's registry refuses duplicate names, so the argument is part of the name.
  auto logger = spdlog::basic_logger_st("bench" + std::to_string(state.range(0)), dir + "/SPD.LOG");
  // Info entries are above trace, so each one flushes to the kernel, but without the fdatasync of
  // the raw loop.
  logger->flush_on(spdlog::level::trace);
  Latencies lat;
  int n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    logger->info("venda {} item {} valor {}.{:02}", n, n % 50, n % 1000, n % 100);
    lat.add(Clock::now() - t0);
    ++n;
  }
  lat.report(state);
  spdlog::drop(logger->name());
  fsys::remove_all(dir);
}
BENCHMARK(BM_SpdlogFlushEveryLine)->Arg(0)->Arg(1)->Iterations(5000)->UseRealTime();
#endif

// The fixed 5000 iterations give every case the same sample, with the 99th percentile read at
// sorted index 4950. Real time is used because waiting for the disk takes hardly any CPU time.
BENCHMARK(BM_RawWriteFdatasync)->Arg(0)->Arg(1)->Iterations(5000)->UseRealTime();
BENCHMARK(BM_LogcorePlainCommit)->Arg(0)->Arg(1)->Iterations(5000)->UseRealTime();
BENCHMARK(BM_LogcoreCloseEveryEntry)->Arg(0)->Arg(1)->Iterations(5000)->UseRealTime();
BENCHMARK(BM_LogcoreDated)->Arg(0)->Arg(1)->Iterations(5000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
