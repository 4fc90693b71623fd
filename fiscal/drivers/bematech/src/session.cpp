// The driver session: opening and closing the day's work, the printer's
// firmware, model and command set, the configuration record, the day check
// and the driver's settings cells.
#include <cstdio>

#include "session.hpp"
#include "vorn/memcap.h"
#include "vorn/serialport.h"

namespace fpbm {

namespace {

// Finds out which printer is attached and keeps the answer in a few variables that the rest of the
// driver reads. ensure_version must come first: it fills the firmware cell and g_ext, and
// read_model uses both to settle the model, the column count and the 24-byte record in retained().
// The configuration reading starts from that record and adds further parameters, while the
// openings test g_ext before they use the extended command set. Parameter reads hand out pointers
// into the shared reply, so values needed after the next read are copied first.
Settings g_settings;
bool g_ext = false;  // extended command set
int g_model = 0;
// Serves until a model is read. A failed reading keeps the last value, unlike g_model, which goes
// back to 0.
int g_columns = 48;

// The fields from columns to cut feed the retained record that read_model builds.
struct ModelRow {
  const char* name;
  int model, columns, feed, features, cut;
};

// With the extended set a row is found by name, otherwise by number, and then only 1 or 3 is
// looked up. A name may have at most 20 characters, the width compared.
constexpr ModelRow kModels[] = {
    {"BemaTECH MP-20 FI II", 1, 48, 6, 2, 2},
    {"BemaTECH MP-40 FI II", 3, 40, 9, 3, 2},
    {"MP-25 FI", 2, 48, 9, 2, 2},
    {"MP-50 FI", 4, 40, 9, 3, 2},
    {"MP-2000 TH FI", 5, 48, 5, 0, 2},
    {"MP-6000 TH FI", 6, 48, 5, 3, 2},
    {"BR6000-TH", 8, 48, 5, 3, 2},
    {"4610-KR4", 9, 48, 5, 3, 2},
    {"4610-KN4", 10, 48, 5, 3, 3},
    {"MP-2100 TH FI", 13, 48, 5, 0, 2},
    {"MP-6100 TH FI", 14, 48, 5, 3, 2},
    {"MP-3000 TH FI", 11, 48, 5, 0, 2},
    {"MP-4000 TH FI", 12, 48, 5, 0, 3},
    {"MP-7000 TH FI", 7, 48, 5, 3, 2},
};

const ModelRow* model_by_name(const unsigned char* field) {
  for (const auto& m : kModels) {
    char padded[21];
    std::snprintf(padded, sizeof padded, "%-20s", m.name);
    // The field is compared as 20 raw bytes: it needs no terminating zero, but its padding must be
    // blanks and its case must match.
    if (std::memcmp(padded, field, 20) == 0) return &m;
  }
  return nullptr;
}

const ModelRow* model_by_number(int n) {
  for (const auto& m : kModels) {
    if (m.model == n) return &m;
  }
  return nullptr;
}

// The order follows the model number, not the rows of kModels: 7 gives MP-7000 TH FI. Numbers
// outside 1 to 14 give an empty text.
const char* model_text(int n) {
  static const char* const kTexts[] = {"",
                                       "ECF-IF MP-20 FI II",
                                       "ECF-IF MP-25 FI",
                                       "ECF-IF MP-40 FI II",
                                       "ECF-IF MP-50 FI",
                                       "MP-2000 TH FI",
                                       "MP-6000 TH FI",
                                       "MP-7000 TH FI",
                                       "BR6000-TH",
                                       "4610-KR4",
                                       "4610-KN4",
                                       "MP-3000 TH FI",
                                       "MP-4000 TH FI",
                                       "MP-2100 TH FI",
                                       "MP-6100 TH FI"};
  return n >= 1 && n <= 14 ? kTexts[n] : "";
}

// A reference to the shared cell, so an assignment changes what holders of its pointer see. The
// value 0 means that the version has not been read.
int& firmware() { return *ECFIF_aponta_versao_firmware(); }

// Writes width characters and a terminating zero, so dest needs width + 1 bytes; a longer text is
// cut.
void blank_padded(char* dest, const char* text, int width) {
  std::snprintf(dest, static_cast<std::size_t>(width) + 1, "%-*s", width, text);
}

int read_model() {
  // Cleared first, so that a failure on the way out leaves no model from an earlier reading.
  g_model = 0;
  const ModelRow* row = nullptr;
  if (g_ext) {
    int r = le_parametro(60);
    if (r != 0) return r;
    // The 45 bytes are 3 leading bytes and 42 of data, and the name takes data bytes 15 to 34.
    if (reply_length() != 45) return 12;
    row = model_by_name(reply_data(42) + 15);
    if (!row) return 39;
  } else {
    const unsigned char* serial = nullptr;
    int r = read_parameter(0, 4, &serial);
    if (r != 0) return r;
    int n = 0;
    if (std::memcmp(serial, "4708", 4) == 0) {
      n = 1;
    } else if (std::memcmp(serial, "5708", 4) == 0) {
      n = 3;
    } else {
      // When the first four bytes settle nothing, the way the printer refuses command 57 does:
      // answer 2 means model 3, answer 15 means model 1.
      static const char kTest[] = "00000000000100Velmora S/A - Teste de Impressao.";
      r = exec_argum(57, reinterpret_cast<const unsigned char*>(kTest), 47);
      if (r == 2) {
        n = 3;
      } else if (r == 15) {
        n = 1;
      } else {
        // A test print that passes says nothing of the model.
        return r != 0 ? r : 39;
      }
    }
    row = model_by_number(n);
    if (!row) return 39;
  }
  g_model = row->model;
  g_columns = row->columns;

  unsigned char* d = retained();
  // Bytes 9, 11, 12 and 23 are not set below and stay 0.
  std::memset(d, 0, 24);
  const int fw = firmware();
  d[0] = static_cast<unsigned char>(fw >> 8);
  d[1] = static_cast<unsigned char>(fw & 0xFF);
  d[2] = 'Q';
  d[3] = static_cast<unsigned char>(row->columns);
  d[4] = static_cast<unsigned char>(row->feed);
  d[5] = 1;
  d[6] = 45;
  d[7] = static_cast<unsigned char>(g_ext ? row->cut : 2);
  d[8] = static_cast<unsigned char>(row->features);
  d[10] = 1;
  d[13] = 4;
  d[14] = 1;
  d[15] = g_ext ? 30 : 52;
  d[16] = g_ext ? 20 : 50;
  d[17] = 1;
  // Features 2 and 3 have this bit, 0 does not. Byte 19 needs the extended set as well.
  const bool auth = (row->features & 2) != 0;
  d[18] = auth ? 1 : 0;
  d[19] = auth && g_ext ? 48 : 0;
  d[20] = 10;
  d[21] = 6;
  d[22] = (row->model >= 6 && row->model <= 10) || row->model == 14 ? 1 : 0;
  retained_length() = 24;
  return 0;
}

// Days from 1 January 1970 of a BCD day, month and two-digit year (20YY);
// 0 for an invalid date.
long day_number(const unsigned char* dmy) {
  auto digits = [](unsigned char b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; };
  // The digits are checked before conversion because bcd_value would turn 0x1A into 20.
  if (!digits(dmy[0]) || !digits(dmy[1]) || !digits(dmy[2])) return 0;
  const int d = bcd_value(dmy[0]), m = bcd_value(dmy[1]);
  int y = 2000 + bcd_value(dmy[2]);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return 0;
  // Civil-from-days inverse (proleptic Gregorian).
  y -= m <= 2 ? 1 : 0;
  // The year is counted from March so that the leap day comes last. For 1 March 2024, era is 5,
  // yoe 24, doy 0 and doe 8766, which gives 730485 + 8766 - 719468 = 19783.
  const long era = y / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Opening steps 2 and 4, shared with the opening with a report.
void prepare_day() {
  ensure_coo_file();
  ECFBMTC_le_arquivo_CFG(nullptr);
}

int abre_relatorio() {
  if (ensure_version() != 0 || !ext_commands()) return 15;
  int index = g_settings.tipo_relger;
  vorn::drv::le_indice_relatorio(kReportIndexFile, 2, &index);
  char p[8];
  // Exactly two characters are sent, so the index is brought into 00 to 99: 105 becomes 05 and -1
  // becomes 99.
  std::snprintf(p, sizeof p, "%02d", ((index % 100) + 100) % 100);
  const int r = exec_argum(83, reinterpret_cast<const unsigned char*>(p), 2);
  log(kLogTrace, "abre_relatorio_cmd83(%d)=%d.", index, r);
  if (r == 0) set_document_state(kManagementReport);
  return r;
}

int leitura_x() {
  const int r = exec(6);
  // While the opening byte is 5, the document state is kept even after a successful reading.
  if (r == 0 && block().opening != 5) set_document_state(kNoDocument);
  return r;
}

// With the extended set this is the full opening followed by command 83; otherwise the files are
// prepared and command 20 does the rest. A failure on either path sets repeat number 1, under
// which this function is registered, so a repeat starts from the opening again.
int abre_com_relat() {
  log(kLogTrace, "abre_com_relat()");
  int r;
  const bool ext = ensure_version() == 0 && ext_commands();
  if (ext) {
    r = ECFIF_abre();
    if (r == 0) r = abre_relatorio();
  } else {
    prepare_day();
    r = exec(20);
  }
  if (r != 0) {
    set_repeat(1);
    return r;
  }
  report_opened();
  return 0;
}

const bool g_registered = (register_repeatable(1, abre_com_relat), true);

}  // namespace

// Clearing the pending text keeps lines left from earlier work out of the new report.
void report_opened() {
  set_document_state(kManagementReport);
  block().opening = 6;
  clear_pending();
  mark_changed();
}

Settings& settings() { return g_settings; }
bool ext_commands() { return g_ext; }
int model() { return g_model; }
int columns() { return g_columns; }

int ensure_version() {
  log(kLogTrace, "apenas_versao()");
  // A known version ends the call with g_ext as it was. Setting the cell to 0 forces a new
  // reading, as ECFIF_le_configuracao does.
  if (firmware() != 0) return 0;
  // Parameter 14 shows first that the printer answers; after that, a failure of parameter 41 is
  // taken as the smaller command set and not as an error.
  int r = le_parametro(14);
  if (r != 0) return r;
  const unsigned char* v = nullptr;
  if ((st().flags_word & 2) == 0 && read_parameter(41, 3, &v) == 0) {
    g_ext = true;
    // The middle byte is skipped: 3, 0, 1 gives 0x301.
    firmware() = v[0] * 256 + v[2];
    return 0;
  }
  r = read_parameter(1, 2, &v);
  if (r != 0) {
    firmware() = 0;
    return r;
  }
  g_ext = false;
  firmware() = v[0] * 256 + v[1];
  return 0;
}

// The first byte is the most significant: 0x01 0x23 0x45 gives 12345. Nine bytes of valid BCD fit
// in 64 bits; ten can overflow.
uint64_t bcd_number(const unsigned char* bytes, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = v * 100 + static_cast<uint64_t>(bcd_value(bytes[i]));
  return v;
}

}  // namespace fpbm

using namespace fpbm;

extern "C" {

const char _ECFIF_texto_id_versao[] = "ECFBMTC ?";

ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void) { return _ECFIF_texto_id_versao; }

ECFIF_API int VR_STDCALL ECFIF_abre(void) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "abre()");
    ensure_coo_file();
    // Only the item-line layout needs the command set here: the printer's
    // version is not read for nothing.
    const int mode = settings().regitem_nlinha;
    if ((mode == 1 || mode == 2) && ensure_version() == 0 && ext_commands()) {
      // Mode 1 sends the text ending in 2, and mode 2 the one ending in 1. The result is ignored,
      // so a refusal does not stop the opening.
      const char* text = mode == 1 ? "qesx73182" : "qesx73181";
      exec_argum(6260, reinterpret_cast<const unsigned char*>(text), 9);
    }
    ECFBMTC_le_arquivo_CFG(nullptr);
    // A failed X reading returns before the opening byte becomes 6, so this call does not record
    // the day as opened.
    if (*ECFIF_aponta_inicio_dia_com_lx() != 0) {
      const int r = ECFIF_leitura_x();
      if (r != 0) return r;
    }
    block().opening = 6;
    mark_changed();
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_abre_com_relat(void) {
  return guarded(kNoBuffers, [&] { return abre_com_relat(); });
}

