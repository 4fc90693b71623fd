// The driver's settings: the cells, the start arguments, the persistent
// block, the model detection and the configuration record, the opening of
// the day, the drawer, the day check and the deferred summer-time switch.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/fplog.h"
#include "vorn/optfile.h"

namespace fpdr {

namespace {

// Code-page 850 letters 0x80-0xFF folded to plain letters; blanks where a
// character has no plain form.
constexpr char kFold[129] =
    "CueaaaaceeeiiiAA"
    "E  ooouuyOU     "
    "aiounN          "
    "     AAA        "
    "      aA        "
    "  EEE III     I "
    "O OOoO   UUUyY  "
    "-        \"      ";
// Eight rows of sixteen plus the terminator. A blank lost or added while editing would shift each
// later letter, and this catches a change in the total length.
static_assert(sizeof(kFold) == 129);

struct Model {
  const char* name;
  uint8_t code;
  uint8_t flags;
};
// The names are compared whole with the text of register 081, including the inner blank of "MACH
// 1". The codes become cfg().modelo, which other functions test as the range 1 to 7. Bit 0x02 of
// the flags switches on two more bytes in build_capabilities().
constexpr Model kModels[7] = {
    {"FS600", 1, 0},  {"FS2100T", 2, 0x0B}, {"FS700 H", 3, 0}, {"FS700 M", 4, 0},
    {"MACH 1", 5, 0}, {"MACH 2", 6, 0},     {"MACH 3", 7, 0},
};

const char* model_text(int code) {
  static const char* const texts[8] = {"Modelo desconhecido", "ECF-IF FS600",   "ECF-IF FS2100T",
                                       "ECF-IF FS700 H",      "ECF-IF FS700 M", "ECF-IF MACH 1",
                                       "ECF-IF MACH 2",       "ECF-IF MACH 3"};
  return code >= 1 && code <= 7 ? texts[code] : texts[0];
}

void log_state(const char* what) {
  log(kLogData, "Estado(%u;%u)%s", static_cast<unsigned>(block().estado_doc),
      static_cast<unsigned>(block().estado_dia), what);
}

// Packs two digit characters into one byte, so "12" gives 0x12. It keeps the low four bits of each
// and does not check that they are digits.
int bcd_pair(const char* p) { return ((p[0] & 0x0F) << 4) | (p[1] & 0x0F); }

// The capability block of the detected model.
void build_capabilities(uint8_t* c, int word) {
  std::memset(c, 0, 24);
  c[0] = static_cast<uint8_t>(word >> 8);
  c[1] = static_cast<uint8_t>(word);
  c[2] = 111;
  c[3] = 48;
  c[4] = 8;
  c[5] = 1;
  c[6] = 45;
  c[8] = cfg().model_flags;
  c[10] = 1;
  c[13] = 4;
  c[14] = 1;
  c[15] = 20;
  c[16] = 20;
  c[17] = 1;
  if (cfg().model_flags & 0x02) {
    c[18] = 1;
    c[19] = 80;
  }
  c[20] = 12;
  c[21] = 4;
  c[22] = cfg().modelo == 2 ? 1 : 0;
}

// Leaves a result where callers pick it up, st().copy with its length. The byte after the last is
// zeroed, so the buffer needs room for n + 1.
void copy_out(const void* bytes, int n) {
  State& s = st();
  std::memcpy(s.copy, bytes, static_cast<std::size_t>(n));
  s.copy[n] = 0;
  s.copy_length = n;
}

// Detects firmware and model once: a firmware word other than zero ends the call at once with 0,
// and st().copy is then left as it was. A full run fills the settings on which the other calls
// depend and ends by copying out the capability block.
int versao() {
  log(kLogTrace, "versao()");
  if (*ECFIF_aponta_versao_firmware() != 0) return 0;
  if (executa_leitura("083") != 0) return 39;
  // ':' '0', the echo, six digits, CR and the check byte.
  if (st().reply_count < 13) return 30;
  const char* d = register_data();
  const int word = (bcd_pair(d) << 8) | bcd_pair(d + 4);
  *ECFIF_aponta_versao_firmware() = word;
  cfg().firmware_flag = std::memcmp(d, "0102", 4) == 0 ? 0 : 1;
  log(kLogData, "vfw=[%x];gti=%u.", static_cast<unsigned>(word), cfg().firmware_flag);

  if (executa_leitura("081") != 0) return 39;
  // The same frame as above around a 20-character name: 2 + 3 + 20 + 2 = 27.
  if (st().reply_count < 27) return 30;
  char name[21];
  std::memcpy(name, register_data(), 20);
  name[20] = '\0';
  // The name comes padded with blanks, which must go before the comparison. One that is blank
  // throughout answers 29; one that is not in the table answers 39.
  for (int i = 19; i >= 0 && name[i] == ' '; --i) name[i] = '\0';
  if (name[0] == '\0') return 29;
  log(kLogData, "modelo=[%s].", name);
  const Model* found = nullptr;
  for (const Model& m : kModels) {
    if (std::strcmp(m.name, name) == 0) found = &m;
  }
  if (!found) return 39;
  cfg().modelo = found->code;
  cfg().model_flags = found->flags;
  uint8_t caps[24];
  build_capabilities(caps, word);
  // Item and payment calls answer 2 while the column count is 0, so this is what enables them.
  cfg().colunas = 48;

  // A limit already set is kept. Otherwise the two BCD digits of register 133 are turned into a
  // number and one is added, so 0x14 gives 10 + 4 + 1 = 15, the first form that pagamento()
  // queues. Without the register the limit is 2, which leaves out form 1 alone.
  if (cfg().limite_vinculo == 0) {
    if (executa_leitura("133") == 0 && register_data_length() >= 2) {
      const int b = FPDARUMA_le_bcd2(5);
      cfg().limite_vinculo = (b >> 4) * 10 + (b & 0x0F) + 1;
    } else {
      cfg().limite_vinculo = 2;
    }
    log(kLogData, "fpag_vinc=%d.", cfg().limite_vinculo);
  }
  char cutter = 0;
  // If this read fails the earlier setting stays and detection still succeeds.
  if (le_registro(&cutter, 1, "113", 0) == 0) {
    cfg().guilhotina = cutter == '1' || cutter == '2' ? 1 : 0;
    log(kLogDump, "guilhotina=%d.", cfg().guilhotina);
  }
  // Comes last so that the block is what a caller finds in st().copy right after a successful
  // return.
  copy_out(caps, 24);
  return 0;
}

int le_configuracao(ECFIF_cfg* record) {
  log(kLogTrace, "le_configuracao()...");
  uint8_t* r = reinterpret_cast<uint8_t*>(record);
  std::memset(r, 0, sizeof(ECFIF_cfg));
  *ECFIF_aponta_versao_firmware() = 0;
  // With the firmware word and this limit back at zero, versao() cannot take its early return and
  // reads everything from the printer again, which also refreshes the block copied below.
  cfg().limite_vinculo = 0;
  int first = 0;
  // Keeps the first failure for the final answer and lets the remaining reads go on, so the record
  // holds whatever could be read. A part whose read failed stays zero.
  auto keep = [&first](int result) {
    if (first == 0) first = result;
    return result == 0;
  };
  if (keep(versao())) {
    // Bounded by both the record's 24 bytes and what was really copied out. The block starts at
    // byte 2, and its first two bytes, the version, are repeated at the front.
    const int n = st().copy_length < 24 ? st().copy_length : 24;
    std::memcpy(r + 2, st().copy, static_cast<std::size_t>(n));
    r[0] = r[2];
    r[1] = r[3];
  }
  if (keep(ECFIF_le_fabricacao())) {
    const int n = st().copy_length < 18 ? st().copy_length : 18;
    std::memcpy(r + 26, st().copy, static_cast<std::size_t>(n));
  }
  char number[3];
  if (keep(le_registro(number, 3, "107", 0))) {
    // Three digits in two bytes: "012" gives 0x00 and 0x12.
    r[44] = static_cast<uint8_t>(number[0] & 0x0F);
    r[45] = static_cast<uint8_t>(bcd_pair(number + 1));
  }
  char date[8];
  if (keep(le_registro(date, 8, "070", 0))) {
    // Takes the first two pairs of the date and the last one, leaving out the century: "25122023"
    // is stored as 0x25, 0x12, 0x23.
    r[47] = static_cast<uint8_t>(bcd_pair(date));
    r[48] = static_cast<uint8_t>(bcd_pair(date + 2));
    r[49] = static_cast<uint8_t>(bcd_pair(date + 6));
  }
  char coo[6];
  if (keep(le_registro(coo, 6, "026", 0))) {
    // Six digits become three bytes in order, so "001234" is stored as 0x00, 0x12, 0x34.
    for (int i = 0; i < 3; ++i) r[50 + i] = static_cast<uint8_t>(bcd_pair(coo + 2 * i));
  }
  uint8_t state = 0;
  if (keep(ECFIF_le_estado_do_ecf(&state))) r[46] = state;
  std::memcpy(record->marca, "Daruma", 7);
  vorn::drv::completa_com_brancos(record->marca, 20);
  std::snprintf(record->modelo, sizeof record->modelo, "%s", model_text(cfg().modelo));
  vorn::drv::completa_com_brancos(record->modelo, 20);
  log(kLogTrace, "le_configuracao():v%02x %s %s %02x%02x %02x%02x%02x COO=%02x%02x%02x e%u.", r[0],
      record->marca, record->modelo, r[44], r[45], r[47], r[48], r[49], r[50], r[51], r[52], r[46]);
  return first;
}

// Summer time: the first call only records the wanted change; the call
// that finds it pending carries it out.
int verao(int wanted) {
  char now = 0;
  const int r = le_registro(&now, 1, "108", 0);
  if (r != 0) return r;
  // A wish that differs from the pending one replaces it, so asking for the opposite change starts
  // the two steps anew. With nothing pending, verao(1) stores 1; a second verao(1) sends the
  // command.
  if (block().verao_pendente != wanted) {
    set_verao_pendente(wanted);
    return 0;
  }
  int result = 0;
  // Nothing is sent when the printer is already in the wanted mode. The pending mark is cleared in
  // that case too, while a failed command leaves it for another try.
  if (wanted == 1 && now != '1') result = FPDARUMA_exec_argum('C', 200, "1");
  if (wanted == 2 && now == '1') result = FPDARUMA_exec_argum('C', 200, "0");
  if (result == 0) set_verao_pendente(0);
  return result;
}

// DRMCOOIN.TXT with the next COO when it is missing; only logged otherwise.
void cria_cooin() {
  struct stat info;
  if (::stat(kCooInFile, &info) == 0) {
    // A folder or a device of that name cannot be read as the file.
    if (!S_ISREG(info.st_mode)) log(kLogData, "access(%s):errno=%d.", kCooInFile, EISDIR);
    return;
  }
  if (errno != ENOENT) {
    log(kLogData, "access(%s):errno=%d.", kCooInFile, errno);
    return;
  }
  log(kLogData, "%s inexiste.", kCooInFile);
  char digits[7] = {};
  const int r = le_registro(digits, 6, "026", 0);
  if (r != 0) {
    log(kLogData, "gr(%s,%s)=%d.", kCooInFile, "", r);
    return;
  }
  long next = 0;
  for (int i = 0; i < 6; ++i)
    next = next * 10 + (digits[i] >= '0' && digits[i] <= '9' ? digits[i] - '0' : 0);
  // Wraps within six digits and skips zero: "000123" leads to 124, and 999999 leads to 0 and then
  // to 1. The file receives the number without leading zeros.
  next = (next + 1) % 1000000;
  if (next == 0) next = 1;
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%ld", next);
  const int w = vorn::drv::grava_buffer_em_arquivo(kCooInFile, text, n);
  if (w == 0) {
    log(kLogData, "gr(%s,%s).", kCooInFile, text);
  } else {
    log(kLogData, "gr(%s,%s)=%d.", kCooInFile, text, w);
  }
}

int abre() {
  log(kLogTrace, "abre()");
  // The mark is read before the calls, which may clear it. Calling with the pending direction is
  // the second step verao() waits for, so the change is carried out here. If it fails, the mark
  // remains and the day is opened all the same.
  const int pending = block().verao_pendente;
  if (pending == 1 || pending == 2) {
    if ((pending == 1 ? ECFIF_entra_verao() : ECFIF_sai_verao()) == 0) set_verao_pendente(0);
  }
  cria_cooin();
  // When the day is to start with an X reading, the day counts as opened only if that reading
  // succeeded, and its result is the answer. Without that option the state is set directly.
  if (*ECFIF_aponta_inicio_dia_com_lx()) {
    log(kLogData, "abre.c,%d:%s.", 43, "leitura_x");
    const int r = ECFIF_leitura_x();
    if (r == 0) set_day_state(2);
    log(kLogData, "abre.c,%d:%s.", 48, r == 0 ? "ok" : "falhou");
    return r;
  }
  set_day_state(2);
  return 0;
}

int verifica() {
  char today[9] = {};
  char moved[9] = {};
  int r = le_registro(today, 8, "066", 0);
  // The clock is one 14-character record: its first 8 are the date.
  if (r == 19) r = 30;
  if (r != 0) return r;
  r = le_registro(moved, 8, "070", 0);
  if (r == 19) r = 30;
  if (r != 0) return r;
  r = le_status();
  if (r != 0) return r;
  // The end of paper is reported ahead of the day checks, so 11 hides a 16 that may also apply.
  if (paper_end()) return 11;
  const char s3 = status_char(3);
  // With '1' or '3' in this position the status alone decides and the dates are not compared.
  // Otherwise a movement date other than today's answers 16, except 01012000, which is accepted as
  // it stands.
  if (s3 == '1' || s3 == '3') {
    const char s4 = status_char(4);
    return s4 >= '4' && s4 <= '7' ? 16 : 0;
  }
  log(kLogResults, "verifica()=data_m=%s[data_a=%s]", moved, today);
  if (std::strcmp(moved, "01012000") == 0) return 0;
  return std::strcmp(moved, today) != 0 ? 16 : 0;
}

// The value of a start argument taken as written, with only 0 and 1
// counting for the on/off settings.
int tratou(const char* arg) {
  if (!arg) return 0;
  const char* key = OPTFILE_compara(arg, "FPDARUMA_", OPTFILE_MAIUSCULAS);
  // Arguments without the driver's prefix go to the common handler, and its answer is returned
  // unchanged.
  if (!key) return FPCOMMON_tratou_argumento(arg);
  Settings& c = cfg();
  // Settings with a value match by their beginning, up to the '='. Switches must match whole, so a
  // longer word that merely starts with "VB" does not set that one.
  constexpr int32_t kCase = OPTFILE_MAIUSCULAS;
  constexpr int32_t kWhole = OPTFILE_MAIUSCULAS | OPTFILE_EXATO;
  if (OPTFILE_pegou_int(&c.filtra, key, "FILTRA_CARACTER=", kCase)) {
    if (c.filtra != 0 && c.filtra != 1) c.filtra = 0;
  } else if (OPTFILE_compara(key, "GAVETA_FECHADA", kWhole)) {
    c.gaveta_invertida = true;
  } else if (OPTFILE_compara(key, "VB", kWhole)) {
    c.vb_soma = true;
  } else if (const char* unit = OPTFILE_compara(key, "UNIDADE=", kCase)) {
    std::snprintf(c.unidade, sizeof c.unidade, "%.3s", unit);
  } else if (OPTFILE_pegou_int(&c.papel, key, "PAPEL=", kCase)) {
  } else if (OPTFILE_pegou_int(&c.multiplic, key, "MULTIPLIC=", kCase)) {
  } else if (OPTFILE_pegou_int(&c.modo_vb, key, "MODO_VB=", kCase)) {
  } else if (OPTFILE_compara(key, "ACERTA_RELOGIO", kWhole)) {
    c.acerta_relogio = true;
  }
  // Every argument of the driver's prefix is taken, known or not.
  return 1;
}

}  // namespace

// A stored value other than 1 reads as 0, so callers see two states whatever the block holds.
int doc_state() { return block().estado_doc == 1 ? 1 : 0; }
bool day_opened() { return block().estado_dia == 2; }
// Capped at the queue's 30 records, so a larger count in the block cannot lead to an index outside
// it.
int linked_count() { return block().vinculados < 30 ? block().vinculados : 30; }
int32_t tipo_cnf() {
  int32_t v = 0;
  std::memcpy(&v, block().tipo_cnf, sizeof v);
  return v;
}

// Narrows to the stored byte before comparing. An unchanged state neither marks the block as
// changed nor adds a log line, so callers may set it freely. The two setters below work alike, the
// last without a log line.
void set_doc_state(int v) {
  const uint8_t b = static_cast<uint8_t>(v);
  if (block().estado_doc == b) return;
  block().estado_doc = b;
  vorn::drv::mark_block_changed();
  log_state(" mudou!");
}

void set_day_state(int v) {
  const uint8_t b = static_cast<uint8_t>(v);
  if (block().estado_dia == b) return;
  block().estado_dia = b;
  vorn::drv::mark_block_changed();
  log_state(" dia mudou!");
}

void set_verao_pendente(int v) {
  const uint8_t b = static_cast<uint8_t>(v);
  if (block().verao_pendente == b) return;
  block().verao_pendente = b;
  vorn::drv::mark_block_changed();
}

// The host can write this setting through FPDARUMA_aponta_colunas_ecf, so the value is brought
// into 0 to 48 each time it is used.
int colunas() {
  const int32_t c = cfg().colunas;
  return c < 0 ? 0 : c > 48 ? 48 : c;
}

const char* fold_table() { return kFold; }

}  // namespace fpdr

