// The cost of one driver log line through _FPLOG_print (installed, mode
// set) against LOGCORE_p_print on the same record and fprintf to a plain
// FILE, and of a 1928-byte dump through FPLOG_dump against LOGCORE_dump.
// The difference between the first two is what the installation and
// mode-change checks add per line; logcore commits every entry to disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vorn/fplog.h"

namespace {

void p_print(LOGCORE_LOG* log, const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  LOGCORE_p_print(log, formato, &args);
  va_end(args);
}

void instalado() {
  *FPLOG_aponta_modo() = 1;
  FPLOG_instala();
}

void BM_fplog_print(benchmark::State& state) {
  instalado();
  for (auto _ : state) _FPLOG_print("exec_argum_(%d,%s)=%d.", 6287, "qesx73182", 0);
}
BENCHMARK(BM_fplog_print);

void BM_logcore_p_print(benchmark::State& state) {
  instalado();
  for (auto _ : state) p_print(FPLOG_aponta_def(), "exec_argum_(%d,%s)=%d.", 6287, "qesx73182", 0);
}
BENCHMARK(BM_logcore_p_print);

void BM_fprintf_plain(benchmark::State& state) {
  FILE* f = std::fopen("plain.txt", "a");
  for (auto _ : state) std::fprintf(f, "exec_argum_(%d,%s)=%d.\n", 6287, "qesx73182", 0);
  std::fclose(f);
}
BENCHMARK(BM_fprintf_plain);

// The same line committed like a logcore entry, for scale.
void BM_fprintf_fdatasync(benchmark::State& state) {
  FILE* f = std::fopen("plain_sync.txt", "a");
  for (auto _ : state) {
    std::fprintf(f, "exec_argum_(%d,%s)=%d.\n", 6287, "qesx73182", 0);
    std::fflush(f);
    ::fdatasync(fileno(f));
  }
  std::fclose(f);
}
BENCHMARK(BM_fprintf_fdatasync);

std::string bloco_1928() {
  std::string b(1928, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 31 + 7);
  return b;
}

void BM_fplog_dump_1928(benchmark::State& state) {
  instalado();
  const std::string b = bloco_1928();
  for (auto _ : state) FPLOG_dump("resposta", b.data(), static_cast<int>(b.size()));
}
BENCHMARK(BM_fplog_dump_1928);

void BM_logcore_dump_1928(benchmark::State& state) {
  instalado();
  const std::string b = bloco_1928();
  for (auto _ : state)
    LOGCORE_dump(FPLOG_aponta_def(), "resposta", nullptr, b.data(), static_cast<int>(b.size()));
}
BENCHMARK(BM_logcore_dump_1928);

}  // namespace

int main(int argc, char** argv) {
  // TMPDIR=/dev/shm takes the disk out and leaves the CPU cost.
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fplog_bench_XXXXXX";
  const char* dir = ::mkdtemp(tmpl.data());
  if (!dir || ::chdir(dir) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FPLOG_fecha();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
