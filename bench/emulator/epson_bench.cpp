// fpemu_epson through its exports against the stand-in of the Epson
// receipt library: a 200-item coupon (wall time and the tagged texts the
// queue gathers its lines into), beside the same coupon on fpemu_textsim in
// the same run; and the cost of binding a maker's function on every call
// (the registry lookup) beside a direct call of the stand-in's function.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fpemu/kit.hpp"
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

  explicit Build(const char* name) {
    std::string tmpl = "fpemu_epson_bench_XXXXXX";
    folder = mkdtemp(tmpl.data());
    if (chdir(folder.c_str()) != 0) std::abort();
    std::FILE* f = std::fopen("Q91Q0009.XXX", "wb");
    std::fputs("\n", f);
    std::fclose(f);
    f = std::fopen("Q91Q0002.XXX", "wb");
    std::fputs("\n", f);
    std::fclose(f);
    std::string error;
    sim = dl::open("InterfaceEpsonNF.dll", &error);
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
  // The calls of one function in the stand-in's journal, which is cleared.
  int take_calls(const char* name) {
    std::string buf(1 << 20, '\0');
    int n = control("journal", buf.data(), static_cast<int>(buf.size()));
    if (n >= static_cast<int>(buf.size())) {
      buf.assign(static_cast<std::size_t>(n) + 1, '\0');
      n = control("journal", buf.data(), static_cast<int>(buf.size()));
    }
    control("clear", nullptr, 0);
    int count = 0;
    const std::string prefix = std::string("\n") + name + "(";
    buf.insert(buf.begin(), '\n');
    for (std::size_t p = buf.find(prefix); p != std::string::npos; p = buf.find(prefix, p + 1))
      ++count;
    return count;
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

void coupon(benchmark::State& state, const char* build) {
  Build b(build);
  set_up(b);
  std::string pay = "01 DINHEIRO";
  pay += std::string(56 - pay.size() - 6 - 3, ' ') + "200,00   ";
  b.take_calls("ImprimeTextoTag");
  int64_t texts = 0;
  for (auto _ : state) {
    b.run('8', "");
    for (int k = 0; k < 200; ++k) b.run(';', item_line(k));
    b.run('O', "");
    b.run('i', pay);
    b.run('j', "");
    b.run('9', "");
    b.run('U', "00");
    state.PauseTiming();
    texts += b.take_calls("ImprimeTextoTag");
    state.ResumeTiming();
  }
  state.counters["ImprimeTextoTag"] =
      benchmark::Counter(static_cast<double>(texts), benchmark::Counter::kAvgIterations);
}

void BM_Coupon200Epson(benchmark::State& state) { coupon(state, "FPEMU_EPSON.DLL"); }
BENCHMARK(BM_Coupon200Epson)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Textsim(benchmark::State& state) { coupon(state, "FPEMU_TEXTSIM.DLL"); }
BENCHMARK(BM_Coupon200Textsim)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Binding alone: the registry's cached lookup each vendor call makes.
void BM_BindCached(benchmark::State& state) {
  fpemu::kit::Library lib("ENF1", "InterfaceEpsonNF.dll", 25);
  void* p = nullptr;
  if (lib.bind(14, "Le_Status", &p) != 0) state.SkipWithError("no stand-in");
  for (auto _ : state) {
    lib.bind(14, "Le_Status", &p);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_BindCached);

// A direct call of the stand-in's function, and the same through a bind.
void BM_CallDirect(benchmark::State& state) {
  std::string error;
  dl::Handle h = dl::open("InterfaceEpsonNF.dll", &error);
  auto control = reinterpret_cast<int (*)(const char*, char*, int)>(dl::symbol(h, "SIM_control"));
  auto fn = reinterpret_cast<int (*)()>(dl::symbol(h, "Le_Status"));
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn());
    if (++k % 4096 == 0) control("clear", nullptr, 0);
  }
  dl::close(h);
}
BENCHMARK(BM_CallDirect);

void BM_CallBound(benchmark::State& state) {
  fpemu::kit::Library lib("ENF1", "InterfaceEpsonNF.dll", 25);
  std::string error;
  dl::Handle h = dl::open("InterfaceEpsonNF.dll", &error);
  auto control = reinterpret_cast<int (*)(const char*, char*, int)>(dl::symbol(h, "SIM_control"));
  int k = 0;
  for (auto _ : state) {
    int (*fn)() = nullptr;
    if (lib.bind(14, "Le_Status", &fn) == 0) benchmark::DoNotOptimize(fn());
    if (++k % 4096 == 0) control("clear", nullptr, 0);
  }
  dl::close(h);
}
BENCHMARK(BM_CallBound);

}  // namespace

BENCHMARK_MAIN();
