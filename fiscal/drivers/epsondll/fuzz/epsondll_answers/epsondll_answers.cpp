// Answers of any content from the stand-in, chosen by the first byte: a
// return-code text through the mapping, a '|' answer through the field
// reader, a printer-data block and a column text through model detection,
// a restored persistent block through the repeat and its readers, the
// information items and tax records of both families, and the state read.
// Nothing may read or write past a buffer, and every result is one the
// driver states.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver.hpp"
#include "frame.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpepsondll.h"
#include "vorn/fuzz.hpp"
#include "vorn/sim/vendorkit_folder.hpp"

namespace {

vorn::sim::VendorkitFolder* g_folder = nullptr;

bool set_up() {
  const std::string& dir = vorn::fuzz::scratch_dir();
  setenv("VORN_VENDORKIT_DIR", dir.c_str(), 1);
  if (chdir(dir.c_str()) != 0) return false;
  static vorn::sim::VendorkitFolder f("interfaceepson");
  f.set("journal", "0");
  g_folder = &f;
  return fped::conecta_impressora() == 0;
}

// Bytes as an answer value, every one escaped.
std::string escaped(const uint8_t* data, size_t size) {
  std::string out;
  char hex[5];
  for (size_t k = 0; k < size; ++k) {
    std::snprintf(hex, sizeof hex, "\\x%02X", data[k]);
    out += hex;
  }
  return out;
}

void check(bool ok) {
  if (!ok) abort();
}

void mapping(const uint8_t* data, size_t size) {
  const size_t n = size < 12 ? size : 12;
  g_folder->queue("EPSON_Obter_Estado_ImpressoraEX", "out3=" + escaped(data, n));
  g_folder->queue("EPSON_Impressora_Abrir_Gaveta", "ret=1");
  const int r = fped::chama_mapeado(fped::slot::Impressora_Abrir_Gaveta);
  const int cell = *FPEPSONDLL_aponta_ultima_falha();
  check(r == 1177 ? cell == 177 : r == cell);
  check(r == 1177 || r == 34 || (r >= 0 && r <= 28));
}

void field(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const int max = data[0] % 64, index = data[1] % 12, skip = data[2] % 4, groups = data[3] % 12;
  const std::string answer(reinterpret_cast<const char*>(data + 4), size - 4);
  char out[65];
  std::memset(out, 0x55, sizeof out);
  fped::pega_dado_coletado(out, answer.c_str(), max, index, skip, groups);
  const size_t len = strnlen(out, sizeof out);
  check(len < sizeof out && (len <= static_cast<size_t>(max) || std::strcmp(out, "0") == 0));
  char line[65];
  fped::copia_linha_ajustada(line, answer.c_str(), max);
  check(std::strlen(line) <= static_cast<size_t>(max));
}

void detection(const uint8_t* data, size_t size) {
  if (size < 2) return;
  // Byte 0: the column text's length; byte 1 bit 0: the block written full.
  const size_t cut = data[0] % 8 < size - 2 ? data[0] % 8 : size - 2;
  const bool full = data[1] & 1;
  g_folder->queue("EPSON_Obter_Caracteres_Linha", "out1=" + escaped(data + 2, cut));
  g_folder->queue("EPSON_Obter_Dados_Impressora", std::string(full ? "full;" : "") + "out1=" +
                                                      escaped(data + 2 + cut, size - 2 - cut));
  *ECFIF_aponta_versao_firmware() = 0;
  const int r = ECFIF_versao();
  check(r == 0 || r == 39);
  const int columns = *FPEPSONDLL_aponta_colunas_ecf();
  check(columns >= 0 && columns <= 51);
  if (r == 0) check(*ECFIF_aponta_tam_retorno() == 24 && columns >= 1);
  g_folder->clear_scripts();
}

void restored(const uint8_t* data, size_t size) {
  fped::Block& b = fped::block();
  std::memset(&b, 0, sizeof b);
  std::memcpy(&b, data, size < sizeof b ? size : sizeof b);
  fped::registro_repete() = size > 0 ? data[0] % 40 : 0;
  *ECFIF_aponta_versao_firmware() = 1;  // the repeat of the version calls nothing
  ECFIF_repete();
  check(fped::payment_count() <= 20 && fped::linked_count() <= 20);
  const uint8_t kind = fped::document_kind();
  check(kind == 0 || kind == 1 || kind == 2 || kind == 4 || kind == 8);
  const uint8_t day = fped::day_state();
  check(day == 0 || day == 16 || day == 32);
  check(fped::summer_pending() >= 0 && fped::summer_pending() <= 2);
  check(fped::field_text(b.lines).size() <= sizeof b.lines);
  check(fped::field_text(b.pay_text1).size() <= sizeof b.pay_text1);
}

// Byte 0: the family (bit 0 SCU), byte 1 and 2: the item number; the rest
// answers every function the items read.
void information(const uint8_t* data, size_t size) {
  if (size < 3) return;
  fped::st().family = (data[0] & 1) ? 10 : 2;
  fped::st().columns = 48;
  const int item = (data[1] << 8 | data[2]) % 1000;
  const std::string answer = "out1=" + escaped(data + 3, size - 3) +
                             ";out2=" + escaped(data + 3, size - 3) +
                             ";out3=" + escaped(data + 3, size - 3);
  for (const char* f :
       {"EPSON_Obter_Estado_Cupom", "EPSON_Obter_GT", "EPSON_Obter_Total_Bruto",
        "EPSON_Obter_Desconto_Iss", "EPSON_Obter_Numero_ECF_Loja", "EPSON_Obter_Versao_SWBasicoEX",
        "EPSON_Obter_Numero_Usuario", "EPSON_Obter_Dados_Usuario", "EPSON_Obter_Cliche_UsuarioEX",
        "EPSON_Obter_Estado_MFD", "EPSON_Obter_Contadores", "EPSON_Obter_Dados_Jornada",
        "EPSON_Obter_Venda_Bruta", "EPSON_Obter_Tabela_Aliquotas", "EPSON_Obter_Total_Cancelado",
        "EPSON_Obter_Total_Descontos", "EPSON_Obter_Total_Acrescimos", "EPSON_SCU_Obter_Dados"})
    g_folder->set_default(f, answer);
  g_folder->set("model", (data[0] & 1) ? "TM-T900F" : "TM-H6000 FBII");
  char buffer[fped::kInfoBuffer];
  const int r = ECFIF_le_info_modo(buffer, item, 1);
  check(std::memchr(buffer, '\0', sizeof buffer) != nullptr);
  check(r == 0 || r == 15 || r == 19 || r == 39 || r == 34 || r == 1177 || (r >= 1 && r <= 28));
  FPEPSONDLL_tributacao record;
  const int t = ECFIF_le_tributacao(data[1] % 25, reinterpret_cast<ECFIF_tributacao*>(&record));
  if (t == 0) {
    check(std::memchr(record.nome, '\0', sizeof record.nome) != nullptr);
    check(std::strlen(record.aliquota) == 5 && record.aliquota[2] == '.');
  }
  g_folder->clear_scripts();
}

// Byte 0: the family; the rest the status words or the SCU state answer.
void state(const uint8_t* data, size_t size) {
  if (size < 1) return;
  fped::st().family = (data[0] & 1) ? 10 : 2;
  g_folder->set("model", (data[0] & 1) ? "TM-T900F" : "TM-H6000 FBII");
  const std::string text = escaped(data + 1, size - 1);
  g_folder->set_default("EPSON_Obter_Estado_ImpressoraEX", "out1=" + text + ";out2=" + text);
  g_folder->set_default("EPSON_SCU_Obter_Dados", "out1=" + text);
  uint8_t e = 0xEE;
  check(ECFIF_le_estado_do_ecf(&e) == 0);
  check(e >= 1 && e <= 9);
  const uint8_t day = fped::day_state();
  check(day == 16 || day == 32);
  g_folder->clear_scripts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = set_up();
  if (!ready || size == 0) return 0;
  switch (data[0] % 6) {
    case 0:
      mapping(data + 1, size - 1);
      break;
    case 1:
      field(data + 1, size - 1);
      break;
    case 2:
      detection(data + 1, size - 1);
      break;
    case 3:
      restored(data + 1, size - 1);
      break;
    case 4:
      information(data + 1, size - 1);
      break;
    default:
      state(data + 1, size - 1);
      break;
  }
  return 0;
}
