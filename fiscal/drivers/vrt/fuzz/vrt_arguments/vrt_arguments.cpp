// Arbitrary host texts through the argument builders of the opening, the
// item, the payment and the closing, each text parsed back by the simulated
// printer's own parser: the pairs are those of the command, in order, each
// of its kind, and the frame that carries them has a right count. So no
// text of the host adds, drops or reorders a pair.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver.hpp"
#include "vorn/fuzz.hpp"
#include "vorn/sim/vrt.hpp"

namespace {

namespace sim = vorn::sim::vrt;

std::vector<std::string> keys_of(const char* args, bool* good) {
  std::vector<sim::Param> params;
  *good = sim::parse_params(args, &params);
  std::vector<std::string> keys;
  for (const auto& p : params) keys.push_back(p.name);
  return keys;
}

void check(const char* name, const char* args, const std::vector<std::string>& want) {
  bool good = false;
  if (keys_of(args, &good) != want || !good) __builtin_trap();
  if (std::strlen(args) > static_cast<std::size_t>(fpvrt::kMaxArgs)) return;  // 32, never sent
  fpvrt::monta_quadro(name, args);
  const fpvrt::Link& l = fpvrt::link();
  const std::string frame(reinterpret_cast<const char*>(l.frame),
                          static_cast<std::size_t>(l.frame_length));
  // "{seq;name;args;nnnn}": the count is the bytes before the last ';'.
  const std::size_t last = frame.rfind(';');
  if (frame.size() < 6 || frame.back() != '}' || last == std::string::npos) __builtin_trap();
  std::size_t count = 0;
  for (std::size_t i = last + 1; i < frame.size() - 1; ++i) {
    if (frame[i] < '0' || frame[i] > '9') __builtin_trap();
    count = count * 10 + static_cast<std::size_t>(frame[i] - '0');
  }
  if (frame.size() - last != 6 || count != last) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fpvrt::aloca_buffers()) return 0;
  // Fields split at '\n'; the first byte picks the settings.
  std::vector<std::string> f;
  std::string cur;
  for (size_t i = 1; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n') {
      f.push_back(cur);
      cur.clear();
    } else if (c != '\0') {
      cur.push_back(c);
    }
  }
  f.push_back(cur);
  while (f.size() < 19) f.emplace_back();
  const uint8_t pick = size > 0 ? data[0] : 0;
  fpvrt::Ajustes& a = fpvrt::ajustes();
  a.modelo = static_cast<uint8_t>(1 + pick % 16);
  a.colunas = pick & 0x10 ? 57 : 48;
  a.multiplic = pick & 0x20 ? 1 : 0;
  fpvrt::bloco() = fpvrt::Bloco{};
  for (int k = 0; k < 4; ++k) {
    vorn::drv::guarda_linha_mensagem(fpvrt::bloco().descritivo, 4, a.colunas, k, f[15 + k].c_str());
  }

  static char out[4096];
  fpvrt::monta_identifica_consumidor(out, f[6].c_str(), f[7].c_str(), f[8].c_str());
  {
    std::vector<std::string> want;
    if (!f[8].empty()) want.push_back("EnderecoConsumidor");
    if (!f[6].empty()) want.push_back("IdConsumidor");
    if (!f[7].empty()) want.push_back("NomeConsumidor");
    if (!want.empty()) check("AbreCupomFiscal", out, want);
  }
  const fpvrt::ItemTextos item{f[0].c_str(), f[1].c_str(), f[2].c_str(),
                               f[3].c_str(), f[4].c_str(), f[5].c_str()};
  if (fpvrt::monta_vende_item(out, item) == 0) {
    if (std::strlen(out) >= fpvrt::kArgsVendeItem) __builtin_trap();
    std::vector<std::string> want = {"CodAliquota",   "CodProduto", "NomeProduto",
                                     "PrecoUnitario", "Quantidade", "Unidade"};
    if (a.multiplic == 1) want.insert(want.begin() + 1, "CodDepartamento");
    check("VendeItem", out, want);
  }
  if (fpvrt::monta_pagamento(out, pick % 17, f[4].c_str(), f[9].c_str(), f[10].c_str()) == 0) {
    if (std::strlen(out) >= fpvrt::kArgsPagamento) __builtin_trap();
    check("PagaCupom", out, {"CodMeioPagamento", "TextoAdicional", "Valor"});
  }
  if (fpvrt::monta_acrescimo(out, pick & 0x40 ? 0 : 1 + pick % 999, f[4].c_str(),
                             pick & 0x80 ? '-' : ' ') == 0) {
    std::vector<std::string> want = {"Cancelar"};
    if (!(pick & 0x40)) want.push_back("NumItem");
    want.push_back("ValorAcrescimo");
    check("AcresceItemFiscal", out, want);
  }
  const char* lines[8];
  for (int k = 0; k < 8; ++k) lines[k] = f[11 + k % 8].c_str();
  const int size_needed = fpvrt::tamanho_texto_fechamento();
  std::vector<char> closing(static_cast<std::size_t>(size_needed));
  const int n = fpvrt::monta_texto_fechamento(closing.data(), "TextoPromocional=", lines);
  if (n >= size_needed) __builtin_trap();
  check("EncerraDocumento", closing.data(), {"TextoPromocional"});
  return 0;
}