using namespace fpdr;

extern "C" {

// These calls hand out the settings cells themselves. What the host writes takes effect at once,
// with no check here, so code that uses the values has to bound them.
FPDARUMA_API uint8_t* VR_STDCALL FPDARUMA_aponta_modelo_ecf(void) { return &cfg().modelo; }
FPDARUMA_API int32_t* VR_STDCALL FPDARUMA_aponta_colunas_ecf(void) { return &cfg().colunas; }
FPDARUMA_API char* VR_STDCALL FPDARUMA_aponta_unidade_do_item(void) { return cfg().unidade; }
FPDARUMA_API int32_t* VR_STDCALL FPDARUMA_aponta_tipo_relger(void) { return &cfg().tipo_relger; }
ECFIF_API ECFIF_nvmem* VR_STDCALL ECFIF_aponta_nvmem(void) { return &nvmem(); }

ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  return guarded(0, [&] { return tratou(argumento); });
}

ECFIF_API int VR_STDCALL ECFIF_versao(void) {
  return guarded(39, [] { return versao(); });
}

ECFIF_API int VR_STDCALL ECFIF_apenas_versao(void) {
  return guarded(39, [] {
    log(kLogEntries, "apenas_versao()...");
    const int r = versao();
    log(kLogResults, "apenas_versao()=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_configuracao(ECFIF_cfg* registro) {
  return guarded(39, [&] { return registro ? le_configuracao(registro) : 2; });
}

ECFIF_API int VR_STDCALL ECFIF_pega_configuracao(void) {
  return guarded(39, [] {
    ECFIF_cfg* record = ECFIF_aponta_cfg();
    const uint8_t* r = reinterpret_cast<const uint8_t*>(record);
    // The version bytes serve as the mark of a filled record; when either is set the printer is
    // not asked again.
    if (r[2] != 0 || r[3] != 0) return 0;
    log(kLogTrace, "pega_configuracao()...");
    const int result = le_configuracao(record);
    if (result != 0) {
      uint8_t* w = reinterpret_cast<uint8_t*>(record);
      // A partly filled record is thrown away after a failure and replaced by zeros and four fixed
      // values, the same ones build_capabilities() puts at these places, two bytes further on. The
      // version bytes stay zero, so the next call tries again.
      std::memset(w, 0, sizeof(ECFIF_cfg));
      w[5] = 48;
      w[6] = 8;
      w[7] = 1;
      w[8] = 45;
    }
    log(kLogTrace, "pega_configuracao()=%d", result);
    return result;
  });
}

ECFIF_API int VR_STDCALL ECFIF_abre(void) {
  return guarded(39, [] { return abre(); });
}

ECFIF_API int VR_STDCALL ECFIF_abre_gaveta(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "abre_gaveta()");
    return FPDARUMA_exec_argum('p', 0, "000");
  });
}

ECFIF_API int VR_STDCALL ECFIF_verifica(void) {
  return guarded(kNoBuffers, [] {
    log(kLogEntries, "verifica()...");
    const int r = verifica();
    log(kLogResults, "verifica()=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_entra_verao(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "entra_verao()");
    return verao(1);
  });
}

ECFIF_API int VR_STDCALL ECFIF_sai_verao(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "sai_verao()");
    return verao(2);
  });
}

ECFIF_API int VR_STDCALL ECFIF_leitura_x(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "leitura_x()");
    return FPDARUMA_exec_argum('F', 235, "0");
  });
}

FPDARUMA_API int VR_STDCALL FPDARUMA_le_bcd2(int posicao) {
  return guarded(0, [&] { return vorn::drv::le_bcd2(posicao); });
}

}  // extern "C"
