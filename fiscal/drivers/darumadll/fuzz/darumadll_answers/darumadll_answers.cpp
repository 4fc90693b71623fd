// The core's readers on framework answers of any content. The driver's
// slots are answered by functions of this harness (the object library's
// seam), which take their returns, texts and numbers from the input:
// each call takes one byte for its return (byte - 128; 0xC0 and above: 1), then, for
// each text it fills, a length byte and that many bytes (written without a
// NUL, as a framework that fills the whole buffer would), and for the
// last-command numbers two bytes. The readers of the items, the state,
// the sensors and the names follow on the same answers. A first byte of 0xB0 selects a restored
// 2602-byte block instead, read through the block's accessors.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "block.hpp"
#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpdarumadll.h"
#include "vorn/fuzz_readers.hpp"
#include "vorn/plat/testing.hpp"

namespace {

const uint8_t* g_at = nullptr;
const uint8_t* g_end = nullptr;

int next() { return g_at < g_end ? *g_at++ : -1; }
int32_t ret() {
  const int b = next();
  if (b < 0) return 1;
  return b >= 0xC0 ? 1 : b - 0x80;  // -128 to 63
}
// A text of the input into the caller's buffer of room bytes (never past
// it: the driver's buffers are its widest answer plus 64).
void text(char* out, int room) {
  const int n = next();
  if (n <= 0) return;
  const int take = std::min<int>({n, static_cast<int>(g_end - g_at), room});
  std::memcpy(out, g_at, static_cast<std::size_t>(take));
  g_at += take;
}

int32_t VR_STDCALL plain() { return ret(); }
int32_t VR_STDCALL two_texts(const char*, const char*) { return ret(); }
int32_t VR_STDCALL one_text(const char*) { return ret(); }
int32_t VR_STDCALL three_texts(const char*, const char*, const char*) { return ret(); }
int32_t VR_STDCALL six_texts(const char*, const char*, const char*, const char*, const char*,
                             const char*) {
  return ret();
}
int32_t VR_STDCALL status(char* s) {
  text(s, fpdd::kStatusLength + 64);
  return ret();
}
int32_t VR_STDCALL information(const char*, char* out) {
  text(out, fpdd::kWidestInformation + 64);
  return ret();
}
int32_t VR_STDCALL last(char* e, char* w, int32_t* en, int32_t* wn) {
  text(e, 3 + 64);
  text(w, 3 + 64);
  // Past the input's end the printer is well: no error, no warning.
  *en = std::max(next(), 0);
  *wn = std::max(next(), 0);
  return ret() == 1 ? 1 : 0;
}

void install() {
  using fpdd::substitui_funcao;
  namespace s = fpdd::slot;
  substitui_funcao(s::eBuscarPortaVelocidade, reinterpret_cast<void*>(plain));
  substitui_funcao(s::eFecharSerial, reinterpret_cast<void*>(plain));
  substitui_funcao(s::eDefinirProduto, reinterpret_cast<void*>(one_text));
  substitui_funcao(s::regAlterarValor, reinterpret_cast<void*>(two_texts));
  substitui_funcao(s::rStatusImpressoraBinario, reinterpret_cast<void*>(status));
  substitui_funcao(s::rRetornarInformacao, reinterpret_cast<void*>(information));
  substitui_funcao(s::rStatusUltimoCmd, reinterpret_cast<void*>(last));
  // The coupon's calls.
  for (const int k :
       {s::iCFAbrirPadrao, s::iCFTotalizarCupomPadrao, s::iCFEncerrarPadrao, s::iCFCancelar})
    substitui_funcao(k, reinterpret_cast<void*>(plain));
  for (const int k : {s::iCFEfetuarPagamentoFormatado, s::iCFEncerrar, s::iCFTotalizarCupom})
    substitui_funcao(k, reinterpret_cast<void*>(two_texts));
  for (const int k : {s::iCFEfetuarPagamento, s::iCFLancarDescontoItem, s::iCFAbrir})
    substitui_funcao(k, reinterpret_cast<void*>(three_texts));
  substitui_funcao(s::iCFVenderSemDesc, reinterpret_cast<void*>(six_texts));
}

void check(const char* t, std::size_t most) {
  if (::strnlen(t, most + 1) > most) __builtin_trap();
}

void block(const uint8_t* data, size_t size) {
  fpdd::Block& b = fpdd::block();
  std::memset(&b, 0, sizeof b);
  std::memcpy(&b, data, std::min(size, sizeof b));
  if (fpdd::n_pagamentos() > 20 || fpdd::verao_pendente() > 2 || fpdd::tipo_cnf() < 0 ||
      fpdd::tipo_cnf() > 20)
    __builtin_trap();
  const int d = fpdd::documento_aberto();
  if (d != 0 && d != 1 && d != 2 && d != 4 && d != 8) __builtin_trap();
  const int day = fpdd::subestado_dia();
  if (day != 0 && day != 16 && day != 32) __builtin_trap();
  char out[620];
  fpdd::le_texto(out, b.linhas_relatorio, sizeof b.linhas_relatorio);
  check(out, 619);
  for (int k = 0; k < fpdd::n_pagamentos(); ++k) {
    fpdd::le_texto(out, b.pagamentos[k].name, sizeof b.pagamentos[k].name);
    check(out, 16);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    vorn::plat::testing::use_virtual_clock(1'700'000'000'000'000, 1'000'000);
    install();
    return true;
  }();
  (void)once;
  if (size >= 1 && data[0] == 0xB0) {
    block(data + 1, size - 1);
    return 0;
  }
  g_at = data;
  g_end = data + size;
  fpdd::reset_process_state();
  *ECFIF_aponta_versao_firmware() = 0;
  char s[fpdd::kStatusLength + 1];
  if (fpdd::le_status(s) == 0) check(s, fpdd::kStatusLength);
  char item[32];
  if (fpdd::le_informacao(81, item, 20) == 0) check(item, 20);
  std::vector<char> big(300);
  fpdd::le_info_com_repeticao(big.data(), 300, 21, -1, 2, 0);
  check(big.data(), 299);
  ECFIF_versao();
  if (*ECFIF_aponta_tam_retorno() > 516) __builtin_trap();
  ECFIF_verifica();
  // The reads on the same answers: items (the cache kept, then dropped),
  // the state, the sensors, a name.
  // Each item picked by an input byte (the table's indices and the totals).
  char text[97];
  for (int k = 0; k < 15 && g_at < g_end; ++k) vorn::fuzz::read_info(next(), k % 2, text, 97);
  uint8_t state = 0;
  if (g_at < g_end) vorn::fuzz::check_state(ECFIF_le_estado_do_ecf(&state), state);
  if (g_at < g_end) ECFIF_le_sensores();
  char name[17];
  if (g_at < g_end) vorn::fuzz::read_name(true, next(), name, 16);
  if (g_at < g_end) vorn::fuzz::read_name(false, next(), name, 16);
  uint8_t rec[13];
  if (g_at < g_end && fpdd::le_registro_tributacao(next() % 22, rec) == 0) {
    check(reinterpret_cast<const char*>(rec + 1), 5);
    check(reinterpret_cast<const char*>(rec + 7), 5);
  }
  // A coupon on the same answers: every result a contract code or a mapped
  // one, the payment list within its 20 entries afterwards.
  const auto known = [](int r) {
    return (r >= 0 && r < 200) || r == 1177 || (r >= 20900 && r < 21000);
  };
  if (g_at < g_end) {
    fpdd::st().colunas = 48;
    int c = FPDARUMADLL_inicia_cf(nullptr, nullptr, nullptr);
    if (!known(c)) __builtin_trap();
    ECFIF_descritivo(0, "LINHA");
    c = FPDARUMADLL_registra_item("123", "9 ARROZ", "1000", "KG", "150", "T18");
    if (!known(c)) __builtin_trap();
    c = ECFIF_desconto_item("10");
    if (!known(c)) __builtin_trap();
    c = ECFIF_imprime_total(nullptr);
    if (!known(c)) __builtin_trap();
    c = ECFIF_forma_de_pagamento(1 + next() % 3, "200", "TEXTO", nullptr);
    if (!known(c)) __builtin_trap();
    ECFIF_publicit(0, "!OBRIGADO");
    c = ECFIF_fim_venda();
    if (!known(c)) __builtin_trap();
    if (fpdd::n_pagamentos() > 20) __builtin_trap();
  }
  const int r = fpdd::converte_retorno_daruma(ret(), "x");
  if (r < 0) __builtin_trap();
  return 0;
}