ECFIF_API int VR_STDCALL ECFIF_libera_memoria(void) {
  free_buffers();
  free_payforms();
  free_info_cache();
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_fim_protocolo(void) {
  log(kLogTrace, "fim_protocolo()");
  // The port is released while the buffers still exist.
  release_port();
  ECFIF_libera_memoria();
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_apenas_versao(void) {
  return guarded(kNoBuffers, [&] { return ensure_version(); });
}

ECFIF_API int VR_STDCALL ECFIF_versao(void) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "versao()");
    // Must precede read_model, which chooses its method by g_ext and copies the firmware into its
    // record.
    const int r = ensure_version();
    if (r != 0) return r;
    return read_model();
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_configuracao(ECFIF_cfg* cfg) {
  if (!cfg) return 2;
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "le_configuracao()...");
    auto* raw = reinterpret_cast<unsigned char*>(cfg);
    std::memset(raw, 0, sizeof *cfg);
    // Drops the cached version so that the printer is asked again.
    firmware() = 0;
    int r = ECFIF_versao();
    if (r != 0) return r;
    // The model record goes to bytes 2 to 25, so its byte 3, the columns, lands at byte 5. It must
    // be copied before ECFIF_le_fabricacao, whose own answer is then taken from the same retained
    // area.
    const int dn = retained_length() < 24 ? retained_length() : 24;
    std::memcpy(raw + 2, retained(), static_cast<std::size_t>(dn));
    raw[0] = retained()[0];
    raw[1] = retained()[1];
    if ((r = ECFIF_le_fabricacao()) != 0) return r;
    const int fn = retained_length() < 18 ? retained_length() : 18;
    std::memcpy(raw + 26, retained(), static_cast<std::size_t>(fn));
    const unsigned char* d = nullptr;
    if ((r = read_parameter(14, 2, &d)) != 0) return r;
    std::memcpy(raw + 44, d, 2);
    if ((r = read_parameter(27, 3, &d)) != 0) return r;
    std::memcpy(raw + 47, d, 3);
    if ((r = read_parameter(6, 3, &d)) != 0) return r;
    std::memcpy(raw + 50, d, 3);
    uint8_t state = 0;
    if ((r = le_estado(&state)) != 0) return r;
    raw[46] = state;
    blank_padded(cfg->marca, "Bematech", 20);
    blank_padded(cfg->modelo, model_text(model()), 20);
    log(kLogTrace, "le_configuracao():v%02x %s %s %02x%02x %02x%02x%02x COO=%02x%02x%02x e%u.",
        raw[2], cfg->marca, cfg->modelo, raw[44], raw[45], raw[47], raw[48], raw[49], raw[50],
        raw[51], raw[52], static_cast<unsigned>(raw[46]));
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_pega_configuracao(void) {
  ECFIF_cfg* cfg = ECFIF_aponta_cfg();
  const auto* raw = reinterpret_cast<const unsigned char*>(cfg);
  // Bytes 2 and 3 hold the firmware, so a nonzero one means that the record is already filled.
  if (raw[2] != 0 || raw[3] != 0) return 0;
  log(kLogTrace, "pega_configuracao()...");
  const int r = ECFIF_le_configuracao(cfg);
  if (r != 0) {
    auto* w = reinterpret_cast<unsigned char*>(cfg);
    std::memset(w, 0, sizeof *cfg);
    // After a failure callers still find 48 columns here. The firmware bytes stay 0, so the next
    // call tries the printer again.
    w[5] = 48;
    w[7] = 1;
    w[8] = 45;
  }
  log(kLogTrace, "pega_configuracao()=%d", r);
  return r;
}

// The high byte is the major number. A configuration that cannot be read answers 0, the same as a
// different version.
FPBEMATECH_API int VR_STDCALL ECFBMTC_eh_versao_1_00(void) {
  return ECFIF_pega_configuracao() == 0 && firmware() == 0x100;
}
FPBEMATECH_API int VR_STDCALL ECFBMTC_eh_versao_1_01(void) {
  return ECFIF_pega_configuracao() == 0 && firmware() == 0x101;
}
FPBEMATECH_API int VR_STDCALL ECFBMTC_eh_versao_1_02(void) {
  return ECFIF_pega_configuracao() == 0 && firmware() == 0x102;
}

ECFIF_API int VR_STDCALL ECFIF_verifica(void) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "verifica()");
    int r = le_status();
    if (r != 0) return r;
    const unsigned char st1 = reply_byte(1);
    if (st1 & 0x80) return 11;
    if (st1 & 0x10) return 12;
    const unsigned char* d = nullptr;
    if ((r = read_parameter(27, 3, &d)) != 0) return r;
    unsigned char moved[3];
    // Copied because the read of parameter 23 replaces the reply.
    std::memcpy(moved, d, 3);
    // All zeros means there is no date to compare, and the check passes.
    if (moved[0] == 0 && moved[1] == 0 && moved[2] == 0) return 0;
    if ((r = read_parameter(23, 6, &d)) != 0) return r;
    unsigned char now[6];
    std::memcpy(now, d, 6);
    const long diff = day_number(now) - day_number(moved);
    if (diff == 0) return 0;
    // The next day is still accepted before 02:00: with the stored date on the 10th, 01:59 on the
    // 11th gives 0 and 02:00 gives 16. A clock behind the stored date gives 20.
    if (diff == 1 && bcd_value(now[3]) < 2) return 0;
    if (diff < 0) return 20;
    return 16;
  });
}

