// satcore's set-up and session numbers. SATCORE_p_inicializa +
// SATCORE_p_finaliza on SWEDA over satsim (configuration read, adapter
// load, five information queries, unload) beside dlopen + dlclose of the
// same adapter and maker; session draws as built (temporary file,
// fdatasync, rename, folder commit) beside an in-place rewrite, the same
// replacement without commits, and python3's os.replace with os.fsync.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "vorn/plat/dl.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/satcore.h"
#include "vorn/sim/satsim_folder.hpp"

namespace {

namespace dl = vorn::plat::dl;

// A working folder for the run, left when the program ends.
struct Folder {
  std::string dir;
  std::string previous;
  Folder() {
    char tmpl[] = "/tmp/satcore-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::FILE* f = std::fopen("SATCORE.CFG", "w");
    std::fputs("MODELO_SAT=SWEDA\r\nCODIGO_ATIVACAO=bench\r\nNIVEL_LOG=0\r\n", f);
    std::fclose(f);
    vorn::sim::SatsimFolder("SATDLL").set_code("bench");
  }
  ~Folder() {
    std::filesystem::current_path(previous);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

void BM_InitFinalise(benchmark::State& state) {
  folder();
  SATCORE_CTX* ctx = nullptr;
  SATCORE_p_cria(&ctx);
  for (auto _ : state) {
    if (SATCORE_p_inicializa(ctx) != 0) {
      state.SkipWithError("initialisation failed");
      break;
    }
    SATCORE_p_finaliza(ctx);
  }
  SATCORE_p_destroi(ctx);
}
BENCHMARK(BM_InitFinalise)->Unit(benchmark::kMicrosecond);

void BM_LoaderAlone(benchmark::State& state) {
  folder();
  for (auto _ : state) {
    void* a = dl::open("SATDRV_SWEDA.DLL");
    void* m = dl::open("SATDLL.dll");
    if (!a || !m) {
      state.SkipWithError("libraries not found");
      break;
    }
    dl::close(m);
    dl::close(a);
  }
}
BENCHMARK(BM_LoaderAlone)->Unit(benchmark::kMicrosecond);

void BM_SessionDraw(benchmark::State& state) {
  folder();
  for (auto _ : state) benchmark::DoNotOptimize(SATCORE_pega_nSessao());
}
BENCHMARK(BM_SessionDraw)->Unit(benchmark::kMicrosecond);

void BM_SessionInPlace(benchmark::State& state) {
  folder();
  unsigned n = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen("SAT_SESSAO_INPLACE.CFG", "w");
    std::fprintf(f, "nSessao=%u\r\n", ++n);
    std::fclose(f);
  }
}
BENCHMARK(BM_SessionInPlace)->Unit(benchmark::kMicrosecond);

void BM_SessionNoCommit(benchmark::State& state) {
  folder();
  unsigned n = 0;
  char text[32];
  for (auto _ : state) {
    std::snprintf(text, sizeof text, "nSessao=%u\r\n", ++n);
    vorn::plat::fs::replace_file("SAT_SESSAO_NOCOMMIT.CFG", text, vorn::plat::fs::kNoCommit);
  }
}
BENCHMARK(BM_SessionNoCommit)->Unit(benchmark::kMicrosecond);

// python3 writing the same file 200 times with os.replace and os.fsync
// (file and folder); the time is per write.
void BM_PythonReplace(benchmark::State& state) {
  folder();
  const char* script =
      "import os,time\n"
      "d=os.open('.',os.O_RDONLY)\n"
      "t=time.perf_counter()\n"
      "for n in range(200):\n"
      "  f=open('SAT_SESSAO_PY.CFG.tmp','wb'); f.write(b'nSessao=%d\\r\\n'%n); f.flush(); "
      "os.fsync(f.fileno()); f.close()\n"
      "  os.replace('SAT_SESSAO_PY.CFG.tmp','SAT_SESSAO_PY.CFG'); os.fsync(d)\n"
      "print((time.perf_counter()-t)/200)\n";
  std::FILE* f = std::fopen("bench.py", "w");
  std::fputs(script, f);
  std::fclose(f);
  for (auto _ : state) {
    std::FILE* p = ::popen("/usr/bin/python3 bench.py", "r");
    double per = 0;
    if (!p || std::fscanf(p, "%lf", &per) != 1) {
      state.SkipWithError("python3 failed");
      if (p) ::pclose(p);
      break;
    }
    ::pclose(p);
    state.SetIterationTime(per);
  }
}
BENCHMARK(BM_PythonReplace)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
