// fpdataregis as the host loads it: by its Windows name, its version text
// and twin, the calls it answers without the printer, and no log whatever
// the mode byte.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/ecfif.h"
#include "vorn/fplog.h"
#include "vorn/plat/dl.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dl = vorn::plat::dl;

// The temporary working directory starts each run apart from earlier ones, so a log found under it
// can only come from this test.
class Loaded : public vorn::testing::TempWorkDir {};

// Each entry is looked up by name in the loaded library instead of being linked, so a lost export
// fails here as well as a changed answer.
TEST_F(Loaded, FixedAnswersAndNoLog) {
  std::string error;
  dl::Handle h = dl::open("FPDATAREGIS.DLL", &error);
  ASSERT_NE(h, nullptr) << error;
  // This symbol is data: its address is already the text, while the version function has to be
  // called to get it.
  auto text = static_cast<const char*>(dl::symbol(h, "_ECFIF_texto_id_versao"));
  auto version = reinterpret_cast<const char* (*)()>(dl::symbol(h, "ECFIF_versao_da_biblioteca"));
  ASSERT_TRUE(text && version);
  EXPECT_STREQ(text, "ECFDRG ?");
  EXPECT_STREQ(version(), "ECFDRG ?");
  // Equal addresses show that both names lead to one function, not to a wrapper around it.
  EXPECT_EQ(dl::symbol(h, "ECFDREG_exec_argum_"), dl::symbol(h, "ECFDREG_exec_argum"));

  *FPLOG_aponta_modo() = 0xFF;
  using V = int (*)();
  using S = int (*)(const char*);
  using I = int (*)(int);
  using IS = int (*)(int, const char*);
  using SS = int (*)(const char*, const char*);
  using Arq = int (*)(const char*, int*, const char*, int);
  using Arq3 = int (*)(const char*, int*, const char*);
  using Arq4 = int (*)(const char*, int*, const char*, const char*);
  using Disco = int (*)(void*, void*, const char*, int);
  using Disco3 = int (*)(void*, void*, const char*);
  using Ctx = int (*)(void*, int);
  using Gera = int (*)(void*, const char*, const char*, int);
  using Ptr = int (*)(void*);
  // Lookups give untyped pointers; the cast to a signature is left to the lambdas below.
  const auto sym = [&](const char* name) { return dl::symbol(h, name); };
  // One row ties an exported name to its fixed answer and to the lambda that knows its signature.
  struct Case {
    const char* name;
    int answer;
    std::function<int(void*, int*)> call;  // the count out-value, when the call has one
  };
  // Each lambda casts the pointer back to the entry's real signature before the call. If an
  // exported signature changes, its alias must change too, since the compiler cannot check these
  // casts.
  const auto v = [](void* f, int*) { return reinterpret_cast<V>(f)(); };
  const auto s = [](void* f, int*) { return reinterpret_cast<S>(f)("1"); };
  const auto i = [](void* f, int*) { return reinterpret_cast<I>(f)(1); };
  const auto is = [](void* f, int*) { return reinterpret_cast<IS>(f)(1, "x"); };
  const auto ss = [](void* f, int*) { return reinterpret_cast<SS>(f)("a", "b"); };
  // The arq lambdas are the ones that pass the count pointer on; the others leave it unnamed.
  const auto arq = [](void* f, int* out) { return reinterpret_cast<Arq>(f)("F", out, "0101", 0); };
  const auto arq3 = [](void* f, int* out) { return reinterpret_cast<Arq3>(f)("F", out, "1"); };
  const auto arq4 = [](void* f, int* out) { return reinterpret_cast<Arq4>(f)("F", out, "1", "r"); };
  // Null stands in for both callbacks, which works because these entries return without using
  // them.
  const auto disco = [](void* f, int*) {
    return reinterpret_cast<Disco>(f)(nullptr, nullptr, "1", 0);
  };
  const auto disco3 = [](void* f, int*) {
    return reinterpret_cast<Disco3>(f)(nullptr, nullptr, "1");
  };
  const auto ctx = [](void* f, int*) { return reinterpret_cast<Ctx>(f)(nullptr, 1); };
  const auto gera = [](void* f, int*) { return reinterpret_cast<Gera>(f)(nullptr, "E01", "F", 1); };
  const auto ptr = [](void* f, int*) { return reinterpret_cast<Ptr>(f)(nullptr); };
  // Same shape as ctx, a pointer and an int, so the Ctx alias serves for both.
  const auto rz = [](void* f, int*) { return reinterpret_cast<Ctx>(f)(nullptr, 1); };
  const Case cases[] = {
      {"ECFIF_atocotepe_inicia", 15, ctx},
      {"ECFIF_atocotepe_gera", 15, gera},
      {"ECFIF_atocotepe_termina", 15, ptr},
      {"ECFIF_id_aplicacao", 15, s},
      {"ECFIF_mf_em_disco_por_data", 15, disco},
      {"ECFIF_mf_em_disco_por_reducao", 15, disco},
      {"ECFIF_mfd_em_disco_por_coo", 15, disco3},
      {"ECFIF_mfd_em_disco_por_data", 15, disco3},
      {"ECFIF_mf_le_simpl_por_data", 15, s},
      {"ECFIF_mf_le_simpl_por_reducoes", 15, s},
      {"ECFIF_mf_aborta_leitura", 15, v},
      {"ECFIF_le_rz", 15, rz},
      {"ECFIF_mf_em_arq_por_data", 15, arq},
      {"ECFIF_mf_em_arq_por_reducao", 15, arq},
      {"ECFIF_mfd_em_arq_por_data", 15, arq3},
      {"ECFIF_mfd_em_arq_por_coo", 15, arq3},
      {"ECFIF_mfd_em_arq_por_coo_com_refer", 15, arq4},
      {"ECFIF_acresc_item_pos", 15, is},
      {"ECFIF_desc_item_pos", 15, is},
      {"ECFIF_acresc_subtot", 15, s},
      {"ECFIF_canc_desconto", 15, s},
      {"ECFIF_cancela", 15, s},
      {"ECFIF_copia_de_cnf_vinculado", 15, v},
      {"ECFIF_inicio_nao_icms", 15, v},
      {"ECFIF_final_nao_icms", 15, v},
      {"ECFCHQ_cancela_cheque", 61, v},
      {"ECFCHQ_usa_verso_cheque", 61, ss},
      {"ECFIF_identifica_consumidor", 0, is},
      {"ECFIF_suporta_id_consumidor", 0, v},
      {"ECFIF_cabecalho", 0, v},
      {"ECFIF_consiste_linha", 0, s},
      {"ECFIF_mf_dia_livre", 0, v},
      {"ECFIF_mf_estat", 0, v},
      {"ECFIF_tem_doc_autent", 0, v},
      {"ECFIF_linha_marcacao", 0, i},
      {"ECFIF_pode_canc_anterior", 0, v},
      {"ECFIF_suporta_desc_item_pos", 0, v},
      {"ECFIF_pode_ler_rz", 0, v},
      {"ECFIF_espera_terminar_reducao", 0, v},
      {"ECFIF_sensores_ok", 0, v},
      {"ECFIF_guarda_subtotal", 0, s},
      {"ECFIF_imprime_total", 0, s},
      {"ECFIF_troco", 0, s},
      {"ECFIF_pode_desc_item", 1, v},
      {"ECFIF_pode_acres_item", 1, v},
      {"ECFIF_pode_ler_dados_antes_da_rz", 1, v},
      {"ECFIF_maximo_de_itens", 999, v},
  };
  // A row dropped by accident stops the build. Adding an entry means raising this number as well.
  static_assert(sizeof cases / sizeof cases[0] == 47);
  for (const auto& c : cases) {
    void* f = sym(c.name);
    // Stops before a missing entry would be called through a null pointer; the name tells which
    // row it was.
    ASSERT_NE(f, nullptr) << c.name;
    // Starts at a value other than 0, so a call that forgets to write the count is caught below.
    int out = 77;
    EXPECT_EQ(c.call(f, &out), c.answer) << c.name;
    // The name picks out the five calls that have a count: ECFIF_mf_em_arq_por_data matches,
    // ECFIF_mf_em_disco_por_data does not. For the rest the 77 is not looked at.
    if (std::strstr(c.name, "_arq_")) {
      EXPECT_EQ(out, 0) << c.name;
    }
  }
  // Checked outside the table, so it is not part of the 47.
  EXPECT_EQ(reinterpret_cast<V>(sym("ECFIF_envelope_suportado"))(), 1);
  // A command that cannot reach a printer answers without a log.
  *ECFIF_aponta_porta_serial() = 16;
  auto exec = reinterpret_cast<I>(sym("ECFDREG_exec"));
  // protocol_test gets the same 15 for this command on the simulated port, with no frame sent.
  EXPECT_EQ(exec('5'), 15);
  // Both checks must come while the mode byte still asks for logging, after the calls have run.
  // The first looks for the Windows path from the root, the second for the same name in the
  // temporary directory.
  EXPECT_TRUE(vorn::plat::fs::find_existing("\\LOG_ECF").empty());
  EXPECT_FALSE(vorn::testing::file_exists(path("LOG_ECF")));
  *FPLOG_aponta_modo() = 0;
}

}  // namespace