ECFIF_API int VR_STDCALL ECFIF_abre_relatorio(void) {
  return guarded(kNoBuffers, [&] { return abre_relatorio(); });
}

// Answers 1 or 0 and not an error code; a version that cannot be read counts as 0.
ECFIF_API int VR_STDCALL ECFIF_tem_relger(void) {
  log(kLogTrace, "tem_relger()");
  return ensure_version() == 0 && ext_commands() ? 1 : 0;
}

ECFIF_API int VR_STDCALL ECFIF_leitura_x(void) {
  log(kLogTrace, "leitura_x()");
  return guarded(kNoBuffers, [&] { return leitura_x(); });
}
// Does the same as ECFIF_leitura_x; only the log line differs.
ECFIF_API int VR_STDCALL ECFIF_leit_x_troca1(void) {
  log(kLogTrace, "leit_x_troca1()");
  return guarded(kNoBuffers, [&] { return leitura_x(); });
}
ECFIF_API int VR_STDCALL ECFIF_leit_x_troca2(void) {
  log(kLogTrace, "leit_x_troca2()");
  return guarded(kNoBuffers, [&] { return leitura_x(); });
}

// Driver cells.
FPBEMATECH_API int32_t* VR_STDCALL ECFBMTC_aponta_flags(void) { return &st().flags_word; }
// These pointers lead to the live variables, so a write through them counts from the next use.
FPBEMATECH_API int* VR_STDCALL ECFBMTC_aponta_tipo_relger(void) { return &settings().tipo_relger; }
FPBEMATECH_API int* VR_STDCALL ECFBMTC_aponta_num_tetativas_autenticacao(void) {
  return &settings().tentativas_autenticacao;
}
// A write here changes what model() returns, and with it the bar-code check, until read_model runs
// again.
FPBEMATECH_API int* VR_STDCALL ECFBMTC_aponta_modelo_ecf(void) { return &g_model; }
FPBEMATECH_API uint8_t* VR_STDCALL ECFBMTC_aponta_tempo_pulso_gaveta(void) {
  return &settings().tempo_pulso_gaveta;
}
// This is the width add_line cuts to; with 0 or less, add_line answers 2.
FPBEMATECH_API int* VR_STDCALL ECFBMTC_aponta_num_col_ecf(void) { return &g_columns; }
FPBEMATECH_API char* VR_STDCALL ECFBMTC_aponta_unidade_do_item(void) { return unit_cell(); }

}  // extern "C"
