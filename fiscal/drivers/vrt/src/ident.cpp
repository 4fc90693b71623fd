// The printer's identification: the firmware word, the model table and the
// version record the host reads before any document, and the fabrication
// record.
#include <cstdio>

#include "driver.hpp"
#include "vorn/drv/texts.hpp"

namespace fpvrt {

namespace {

// Each row holds the name as the printer reports it, the model code and the flags byte. Several
// names may share a code, as the two LOGGER rows with 3 do. Flags 11 has bit 0x02 set, which
// identifica tests to fill two more record bytes.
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
  // This early answer leaves l.copy as it was. A caller that needs the version record there must
  // first set the firmware cell to 0, as configuracao_uma does.
  if (*ECFIF_aponta_versao_firmware() != 0) return 0;  // identified before
  log(kLogEntries, "versao()...");
  // Cleared first, so a stale operation is not run by ECFIF_repete; versao sets 32 again if the
  // identification fails.
  operacao_lembrada() = 0;
  Ajustes& a = ajustes();
  a.modo_reducao = 0;
  log(kLogData, "Modo reducao=%d(forc=%d)", *ECFIF_aponta_modo_reducao(), a.modo_reducao);
  if (le_texto("VersaoSW") != 0) return 39;
  const Link& l = link();
  if (l.reply_count < 32) return 30;
  const unsigned char* r = l.reply;
  // Four digit characters become four hex digits, each through its low four bits. The characters
  // '0', '1', '0', '3' at offsets 19, 20, 25 and 26 give 0x0103. The length check above covers
  // these offsets.
  const int word = (r[19] & 15) << 12 | (r[20] & 15) << 8 | (r[25] & 15) << 4 | (r[26] & 15);
  log(kLogData, "vfw=[%x].", static_cast<unsigned>(word));
  // The answer is only logged: a printer that refuses this setting is still identified.
  const int w = exec_argum("EscreveInteiro",
                           a.regitem_1linha ? "NomeInteiro=\"ImprimeItem1Linha\" ValorInteiro=1"
                                            : "NomeInteiro=\"ImprimeItem1Linha\" ValorInteiro=0");
  log(kLogData, "ImprimeItem1Linha(%d)=%d.", a.regitem_1linha, w);
  if (le_texto("Modelo") != 0) return 39;
  char name[24] = {};
  const int end = fim_dados();
  int n = 0;
  // The value starts at offset 19 and ends at its closing quote, at the end of the data or after
  // 20 characters. The zeroed 24-byte array keeps the name terminated.
  while (n < 20 && 19 + n < end && l.reply[19 + n] != '"') {
    name[n] = static_cast<char>(l.reply[19 + n]);
    ++n;
  }
  while (n > 0 && name[n - 1] == ' ') name[--n] = 0;
  // A blank name answers 29, while a name that is not in the table answers 39 below.
  if (n == 0) return 29;
  log(kLogData, "modelo=[%s].", name);
  const ModeloEcf* m = busca_modelo(name);
  if (!m) return 39;
  a.modelo = m->code;
  const int code = m->code;
  const bool wide = code == 5 || code == 10;
  const bool second = (m->flags & 0x02) != 0;
  // The order of these 24 bytes is a layout that configuracao_uma copies to offset 2 of the
  // configuration. Byte 3 here, the columns, thus lands in cfg[5], where pega_configuracao writes
  // its fallback. Moving an entry means changing both places.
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

// Remembering 32 on failure makes ECFIF_repete run this whole identification again, not just the
// command that failed.
int versao() {
  const int r = identifica();
  if (r != 0) lembra_operacao(32);
  return r;
}

// A counter of at most `digits` characters as four BCD digits, high first.
int bcd_do_contador(const char* name, int digits, uint8_t* out) {
  char value[kReplyBytes];
  const int r = le_inteiro(name, value, sizeof value);
  if (r != 0) return r;
  char text[8] = {};
  // The zeroed array supplies the terminator, so digits must stay below 8; the callers pass 3 or
  // 4.
  std::memcpy(text, value, static_cast<std::size_t>(digits));
  const int v = vorn::plat::strtol32(text) % 10000;
  const int n = v < 0 ? 0 : v;
  // Two decimal digits per byte: 1234 gives 0x12 and 0x34, and 57 gives 0x00 and 0x57.
  out[0] = static_cast<uint8_t>((n / 1000) << 4 | (n / 100 % 10));
  out[1] = static_cast<uint8_t>((n / 10 % 10) << 4 | (n % 10));
  return 0;
}

// Builds the record locally from three counters and the serial number: serial digits in bytes 0 to
// 3, CRO in 4 and 5, CRZ in 6 and 7, CRZRestantes in 12 and 13. The first failure skips the
// remaining reads and is the answer.
int fabricacao() {
  log(kLogTrace, "le_fabricacao()...");
  operacao_lembrada() = 0;
  uint8_t rec[kFabricationRecord] = {};
  rec[9] = 0x19;
  rec[11] = 0x20;
  rec[16] = rec[14] = 0x31;
  rec[17] = rec[15] = 0x96;
  int r = bcd_do_contador("CRO", 3, rec + 4);
  if (r == 0) r = bcd_do_contador("CRZ", 4, rec + 6);
  if (r == 0) r = bcd_do_contador("CRZRestantes", 4, rec + 12);
  if (r == 0) {
    char serial[24] = {};
    r = le_contador(Contador::kNumeroSerieEcf, serial);
    // Eight serial digits are packed, two per byte. With a width of 11 they are characters 3 to
    // 10, the last eight; otherwise they are characters 12 to 19.
    const int first = largura_contador(Contador::kNumeroSerieEcf) == 11 ? 3 : 12;
    for (int k = 0; r == 0 && k < 4; ++k) {
      rec[k] = static_cast<uint8_t>((serial[first + 2 * k] & 15) << 4 |
                                    (serial[first + 2 * k + 1] & 15));
    }
  }
  if (r != 0) {
    lembra_operacao(23);
    return r;
  }
  // l.copy is filled after the last read has succeeded, so a failure does not leave a half-built
  // fabrication record there.
  Link& l = link();
  std::memcpy(l.copy, rec, sizeof rec);
  l.copy_length = sizeof rec;
  log(kLogTrace,
      "le_fabricacao():CGC=v%02x%02x,t%02x%02x CRZ_t=%02x%02x CRO=%02x%02x CRZ=%02x%02x "
      "FAB=%02x%02x%02x%02x.",
      rec[8], rec[9], rec[10], rec[11], rec[12], rec[13], rec[4], rec[5], rec[6], rec[7], rec[0],
      rec[1], rec[2], rec[3]);
  return 0;
}

// The digits of a text right-aligned as `bytes` BCD bytes (2 digits each).
void bcd_alinhado(const char* text, int most, uint8_t* out, int bytes) {
  char digits[16];
  const int width = 2 * bytes;
  std::memset(digits, '0', sizeof digits);
  int n = 0;
  while (n < most && text[n] >= '0' && text[n] <= '9') ++n;
  // Text longer than the field keeps its leading digits. Without this cap the offset width - n
  // would go negative.
  if (n > width) n = width;
  // The zeros stay on the left: "27" in two bytes becomes the digits 0027, so 0x00 and 0x27.
  std::memcpy(digits + width - n, text, static_cast<std::size_t>(n));
  for (int k = 0; k < bytes; ++k) {
    out[k] = static_cast<uint8_t>((digits[2 * k] & 15) << 4 | (digits[2 * k + 1] & 15));
  }
}

struct Identidade {
  const char* brand;
  const char* model;
};
// The model code from kModelos is the index here, so the rows must stay in code order. A code
// outside 1 to 16 gets row 0, the unknown model.
Identidade identidade(int code) {
  static constexpr Identidade kIdentidades[17] = {
      {"VRT", "Modelo desconhecido"},
      {"VRT", "ECF-IF 5404VM"},
      {"VRT", "ECF-IF 8100VK"},
      {"VRT", "ECF-IF VRT/1KLM"},
      {"VRT", "ECF-IF VRT/2NPQ"},
      {"TERMOPRINTER", "ECF-IF TPF1004"},
      {"INTERWAY", "ECF-IF PRT100 - FI"},
      {"ELGIN", "ECF-IF X5"},
      {"ELGIN", "ECF-IF ELGIN FIT"},
      {"ELGIN", "ECF-IF IF 6000TH"},
      {"DATAREGIS", "ECF-IF MT100"},
      {"PERTO", "PERTOPAY 2023"},
      {"ELGIN", "ECF-IF K"},
      {"VRT", "ECF-IF VRT-120"},
      {"VRT", "ECF-IF VRT-130"},
      {"VRT", "ECF-IF VRT-140"},
      {"VRT", "ECF-IF VRT-150"},
  };
  return kIdentidades[code >= 1 && code <= 16 ? code : 0];
}

int configuracao_uma(uint8_t* cfg) {
  log(kLogEntries, "le_configuracao()...");
  std::memset(cfg, 0, sizeof(ECFIF_cfg));
  *ECFIF_aponta_versao_firmware() = 0;
  // The firmware cell was zeroed just above. Without that, versao could answer 0 at once and
  // l.copy would not hold a fresh version record.
  int r = versao();
  if (r != 0) return r;
  const Link& l = link();
  // Must be copied before fabricacao, which puts its own record in l.copy. The caps of 24 and 18
  // bytes keep the two blocks in 2 to 25 and 26 to 43, clear of the fields from 44 on.
  std::memcpy(cfg + 2, l.copy, static_cast<std::size_t>(l.copy_length < 24 ? l.copy_length : 24));
  cfg[0] = cfg[2];
  cfg[1] = cfg[3];
  if ((r = fabricacao()) != 0) return r;
  std::memcpy(cfg + 26, l.copy, static_cast<std::size_t>(l.copy_length < 18 ? l.copy_length : 18));
  char value[kReplyBytes];
  if ((r = le_inteiro("ECF", value, sizeof value)) != 0) return r;
  bcd_alinhado(value, 4, cfg + 44, 2);
  if ((r = le_data_hora("LeData", "NomeData=", "Data", value, sizeof value)) != 0) return r;
  char digits[9] = {};
  // Slashes are skipped, and '#' or the eighth digit ends the date. "12/05/2024" becomes 12052024,
  // stored below as 0x12, 0x05 and 0x24; the century digits are left out.
  for (int i = 0, n = 0; value[i] && value[i] != '#' && n < 8; ++i) {
    if (value[i] != '/') digits[n++] = value[i];
  }
  cfg[47] = static_cast<uint8_t>((digits[0] & 15) << 4 | (digits[1] & 15));
  cfg[48] = static_cast<uint8_t>((digits[2] & 15) << 4 | (digits[3] & 15));
  cfg[49] = static_cast<uint8_t>((digits[6] & 15) << 4 | (digits[7] & 15));
  if ((r = le_inteiro("COO", value, sizeof value)) != 0) return r;
  bcd_alinhado(value, 6, cfg + 50, 3);
  // This call does not come back with a failed reading: it waits until the printer reports a state
  // it knows, so the configuration can take as long as that.
  FPVRT_le_estado_do_ecf(cfg + 46);
  const Identidade id = identidade(ajustes().modelo);
  char* brand = reinterpret_cast<char*>(cfg + 53);
  char* model = reinterpret_cast<char*>(cfg + 74);
  // A size of 21 cuts the text at 20 characters and keeps the terminator in byte 73, just before
  // the model begins at 74.
  std::snprintf(brand, 21, "%s", id.brand);
  std::snprintf(model, 21, "%s", id.model);
  vorn::drv::completa_com_brancos(brand, 20);
  vorn::drv::completa_com_brancos(model, 20);
  log(kLogResults, "le_configuracao():v%02x %s %s %02x%02x %02x%02x%02x COO=%02x%02x%02x e%u.",
      cfg[2], brand, model, cfg[44], cfg[45], cfg[47], cfg[48], cfg[49], cfg[50], cfg[51], cfg[52],
      cfg[46]);
  return 0;
}

// Each of the three attempts starts from a zeroed buffer and reads everything again, so a record
// answered with 0 comes wholly from one attempt.
int le_configuracao(uint8_t* cfg) {
  if (!cfg) return 2;
  int r = 0;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    r = configuracao_uma(cfg);
    log(kLogResults, "le_configuracao()=%d.", r);
    if (r == 0) return 0;
    log(kLogEntries, "executa_retentando[%d/%d]=%d.", attempt, 3, r);
  }
  return r;
}

int pega_configuracao() {
  auto* cfg = reinterpret_cast<uint8_t*>(ECFIF_aponta_cfg());
  // Nonzero version bytes mean that the shared record is already filled. The failure path below
  // leaves both at zero, so the next call reads the printer again.
  if (cfg[2] != 0 || cfg[3] != 0) return 0;
  log(kLogEntries, "pega_configuracao()...");
  const int r = le_configuracao(cfg);
  if (r != 0) {
    // The host still finds the columns and the fixed bytes.
    std::memset(cfg, 0, sizeof(ECFIF_cfg));
    cfg[5] = static_cast<uint8_t>(ajustes().colunas & 0xFF);
    cfg[6] = 4;
    cfg[7] = 1;
    cfg[8] = 45;
  }
  log(kLogResults, "pega_configuracao()=%d", r);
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

// The comparison is exact, including case and inner blanks; trailing blanks must be trimmed
// beforehand. The pointer refers to the static table and is not to be freed. A null or unknown
// name gives nullptr.
const ModeloEcf* busca_modelo(const char* name) {
  for (const ModeloEcf& m : kModelos) {
    if (name && std::strcmp(m.name, name) == 0) return &m;
  }
  return nullptr;
}

// These numbers must match the ones passed to lembra_operacao in fabricacao and versao, or a
// repeat would not find the operation.
void registra_identificacao() {
  registra_operacao(23, fabricacao);
  registra_operacao(32, versao);
}

}  // namespace fpvrt

using namespace fpvrt;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_versao(void) { return guarded(44, versao); }
ECFIF_API int VR_STDCALL ECFIF_apenas_versao(void) { return guarded(44, apenas_versao); }
ECFIF_API int VR_STDCALL ECFIF_le_fabricacao(void) { return guarded(44, fabricacao); }
ECFIF_API int VR_STDCALL ECFIF_le_configuracao(ECFIF_cfg* cfg) {
  return guarded(44, [&] { return le_configuracao(reinterpret_cast<uint8_t*>(cfg)); });
}
ECFIF_API int VR_STDCALL ECFIF_pega_configuracao(void) { return guarded(44, pega_configuracao); }

}  // extern "C"
