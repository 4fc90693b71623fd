// fpemu_textsim through its exports: '!' lines appended to the paper file
// (each line opened, appended in text mode and closed), beside Debian's
// Python appending the same Latin-1 lines the same way in the same folder;
// one detailed FPEMU_descreve of a provisioned memory; and the executor's
// throughput for a read-only command, a saving one and an item, on the
// build folder's disk and on /dev/shm.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorn/plat/dl.hpp"

namespace {

namespace dl = vorn::plat::dl;

constexpr char kLine[] =
    "001 7891234567890 P\xC3O DE A\xC7\xDA"
    "CAR 1KG    2,000 x 4,99  9,98";

struct Build {
  dl::Handle h = nullptr;
  int (*execute)(int, const char*, unsigned char*, int*) = nullptr;
  int (*describe)(const char*, int) = nullptr;
  std::string folder;
  std::string home = [] {
    char cwd[4096];
    return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".");
  }();

  explicit Build(const char* base = ".") {
    std::string tmpl = std::string(base) + "/fpemu_bench_XXXXXX";
    folder = mkdtemp(tmpl.data());
    if (chdir(folder.c_str()) != 0) std::abort();
    std::FILE* f = std::fopen("Q91Q0009.XXX", "wb");
    std::fputs("\n", f);
    std::fclose(f);
    std::string error;
    h = dl::open("FPEMU_TEXTSIM.DLL", &error);
    if (!h) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    execute = reinterpret_cast<decltype(execute)>(dl::symbol(h, "FPEMU_executa_comando"));
    describe = reinterpret_cast<decltype(describe)>(dl::symbol(h, "FPEMU_descreve"));
    run(32754, "");
  }
  ~Build() {
    dl::close(h);
    if (chdir(home.c_str()) != 0) return;
    const std::string rm = "rm -rf " + folder;
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "left %s\n", folder.c_str());
  }
  int run(int code, const char* data) {
    unsigned char reply[80];
    int n = 0;
    return execute(code, data, reply, &n);
  }
};

void BM_TextsimLine(benchmark::State& state) {
  Build b;
  for (auto _ : state) {
    if (b.run('!', kLine) != 0) state.SkipWithError("line refused");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextsimLine)->MinTime(2.0);

// The same lines from Python: open in append mode, write the CR LF line,
// close, timed inside the interpreter.
void BM_PythonAppendLine(benchmark::State& state) {
  constexpr int kLines = 20000;
  char tmpl[] = "fpemu_bench_py_XXXXXX";
  const std::string folder = mkdtemp(tmpl);
  const std::string cmd =
      "/usr/bin/python3 -c 'import time\n"
      "line = b\"" +
      [] {
        std::string esc;
        for (unsigned char c : std::string(kLine)) {
          char x[8];
          std::snprintf(x, sizeof x, "\\x%02x", c);
          esc += x;
        }
        return esc;
      }() +
      "\\r\\n\"\nt = time.perf_counter()\nfor _ in range(" + std::to_string(kLines) +
      "):\n    f = open(\"" + folder +
      "/Q91Q0001.XXX\", \"ab\")\n    f.write(line)\n    f.close()\n"
      "print(time.perf_counter() - t)'";
  for (auto _ : state) {
    std::FILE* p = popen(cmd.c_str(), "r");
    double seconds = 0;
    if (!p || std::fscanf(p, "%lf", &seconds) != 1) state.SkipWithError("python3 failed");
    if (p) pclose(p);
    state.SetIterationTime(seconds / kLines);
  }
  state.SetItemsProcessed(state.iterations());
  const std::string rm = "rm -rf " + folder;
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "left %s\n", folder.c_str());
}
BENCHMARK(BM_PythonAppendLine)->UseManualTime()->Iterations(5);

void BM_DescribeDetailed(benchmark::State& state) {
  Build b;
  std::FILE* f = std::fopen("VR4M_IDENT.TXT", "wb");
  std::fputs("ECF=0001\nSERIE=87654321\nPROPRIETARIO1=LOJA\n", f);
  std::fclose(f);
  for (const auto& [code, data] : {std::pair{32756, "21"},
                                   {'D', ""},
                                   {'E', "8765432A"},
                                   {'F', ""},
                                   {'Z', "001800"},
                                   {'Z', "011200"},
                                   {'W', "P01DINHEIRO"},
                                   {'W', "+01SANGRIA"},
                                   {32756, "22"},
                                   {'K', ""}})
    b.run(code, data);
  for (auto _ : state) {
    if (b.describe("R.TXT", 1) != 0) state.SkipWithError("report failed");
  }
}
BENCHMARK(BM_DescribeDetailed)->Unit(benchmark::kMicrosecond);

void provision(Build& b) {
  std::FILE* f = std::fopen("VR4M_IDENT.TXT", "wb");
  std::fputs("ECF=0001\nSERIE=87654321\nPROPRIETARIO1=LOJA\n", f);
  std::fclose(f);
  for (const auto& [code, data] : {std::pair{32756, "21"},
                                   {'D', ""},
                                   {'E', "8765432A"},
                                   {'F', ""},
                                   {'Z', "001800"},
                                   {32756, "22"},
                                   {'K', ""},
                                   {'1', ""},
                                   {'8', ""}})
    b.run(code, data);
}

// 'K' (read-only, no save), 'N' (a save: temporary file, commit, rename,
// folder commit) and ';' (a printed item and a save); range(0): 0 in the
// build folder, 1 on /dev/shm.
void BM_Command(benchmark::State& state, int code) {
  Build b(state.range(0) ? "/dev/shm" : ".");
  provision(b);
  const char* item = "    ARROZ TIPO 1 5KG                   T18.00%   1,00 T#";
  const char* data = code == ';' ? item : "";
  for (auto _ : state) {
    if (b.run(code, data) != 0) state.SkipWithError("command refused");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Command, K, 'K')->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_Command, N, 'N')->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_Command, item, ';')->Arg(0)->Arg(1)->Iterations(900);

}  // namespace

BENCHMARK_MAIN();
