// A coupon of 200 items ('8', 200 items, total, payment, end) on
// fpemu_textsim through its exports, in a folder on the build's disk and on
// /dev/shm, beside the same 200 items sold through fpbematech against the
// simulated Bematech printer on a pseudo-terminal in the same run; and the
// 14-command coupon of the example day on both file systems.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bematech_support.hpp"
#include "session.hpp"
#include "vorn/plat/dl.hpp"

namespace {

namespace dl = vorn::plat::dl;

constexpr int kItems = 200;
constexpr int kWidth = 56;

// fpemu_textsim loaded by its Windows name in a memory folder of its own
// (the working folder while it lives), provisioned with one rate and the
// day opened.
struct Textsim {
  dl::Handle h = nullptr;
  int (*execute)(int, const char*, unsigned char*, int*) = nullptr;
  std::string folder;
  std::string home = [] {
    char cwd[4096];
    return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".");
  }();

  explicit Textsim(const char* base) {
    std::string tmpl = std::string(base) + "/fpemu_coupon_XXXXXX";
    folder = mkdtemp(tmpl.data());
    if (chdir(folder.c_str()) != 0) std::abort();
    std::FILE* f = std::fopen("VR4M_IDENT.TXT", "wb");
    std::fputs("ECF=0001\nSERIE=87654321\nPROPRIETARIO1=LOJA\n", f);
    std::fclose(f);
    std::string error;
    h = dl::open("FPEMU_TEXTSIM.DLL", &error);
    if (!h) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    execute = reinterpret_cast<decltype(execute)>(dl::symbol(h, "FPEMU_executa_comando"));
    for (const auto& [code, data] : {std::pair{32754, ""},
                                     {32756, "21"},
                                     {'D', ""},
                                     {'E', "8765432A"},
                                     {'F', ""},
                                     {'Z', "001800"},
                                     {'Z', "010700"},
                                     {'W', "P01DINHEIRO"},
                                     {'W', "P02CARTAO CREDITO"},
                                     {32756, "22"},
                                     {'K', ""},
                                     {'1', ""}})
      run(code, data);
  }
  ~Textsim() {
    dl::close(h);
    if (chdir(home.c_str()) != 0) return;
    bematech_bench::remove_tree(folder);
  }
  int run(int code, const std::string& data) {
    unsigned char reply[80];
    int n = 0;
    return execute(code, data.c_str(), reply, &n);
  }
};

std::string right_line(const std::string& left, const std::string& right) {
  std::string l = "    " + left;
  return l + std::string(kWidth - l.size() - right.size(), ' ') + right;
}
std::string amount_line(const std::string& left, const std::string& amount) {
  return left + std::string(kWidth - left.size() - amount.size() - 3, ' ') + amount + "   ";
}

// The driver's item: 1 unit of 1,99 under T1 (18,00 %).
std::string item_line(int k) {
  char text[32];
  std::snprintf(text, sizeof text, "ITEM %03d", k);
  return right_line(text, "T18.00%  1,99 T#");
}

// range(0): 0 the build's disk, 1 /dev/shm.
void BM_Coupon200_Textsim(benchmark::State& state) {
  Textsim t(state.range(0) ? "/dev/shm" : ".");
  std::vector<std::string> items;
  for (int k = 0; k < kItems; ++k) items.push_back(item_line(k));
  const std::string pay = amount_line("01 DINHEIRO", "398,00");
  for (auto _ : state) {
    int r = t.run('8', "");
    for (int k = 0; k < kItems && r == 0; ++k) r = t.run(';', items[k]);
    if (r == 0) r = t.run('O', "");
    if (r == 0) r = t.run('i', pay);
    if (r == 0) r = t.run('9', "");
    if (r != 0) state.SkipWithError("coupon refused");
  }
  state.counters["commands"] = kItems + 4;
}
BENCHMARK(BM_Coupon200_Textsim)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The example day's coupon: 4 items (one with a descriptive line), an item
// and a subtotal discount, the total, two payments, the change, a
// publicity line and the end.
void BM_Coupon14_Textsim(benchmark::State& state) {
  Textsim t(state.range(0) ? "/dev/shm" : ".");
  const std::pair<int, std::string> cmds[] = {
      {'8', ""},
      {';', right_line("ARROZ TIPO 1 5KG", "T18.00%  10,00 T#")},
      {';', right_line("FEIJAO CARIOCA 1KG", "T07.00%  5,00 T#")},
      {'g', "00CAFE TORRADO E MOIDO 500G"},
      {';', right_line("", "2,50 F ")},
      {';', right_line("LEITE UHT INTEGRAL 1L", "1,20 I#")},
      {'<', right_line("DESCONTO NO ITEM", "0,70 I ")},
      {'^', amount_line("DESCONTO NO SUBTOTAL", "1,00")},
      {'O', "!"},
      {'i', amount_line("02 CARTAO CREDITO", "10,00")},
      {'i', amount_line("01 DINHEIRO", "10,00")},
      {'j', ""},
      {'o', "00OBRIGADO PELA PREFERENCIA"},
      {'9', ""},
  };
  for (auto _ : state) {
    for (const auto& [code, data] : cmds)
      if (t.run(code, data) != 0) state.SkipWithError("command refused");
  }
  state.counters["commands"] = 14;
}
BENCHMARK(BM_Coupon14_Textsim)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same 200 items through fpbematech and the simulated printer.
struct Bematech : bematech_bench::SimBench {
  Bematech() : SimBench(7, true) {
    *ECFIF_aponta_versao_firmware() = 0;
    if (ECFIF_versao() != 0) std::abort();
  }
  ~Bematech() { ECFIF_fim_protocolo(); }
};

int bematech_sale() {
  int r = ECFIF_inicio_venda();
  for (int i = 0; i < kItems && r == 0; ++i) {
    char code[16], text[32];
    std::snprintf(code, sizeof code, "%d", 7890000 + i);
    std::snprintf(text, sizeof text, "ITEM %03d", i);
    r = ECFBMTC_registra_item(code, text, "T1", "1000", "199");
  }
  if (r == 0) r = ECFIF_imprime_total(nullptr);
  if (r == 0) r = ECFBMTC_pagamento(1, "39800", nullptr, nullptr);
  if (r == 0) r = ECFIF_fim_venda();
  return r;
}

void BM_Coupon200_Bematech(benchmark::State& state) {
  Bematech b;
  if (bematech_sale() != 0) state.SkipWithError("warm-up sale failed");
  for (auto _ : state) {
    if (bematech_sale() != 0) state.SkipWithError("sale failed");
  }
}
BENCHMARK(BM_Coupon200_Bematech)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
