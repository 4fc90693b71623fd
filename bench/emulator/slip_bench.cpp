// The three slip-printer builds through their exports against their
// stand-ins: a 200-item coupon, wall time and the maker's calls per coupon
// (all of them, and the text calls among them: TGCS sends its start
// commands before every text of at most 512 characters, SI-300 gathers
// 1960, the build linked at load sends every line at once), beside the
// same coupon on fpemu_textsim in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "vorn/plat/dl.hpp"

namespace {

namespace dl = vorn::plat::dl;

void write(const char* name, const char* text) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  std::fputs(text, f);
  std::fclose(f);
}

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

  Build(const char* name, const char* stand_in) {
    std::string tmpl = "fpemu_slip_bench_XXXXXX";
    folder = mkdtemp(tmpl.data());
    if (chdir(folder.c_str()) != 0) std::abort();
    write("Q91Q0009.XXX", "\n");
    write("Q91Q0002.XXX", "\n");
    // TGCS at 56 columns, the coupon's width.
    write("EMUL.INI", "FW_IMPRIME_CONDENSADO\n");
    write("VR4M_IDENT.TXT", "ECF=0001\nSERIE=87654321\nPROPRIETARIO1=LOJA\n");
    std::string error;
    // Opened first: the build linked at load finds it loaded.
    if (stand_in) {
      sim = dl::open(stand_in, &error);
      if (!sim) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
      }
      control = reinterpret_cast<decltype(control)>(dl::symbol(sim, "SIM_control"));
      control("reset", nullptr, 0);
    }
    h = dl::open(name, &error);
    if (!h) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    execute = reinterpret_cast<decltype(execute)>(dl::symbol(h, "FPEMU_executa_comando"));
    run(32754, "");
  }
  ~Build() {
    dl::close(h);
    if (sim) dl::close(sim);
    if (chdir(home.c_str()) != 0) return;
    const std::string rm = "rm -rf " + folder;
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "left %s\n", folder.c_str());
  }
  int run(int code, const std::string& data) {
    unsigned char reply[80];
    int n = 0;
    return execute(code, data.c_str(), reply, &n);
  }
  // The journal's calls (all, and those of `name`), which is cleared.
  std::pair<int, int> take_calls(const char* name) {
    if (!control) return {0, 0};
    std::string buf(1 << 20, '\0');
    int n = control("journal", buf.data(), static_cast<int>(buf.size()));
    if (n >= static_cast<int>(buf.size())) {
      buf.assign(static_cast<std::size_t>(n) + 1, '\0');
      n = control("journal", buf.data(), static_cast<int>(buf.size()));
    }
    control("clear", nullptr, 0);
    buf.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    int all = 0, named = 0;
    const std::string prefix = std::string(name) + "(";
    std::size_t start = 0;
    while (start < buf.size()) {
      const std::size_t nl = buf.find('\n', start);
      ++all;
      if (buf.compare(start, prefix.size(), prefix) == 0) ++named;
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return {all, named};
  }
};

std::string item_line(int k) {
  char text[64];
  std::snprintf(text, sizeof text, "    ITEM %03d", k);
  std::string l = text;
  const std::string right = "T18.00%  1,00 T#";
  return l + std::string(56 - l.size() - right.size(), ' ') + right;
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

void coupon(benchmark::State& state, const char* build, const char* stand_in, const char* text) {
  Build b(build, stand_in);
  set_up(b);
  std::string pay = "01 DINHEIRO";
  pay += std::string(56 - pay.size() - 6 - 3, ' ') + "200,00   ";
  b.take_calls(text);
  int64_t all = 0, texts = 0;
  for (auto _ : state) {
    b.run('8', "");
    for (int k = 0; k < 200; ++k) b.run(';', item_line(k));
    b.run('O', "");
    b.run('i', pay);
    b.run('j', "");
    b.run('9', "");
    b.run('U', "00");
    state.PauseTiming();
    const auto [a, t] = b.take_calls(text);
    all += a;
    texts += t;
    state.ResumeTiming();
  }
  state.counters["vendor_calls"] =
      benchmark::Counter(static_cast<double>(all), benchmark::Counter::kAvgIterations);
  state.counters["text_calls"] =
      benchmark::Counter(static_cast<double>(texts), benchmark::Counter::kAvgIterations);
}

void BM_Coupon200Tgcs(benchmark::State& state) {
  coupon(state, "FPEMU_TGCS.DLL", "TGCSSureMark.dll", "imprimirTexto");
}
BENCHMARK(BM_Coupon200Tgcs)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Si300(benchmark::State& state) {
  coupon(state, "FPEMU_SI300.DLL", "SI300", "SI300_iImprimirTexto");
}
BENCHMARK(BM_Coupon200Si300)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Si300Dll(benchmark::State& state) {
  coupon(state, "FPEMU_SI300DLL.DLL", "SI300", "SI300_iImprimirTexto");
}
BENCHMARK(BM_Coupon200Si300Dll)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Textsim(benchmark::State& state) {
  coupon(state, "FPEMU_TEXTSIM.DLL", nullptr, "");
}
BENCHMARK(BM_Coupon200Textsim)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
