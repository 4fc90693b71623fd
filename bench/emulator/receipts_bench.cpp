// fpemu_daruma, fpemu_cis, fpemu_bematech and fpemu_dpsdk through their
// exports against their makers' library stand-ins: a 200-item coupon, wall
// time and the library calls per coupon (all of them, and the calls that
// print text: queues of 1960, 512, 1024 and 192 characters), beside the
// same coupon on fpemu_textsim (against the Epson stand-in, which it never
// calls) in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "vorn/plat/dl.hpp"

namespace {

namespace dl = vorn::plat::dl;

struct Build {
  dl::Handle h = nullptr;
  dl::Handle sim = nullptr;
  int (*execute)(int, const char*, unsigned char*, int*) = nullptr;
  int (*control)(const char*, char*, int) = nullptr;
  std::string folder;
  std::string home = [] {
    char cwd[4096];
    return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".");
  }();

  Build(const char* name, const char* library) {
    std::string tmpl = "fpemu_receipts_bench_XXXXXX";
    folder = mkdtemp(tmpl.data());
    if (chdir(folder.c_str()) != 0) std::abort();
    std::FILE* f = std::fopen("Q91Q0009.XXX", "wb");
    std::fputs("\n", f);
    std::fclose(f);
    f = std::fopen("Q91Q0002.XXX", "wb");
    std::fputs("\n", f);
    std::fclose(f);
    std::string error;
    sim = dl::open(library, &error);
    if (sim) control = reinterpret_cast<decltype(control)>(dl::symbol(sim, "SIM_control"));
    h = dl::open(name, &error);
    if (!h || !control) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    execute = reinterpret_cast<decltype(execute)>(dl::symbol(h, "FPEMU_executa_comando"));
    control("reset", nullptr, 0);
    provision();
    // The identification settings count from the next load.
    dl::close(h);
    h = dl::open(name, &error);
    execute = reinterpret_cast<decltype(execute)>(dl::symbol(h, "FPEMU_executa_comando"));
    run(32754, "");
  }
  ~Build() {
    dl::close(h);
    dl::close(sim);
    if (chdir(home.c_str()) != 0) return;
    const std::string rm = "rm -rf " + folder;
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "left %s\n", folder.c_str());
  }
  int run(int code, const std::string& data) {
    unsigned char reply[80];
    int n = 0;
    return execute(code, data.c_str(), reply, &n);
  }
  void provision() {
    std::FILE* f = std::fopen("VR4M_IDENT.TXT", "wb");
    std::fputs("ECF=0001\nSERIE=87654321\nPROPRIETARIO1=LOJA\n", f);
    std::fclose(f);
  }
  // The calls in the stand-in's journal (all of them, and those of
  // `name`), which is cleared.
  std::pair<int, int> take_calls(const char* name) {
    std::string buf(1 << 20, '\0');
    int n = control("journal", buf.data(), static_cast<int>(buf.size()));
    if (n >= static_cast<int>(buf.size())) {
      buf.assign(static_cast<std::size_t>(n) + 1, '\0');
      n = control("journal", buf.data(), static_cast<int>(buf.size()));
    }
    control("clear", nullptr, 0);
    buf.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    int all = 0;
    for (char c : buf) all += c == '\n';
    int count = 0;
    const std::string prefix = std::string("\n") + name + "(";
    buf.insert(buf.begin(), '\n');
    for (std::size_t p = buf.find(prefix); p != std::string::npos; p = buf.find(prefix, p + 1))
      ++count;
    return {all, count};
  }
};

std::string item_line(int k, int width) {
  char text[64];
  std::snprintf(text, sizeof text, "    ITEM %03d", k);
  std::string l = text;
  const std::string right = "T18.00%  1,00 T#";
  return l + std::string(static_cast<std::size_t>(width) - l.size() - right.size(), ' ') + right;
}

void set_up(Build& b) {
  for (const auto& [code, data] : {std::pair{32756, "21"},
                                   {'D', ""},
                                   {'E', "8765432A"},
                                   {'F', ""},
                                   {'Z', "001800"},
                                   {'W', "P01DINHEIRO"},
                                   {32756, "22"},
                                   {'K', ""},
                                   {'1', ""}})
    b.run(code, data);
}

void coupon(benchmark::State& state, const char* build, const char* library, const char* text_call,
            int width) {
  Build b(build, library);
  set_up(b);
  std::string pay = "01 DINHEIRO";
  pay += std::string(static_cast<std::size_t>(width) - pay.size() - 6 - 3, ' ') + "200,00   ";
  b.take_calls(text_call);
  int64_t calls = 0;
  int64_t texts = 0;
  for (auto _ : state) {
    b.run('8', "");
    for (int k = 0; k < 200; ++k) b.run(';', item_line(k, width));
    b.run('O', "");
    b.run('i', pay);
    b.run('j', "");
    b.run('9', "");
    b.run('U', "00");
    state.PauseTiming();
    const auto [all, text] = b.take_calls(text_call);
    calls += all;
    texts += text;
    state.ResumeTiming();
  }
  state.counters["calls"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
  state.counters[text_call] =
      benchmark::Counter(static_cast<double>(texts), benchmark::Counter::kAvgIterations);
}

void BM_Coupon200Daruma(benchmark::State& state) {
  coupon(state, "FPEMU_DARUMA.DLL", "DarumaFrameWork.dll", "iImprimirTexto_DUAL_DarumaFramework",
         57);
}
BENCHMARK(BM_Coupon200Daruma)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Cis(benchmark::State& state) {
  coupon(state, "FPEMU_CIS.DLL", "miniImpressorasCIS.dll", "CIS_ImprimeTexto", 56);
}
BENCHMARK(BM_Coupon200Cis)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Bematech(benchmark::State& state) {
  coupon(state, "FPEMU_BEMATECH.DLL", "mp2032.dll", "BematechTX", 58);
}
BENCHMARK(BM_Coupon200Bematech)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Dpsdk(benchmark::State& state) {
  coupon(state, "FPEMU_DPSDK.DLL", "Printing.dll", "dpsdk_PrintText", 47);
}
BENCHMARK(BM_Coupon200Dpsdk)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Textsim(benchmark::State& state) {
  coupon(state, "FPEMU_TEXTSIM.DLL", "InterfaceEpsonNF.dll", "ImprimeTextoTag", 56);
}
BENCHMARK(BM_Coupon200Textsim)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
