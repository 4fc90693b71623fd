// Archiving 200 log files of 100 KB: packzip's session against zip -6.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vorn/packzip.h"

namespace {

namespace fsys = std::filesystem;

// Times two ways of packing the same 200 files into one archive and reports the archive size
// beside the time. The first benchmark to run builds a shared temporary folder through logs(), so
// that cost falls outside the timed loops, and both then write their archives beside the LG input
// folder. The folder and its contents are removed when the process exits normally.
struct Logs {
  std::string dir;
  std::vector<std::string> files;
  Logs() {
    dir = fsys::current_path().string() + "/vorn-zipbench-XXXXXX";
    if (!mkdtemp(dir.data())) std::abort();
    fsys::create_directory(dir + "/LG");
    std::string text;
    for (int n = 0; text.size() < 100 * 1024; ++n)
      text += "E5b 1234 venda " + std::to_string(n) + " item " + std::to_string(n % 50) +
              " valor " + std::to_string(n % 1000) + ".00\r\n";
    text.resize(100 * 1024);
    for (int k = 0; k < 200; ++k) {
      char name[32];
      // k = 199 gives month 1 + 7 = 8 and day 1 + 3 = 4, so 20240804.VG1; names would first repeat
      // at k = 336.
      std::snprintf(name, sizeof name, "2024%02d%02d.VG1", 1 + k / 28 % 12, 1 + k % 28);
      files.push_back(dir + "/LG/" + name);
      std::FILE* f = std::fopen(files.back().c_str(), "wb");
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~Logs() { fsys::remove_all(dir); }
};

Logs& logs() {
  static Logs l;
  return l;
}

void BM_PackzipSession200x100K(benchmark::State& state) {
  Logs& l = logs();
  const std::string zip = l.dir + "/packzip.zip";
  const std::string log = "LG";
  for (auto _ : state) {
    PACKZIP_sessao_inicia(reinterpret_cast<intptr_t>(zip.c_str()));
    for (const std::string& f : l.files)
      PACKZIP_sessao_insere_arq(reinterpret_cast<intptr_t>(zip.c_str()),
                                reinterpret_cast<intptr_t>(f.c_str()), 0,
                                reinterpret_cast<intptr_t>(log.c_str()));
    if (PACKZIP_sessao_encerra(reinterpret_cast<intptr_t>(zip.c_str())) != 0)
      state.SkipWithError("encerra");
  }
  state.counters["archive_KB"] = static_cast<double>(fsys::file_size(zip)) / 1024;
}

void BM_Zip6Command200x100K(benchmark::State& state) {
  Logs& l = logs();
  const std::string zip = l.dir + "/zip6.zip";
  // zip adds to an archive that already exists, so without the rm later rounds would update the
  // old one instead of packing afresh.
  const std::string cmd = "cd " + l.dir + " && rm -f zip6.zip && zip -q -6 -r zip6.zip LG";
  for (auto _ : state) {
    // The shell and zip run in child processes, so their work shows in the real time and hardly at
    // all in the CPU time.
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zip");
  }
  state.counters["archive_KB"] = static_cast<double>(fsys::file_size(zip)) / 1024;
}

BENCHMARK(BM_PackzipSession200x100K)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Zip6Command200x100K)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
