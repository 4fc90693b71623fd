// The printer's identification: the firmware word, the model table and the
// version record the host reads before any document.
#include <cstdio>

#include "driver.hpp"

namespace fpvrt {

namespace {

constexpr ModeloEcf kModelos[kModelRows] = {
    {"5404VM", 1, 0},
    {"8100VK", 2, 11},
    {"ELGIN FIT", 8, 0},
    {"IF 6000TH", 9, 11},
    {"URANO/1FIT LOGGER", 3, 0},
    {"VRT/1KLM LOGGER", 3, 0},
    {"VRT/2NPQ LOGGER", 4, 11},
    {"TPF1004", 5, 0},
    {"PRT100 - FI", 6, 0},
    {"X5", 7, 0},
    {"MT100", 10, 0},
    {"PERTOPAY 2023", 11, 11},
    {"K", 12, 0},
    {"VRT-120", 13, 0},
    {"VRT-130", 14, 11},
    {"VRT-140", 15, 11},
    {"VRT-150", 16, 0},
};

bool one_of(int code, std::initializer_list<int> codes) {
  for (int c : codes) {
    if (c == code) return true;
  }
  return false;
}

int identifica() {
  if (*ECFIF_aponta_versao_firmware() != 0) return 0;  // identified before
  log(kLogEntries, "versao()...");
  operacao_lembrada() = 0;
  Ajustes& a = ajustes();
  a.modo_reducao = 0;
  log(kLogData, "Modo reducao=%d(forc=%d)", *ECFIF_aponta_modo_reducao(), a.modo_reducao);
  if (le_texto("VersaoSW") != 0) return 39;
  const Link& l = link();
  if (l.reply_count < 32) return 30;
  const unsigned char* r = l.reply;
  const int word = (r[19] & 15) << 12 | (r[20] & 15) << 8 | (r[25] & 15) << 4 | (r[26] & 15);
  log(kLogData, "vfw=[%x].", static_cast<unsigned>(word));
  const int w = exec_argum("EscreveInteiro",
                           a.regitem_1linha ? "NomeInteiro=\"ImprimeItem1Linha\" ValorInteiro=1"
                                            : "NomeInteiro=\"ImprimeItem1Linha\" ValorInteiro=0");
  log(kLogData, "ImprimeItem1Linha(%d)=%d.", a.regitem_1linha, w);
  if (le_texto("Modelo") != 0) return 39;
  char name[24] = {};
  const int end = fim_dados();
  int n = 0;
  while (n < 20 && 19 + n < end && l.reply[19 + n] != '"') {
    name[n] = static_cast<char>(l.reply[19 + n]);
    ++n;
  }
  while (n > 0 && name[n - 1] == ' ') name[--n] = 0;
  if (n == 0) return 29;
  log(kLogData, "modelo=[%s].", name);
  const ModeloEcf* m = busca_modelo(name);
  if (!m) return 39;
  a.modelo = m->code;
  const int code = m->code;
  const bool wide = code == 5 || code == 10;
  const bool second = (m->flags & 0x02) != 0;
  const uint8_t record[kVersionRecord] = {
      static_cast<uint8_t>(word >> 8),
      static_cast<uint8_t>(word),
      121,
      static_cast<uint8_t>(wide ? 57 : 48),
      static_cast<uint8_t>(wide ? 0 : 4),
      1,
      45,
      static_cast<uint8_t>(one_of(code, {2, 4, 5, 6, 7, 9, 10, 12, 14, 15}) ? 1 : 0),
      m->flags,
      0,
      1,
      0,
      0,
      4,
      2,
      15,
      15,
      1,
      static_cast<uint8_t>(second ? 1 : 0),
      static_cast<uint8_t>(second ? 50 : 0),
      12,
      4,
      static_cast<uint8_t>(one_of(code, {2, 4, 9, 11, 14, 15}) ? 1 : 0),
      0,
  };
  a.colunas = wide ? 57 : 48;
  // Identified: the firmware cell says so only now, so a failed step above
  // is read again by the next call instead of answering 0 unread.
  *ECFIF_aponta_versao_firmware() = word;
  Link& lw = link();
  std::memcpy(lw.copy, record, sizeof record);
  lw.copy_length = sizeof record;
  return 0;
}

int versao() {
  const int r = identifica();
  if (r != 0) lembra_operacao(32);
  return r;
}

int apenas_versao() {
  log(kLogEntries, "apenas_versao()...");
  operacao_lembrada() = 0;
  const int r = versao();
  log(kLogResults, "apenas_versao()=%d.", r);
  return r;
}

}  // namespace

const ModeloEcf* busca_modelo(const char* name) {
  for (const ModeloEcf& m : kModelos) {
    if (name && std::strcmp(m.name, name) == 0) return &m;
  }
  return nullptr;
}

void registra_identificacao() { registra_operacao(32, versao); }

}  // namespace fpvrt

using namespace fpvrt;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_versao(void) { return guarded(44, versao); }
ECFIF_API int VR_STDCALL ECFIF_apenas_versao(void) { return guarded(44, apenas_versao); }

}  // extern "C"
