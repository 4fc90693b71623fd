// The configuration record, the fabrication and owner records, the
// document state, the day opening and its check, the next-document file
// and the drawer. Every field is read from the answer of the command that
// brought it, and only when it lies inside that answer.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "block.hpp"
#include "driver.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/plat/fs.hpp"

namespace fpsw {

namespace {

// Command numbers of the printer; the two constants below are record lengths in bytes.
constexpr int kInfo = 27, kFiscal = 28, kStatus = 23, kOwners = 29, kOptions = 50;
constexpr int kFabricacao = 18;
constexpr int kOwnerRecord = 69;

int g_tentativas_estado = 0;

// While a configuration read runs, the record it fills.
struct EmLeitura {
  // The previous pointer is kept and put back by the destructor, so an early return from a failed
  // read also ends the "in reading" condition.
  explicit EmLeitura(ECFIF_cfg* cfg) : saved(configuracao_em_leitura()) {
    configuracao_em_leitura() = cfg;
  }
  ~EmLeitura() { configuracao_em_leitura() = saved; }
  ECFIF_cfg* saved;
};

// Outside a configuration read these tests can start one, with exchanges of its own. Take the
// result before sending a command whose answer is still to be read.
bool firmware_antigo() { return eh_versao(kV02) || eh_versao(kV03); }

// The serial digits read backwards from end, non-hexadecimal characters
// skipped, packed two a byte into out[0..3].
bool le_serie(int end, unsigned char out[4]) {
  if (end >= tam_resposta()) return false;
  int digits[8] = {};
  int found = 0;
  // Stops at position 2, so the two characters before it are never taken as serial digits. With
  // fewer than eight digits found the rest stay 0.
  for (int p = end; p >= 2 && found < 8; --p) {
    const int c = resp(p);
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (hex) digits[found++] = vorn::drv::valor_hexa(c);
  }
  for (int i = 0; i < 4; ++i) {
    // digits[0] is the last character of the serial, so the bytes are filled from the end.
    // "12AB34" gives 00 12 AB 34.
    out[3 - i] = static_cast<unsigned char>((digits[2 * i + 1] << 4) | digits[2 * i]);
  }
  return true;
}

// Builds the 18-byte record from several answers: serial in 0-3, CRO in 4-5, CRZ in 6-7, free
// owner slots in 8-9 and their total, 5, in 10-11. Bytes not written later keep the zero of the
// memset. A failed command or a short answer ends the read with its code.
int le_fabricacao_registro(unsigned char rec[kFabricacao]) {
  std::memset(rec, 0, kFabricacao);
  int owners = 0;
  for (int n = 0; n < 5; ++n) {
    char owner[kOwnerRecord];
    // Character 59 is the first of the registration date; a blank there means an unused slot. A
    // failed owner read also just ends the count and is not reported. Two owners found leave 3
    // free slots.
    if (ECFSW_le_proprietario(n, owner) != 0 || owner[59] == ' ') break;
    ++owners;
  }
  const int free_slots = owners < 5 ? 5 - owners : 0;
  rec[8] = 0;
  rec[9] = static_cast<unsigned char>(free_slots);
  rec[10] = 0x00;
  rec[11] = 0x05;
  rec[16] = 0x20;
  rec[17] = 0x45;
  // Both tests are made before the commands below, because a configuration read started by them
  // would replace the answer in use.
  const bool old = firmware_antigo();
  const bool v02 = eh_versao(kV02);
  int r = ECFSW_exec_argum(kInfo, "1");
  if (r != 0) return r;
  // With a null target this is a bounds check alone. It is needed because resp gives NUL past the
  // end, and bcd_em would turn a short answer into zeros without notice.
  if (!copia_campo(39, 4, nullptr)) return ECFSW_R_FORMA_RESPOSTA;
  rec[6] = bcd_em(39);
  rec[7] = bcd_em(41);
  r = ECFSW_exec_argum(kInfo, old ? "2" : "3");
  if (r != 0) return r;
  if (!le_serie(old ? 16 : 19, rec)) return ECFSW_R_FORMA_RESPOSTA;
  // Firmware 0.2 is not asked for this counter, so bytes 4-5 stay zero there.
  if (!v02) {
    r = ECFSW_exec_argum(kInfo, old ? "9" : "G");
    if (r != 0) return r;
    const int at = old ? 114 : 14;
    if (!copia_campo(at, 4, nullptr)) return ECFSW_R_FORMA_RESPOSTA;
    rec[4] = bcd_em(at);
    rec[5] = bcd_em(at + 2);
  }
  return 0;
}

int repete_fabricacao() { return ECFIF_le_fabricacao(); }

// The document state from this fiscal status answer, with the firmware
// known before the command.
struct Firmware {
  bool old, v02, v1x, abaixo_110;
};

// Needs the fiscal status to be the current answer. The linked-receipt flag is tested first, then
// the day flag, the closed flag and last the document text; with 38 the caller's state is not
// written.
int estado_da_resposta(const Firmware& f, uint8_t* estado) {
  const int day_at = f.old ? 123 : 121;
  const int closed_at = f.old ? 5 : 8;
  const int text_at = f.old ? 6 : 9;
  const int closed = resp(closed_at);
  // From 1.10 on the flag counts just while the document is not closed; below 1.10 a closed
  // document with the flag is still a linked receipt. A short answer reads as NUL and does not
  // match.
  if (f.v1x && resp(123) == 'S' && (closed != 'C' || f.abaixo_110)) {
    *estado = ECFIF_ESTADO_VINCULADO;
    return 0;
  }
  bool open = true;
  // Firmware 0.2 is taken as having the day open. Elsewhere 'S' means not open, and a character
  // other than 'F', 'N' or 'S', including the NUL of a short answer, is a form error.
  if (!f.v02) {
    const int day = resp(day_at);
    if (day == 'F' || day == 'N') {
      open = true;
    } else if (day == 'S') {
      open = false;
    } else {
      return ECFSW_R_FORMA_RESPOSTA;
    }
  }
  const uint8_t idle = open ? ECFIF_ESTADO_LIVRE : ECFIF_ESTADO_SEM_DIA;
  if (closed == 'C') {
    *estado = idle;
    return 0;
  }
  char text[9];
  if (!copia_campo(text_at, 8, text)) return ECFSW_R_FORMA_RESPOSTA;
  const std::string t(text, 8);
  // All eight characters are compared, blanks included. A cancelled document gives the free state
  // whatever the day flag says. "N.FISCAL" covers two documents on 0.2/0.3, where the marker kept
  // in the persistent block tells a linked receipt from a non-fiscal one.
  if (t == "        ") {
    *estado = idle;
  } else if (t == "CANCELOU") {
    *estado = ECFIF_ESTADO_LIVRE;
  } else if (t == "N.FISCAL") {
    *estado = f.old && marcador_documento() == kMarcadorVinculado ? ECFIF_ESTADO_VINCULADO
                                                                  : ECFIF_ESTADO_CNF;
  } else if (t == "REDUCAO ") {
    *estado = ECFSW_ESTADO_REDUCAO;
  } else if (t == "LEIT. X " || t == "LEIT. MF") {
    *estado = open ? ECFIF_ESTADO_RELGER : ECFSW_ESTADO_LEITURA_SEM_DIA;
  } else if (t == " VENDAS ") {
    *estado = ECFIF_ESTADO_CUPOM;
  } else {
    *estado = ECFSW_ESTADO_OUTRO_DOCUMENTO;
  }
  return 0;
}

bool g_criando_coo = false;

}  // namespace

bool copia_campo(int pos, int n, char* out) {
  // The end is exclusive: with an answer of 18 characters, 4 from position 14 fit; with 17 they do
  // not. When given, out must hold n + 1 bytes for the NUL.
  if (pos < 0 || n < 0 || pos + n > tam_resposta()) return false;
  if (out) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<char>(resp(pos + i));
    out[n] = '\0';
  }
  return true;
}

// The cast drops the high half of the first character: '4' and '5' give 0x345, cut to 0x45.
uint8_t bcd_em(int pos) { return static_cast<uint8_t>((resp(pos) << 4) | (resp(pos + 1) & 0x0F)); }

void limita_tentativas_estado(int rounds) { g_tentativas_estado = rounds; }

// Reads the printer's current document counter, advances it n times and writes it as text without
// leading zeros. Answers 0, the command's failure, 38 for an unusable counter, or the file write's
// failure.
int grava_coo_inicial(int n) {
  const bool v115 = eh_versao(kV115);
  const int r = ECFSW_exec_argum(kInfo, v115 ? "H" : "1");
  if (r != 0) return r;
  const int at = v115 ? 71 : 12, width = v115 ? 6 : 4;
  const int32_t modulus = v115 ? 1000000 : 10000;
  char digits[8];
  int32_t counter = 0;
  if (!copia_campo(at, width, digits) || !vorn::plat::parse_i32(digits, 0, modulus - 1, &counter)) {
    log(kLogData, "coo(%s)?", digits);
    return ECFSW_R_FORMA_RESPOSTA;
  }
  for (int i = 0; i < n; ++i) {
    counter = (counter + 1) % modulus;
    // The numbering skips 0 when it wraps: with four digits 9999 is followed by 1, and 1234 by
    // 1235.
    if (counter == 0) counter = 1;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(counter));
  const int w =
      vorn::drv::grava_buffer_em_arquivo(kArquivoCoo, text, static_cast<int>(std::strlen(text)));
  if (w == 0) {
    log(kLogData, "gr(%s,%s).", kArquivoCoo, text);
  } else {
    log(kLogData, "gr(%s,%s)=%d.", kArquivoCoo, text, w);
  }
  return w;
}

void cria_arquivo_coo_inicial() {
  // The firmware test inside may read the configuration, whose success
  // asks for the file again: one creation is enough.
  if (g_criando_coo) return;
  g_criando_coo = true;
  const std::string path = vorn::plat::fs::map_path(kArquivoCoo);
  if (::access(path.c_str(), F_OK) != 0) {
    const int e = errno;
    // An existing file is left as it is, since its number may have moved on. Other access errors
    // are merely logged, because they do not show that the file is missing.
    if (e == ENOENT) {
      log(kLogData, "%s inexiste.", kArquivoCoo);
      // The result is not passed on; if the creation fails the file stays missing and a later call
      // tries again.
      grava_coo_inicial(1);
    } else {
      log(kLogData, "access(%s):errno=%d.", kArquivoCoo, e);
    }
  }
  g_criando_coo = false;
}

}  // namespace fpsw

using namespace fpsw;

namespace {
// Registers the repeat while the library loads; the comma expression just gives the initialiser a
// value.
const bool g_registrado = (registra_repeticao(7, repete_fabricacao), true);
}  // namespace

extern "C" {

FPSWEDA_API int VR_STDCALL ECFSW_le_proprietario(int dono, char* registro) {
  return guarded(37, [&] {
    // The index is checked before the pointer, so a bad index answers 19 even with a null buffer.
    if (dono < 0 || dono > 4) return 19;
    if (!registro) return 2;
    if (versao_1x()) {
      // On 1.x each owner has its own answer: letters 'H' to 'L' for owners 0 to 4.
      const char letter[2] = {static_cast<char>('H' + dono), 0};
      const int r = ECFSW_exec_argum(kOwners, letter);
      if (r != 0) return r;
      // copia_campo adds a NUL, so the copy goes through a buffer one byte longer; the caller's 69
      // bytes are not overrun.
      char record[kOwnerRecord + 1];
      if (!copia_campo(6, kOwnerRecord, record)) return ECFSW_R_FORMA_RESPOSTA;
      std::memcpy(registro, record, kOwnerRecord);
      return 0;
    }
    const char letter[2] = {static_cast<char>('A' + dono / 2), 0};
    // Older firmware puts two owners in one answer, 53 characters each, the second at 6 + 53 = 59.
    // Owner 3 is thus letter 'B' at position 59.
    const int s = dono % 2 == 0 ? 6 : 59;
    const int r = ECFSW_exec_argum(kOwners, letter);
    if (r != 0) return r;
    if (!copia_campo(s, 53, nullptr)) return ECFSW_R_FORMA_RESPOSTA;
    char record[kOwnerRecord];
    for (int i = 0; i < 43; ++i) record[i] = static_cast<char>(resp(s + i));
    // The 53 characters lack the middle field of 16, which is filled with '0' between the first 43
    // characters and the 10 of date and time: 43 + 16 + 10 = 69.
    std::memset(record + 43, '0', 16);
    for (int i = 0; i < 10; ++i) record[59 + i] = static_cast<char>(resp(s + 43 + i));
    std::memcpy(registro, record, kOwnerRecord);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_fabricacao(void) {
  return guarded(37, [] {
    log(kLogTrace, "le_fabricacao()...");
    registra_repeticao(7, repete_fabricacao);
    Cells& c = cells();
    c.operacao = 0;
    int r = ECFIF_apenas_versao();
    unsigned char rec[kFabricacao];
    if (r == 0) r = le_fabricacao_registro(rec);
    if (r != 0) {
      // Set after the failed commands, so that ECFIF_repete runs the whole record again and not
      // just one step of it.
      c.operacao = 7;
      log(kLogTrace, "le_fabricacao()=%d.", r);
      return r;
    }
    // Done last, because the exchanges above use the same cell for their answers. The record is
    // binary and may hold zero bytes, so its length must come from tam_retorno.
    std::memcpy(c.retornado, rec, kFabricacao);
    c.retornado[kFabricacao] = 0;
    c.tam_retorno = kFabricacao;
    log(kLogTrace,
        "le_fabricacao():CGC=v%02x%02x,t%02x%02x CRZ_t=%02x%02x CRO=%02x%02x CRZ=%02x%02x "
        "FAB=%02x%02x%02x%02x.",
        rec[8], rec[9], rec[10], rec[11], rec[16], rec[17], rec[4], rec[5], rec[6], rec[7], rec[0],
        rec[1], rec[2], rec[3]);
    return 0;
  });
}

FPSWEDA_API int VR_STDCALL ECFSW_le_estado_do_ecf(uint8_t* estado) {
  return guarded(37, [&] {
    if (!estado) return 2;
    log(kLogTrace, "Estad()...");
    Firmware f;
    // The firmware is settled before the status command, so no other exchange comes between that
    // answer and its reading.
    f.old = firmware_antigo();
    f.v02 = eh_versao(kV02);
    f.v1x = versao_1x();
    f.abaixo_110 = !versao_a_partir_de(kV110);
    for (int round = 1;; ++round) {
      const int r = ECFSW_exec(kFiscal);
      if (r == 0) break;
      ECFIF_avisa_txt_motivo(3, "Lendo estado ECF");
      // With a limit of 3 the third failure is returned at once, without the warning's 5-second
      // pause. With 0 the loop ends when the printer answers.
      if (g_tentativas_estado > 0 && round >= g_tentativas_estado) return r;
      ECFSW_dorme(5);
    }
    ECFIF_avisa_txt_motivo(0, nullptr);
    const int r = estado_da_resposta(f, estado);
    if (r != 0) {
      log(kLogData, "Estad=%d!", r);
      return r;
    }
    log(kLogData, "Estad=%u.", *estado);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_configuracao(ECFIF_cfg* cfg) {
  return guarded(37, [&] {
    if (!cfg) return 2;
    log(kLogTrace, "le_configuracao()...");
    // The record and both version cells are cleared first, so that firmware tests during the read
    // cannot answer from an earlier configuration.
    std::memset(cfg, 0, sizeof *cfg);
    *ECFIF_aponta_versao_firmware() = 0;
    cells().versao_real = 0;
    // Must stand before the first command: the readers called below test the firmware, and this
    // makes them look at the record being filled instead of asking for a new read.
    EmLeitura reading(cfg);
    int r = ECFIF_versao();
    if (r != 0) return r;
    Cells& c = cells();
    // Copied before the next command replaces the cell. At most 24 bytes are taken, and a shorter
    // answer leaves the rest zero.
    std::memcpy(&cfg->descritor, c.retornado,
                static_cast<std::size_t>(std::min(c.tam_retorno, 24)));
    cfg->versao_firmware[0] = cfg->descritor.versao[0];
    cfg->versao_firmware[1] = cfg->descritor.versao[1];
    r = ECFIF_le_fabricacao();
    if (r != 0) return r;
    std::memcpy(cfg->fabricacao, c.retornado,
                static_cast<std::size_t>(std::min(c.tam_retorno, 18)));
    r = ECFSW_exec_argum(kInfo, "1");
    if (r != 0) return r;
    // One check covers positions 2 to 15, all that the fields below use except the model.
    if (!copia_campo(2, 14, nullptr)) return ECFSW_R_FORMA_RESPOSTA;
    // Three digits go into two bytes: "123" becomes 01 23.
    cfg->num_ecf[0] = static_cast<uint8_t>(resp(2) & 0x0F);
    cfg->num_ecf[1] = bcd_em(3);
    cfg->data_movimento[0] = bcd_em(6);
    cfg->data_movimento[1] = bcd_em(8);
    cfg->data_movimento[2] = bcd_em(10);
    // Four digits go into three bytes, the first always zero: "1234" becomes 00 12 34.
    cfg->coo[0] = 0;
    cfg->coo[1] = bcd_em(12);
    cfg->coo[2] = bcd_em(14);
    // Lies beyond the checked range, so a short answer gives NUL and an empty model text before
    // the padding. It must be read here, as the state reader below brings a new answer.
    const int model = resp(123);
    cfg->modelo[0] = model ? static_cast<char>(model) : '\0';
    cfg->modelo[1] = '\0';
    vorn::drv::completa_com_brancos(cfg->modelo, 20);
    uint8_t estado = 0;
    r = ECFSW_le_estado_do_ecf(&estado);
    if (r != 0) return r;
    cfg->estado = estado;
    const bool v02 = eh_versao(kV02), v03 = eh_versao(kV03);
    if (v02 || v03) {
      std::memcpy(cfg->marca, "SWEDA", 6);
    } else {
      r = ECFSW_exec_argum(kInfo, "3");
      if (r != 0) return r;
      if (!copia_campo(6, 5, cfg->marca)) return ECFSW_R_FORMA_RESPOSTA;
    }
    vorn::drv::completa_com_brancos(cfg->marca, 20);
    const char* options = v02 ? "NS" : v03 ? "NSS" : eh_versao(kV114) ? "NSSNS" : "NSSN";
    // The result is ignored: a printer that refuses the options still gives a valid configuration.
    ECFSW_exec_argum(kOptions, options);
    log(kLogTrace, "le_configuracao():v%02x %s %s %02x%02x %02x%02x%02x COO=%02x%02x%02x e%u.",
        cfg->descritor.versao[0], cfg->marca, cfg->modelo, cfg->num_ecf[0], cfg->num_ecf[1],
        cfg->data_movimento[0], cfg->data_movimento[1], cfg->data_movimento[2], cfg->coo[0],
        cfg->coo[1], cfg->coo[2], cfg->estado);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_pega_configuracao(void) {
  return guarded(37, [] {
    ECFIF_cfg* cfg = ECFIF_aponta_cfg();
    // A non-zero version marks the record as filled, and the printer is not asked again.
    if (cfg->descritor.versao[0] != 0 || cfg->descritor.versao[1] != 0) return 0;
    // Reached from inside a read (never through the firmware tests, which
    // answer from it): no second read.
    if (configuracao_em_leitura()) return 0;
    log(kLogTrace, "pega_configuracao()...");
    const int r = ECFIF_le_configuracao(cfg);
    if (r != 0) {
      // The read may have stopped halfway; clearing keeps half-filled fields from being used as a
      // configuration.
      std::memset(cfg, 0, sizeof *cfg);
      const uint8_t marks[4] = {40, 6, 1, 45};
      std::memcpy(reinterpret_cast<uint8_t*>(&cfg->descritor) + 3, marks, sizeof marks);
    } else {
      // Waits for the filled record, because the counter's place and width in the answer depend on
      // the firmware.
      cria_arquivo_coo_inicial();
    }
    log(kLogTrace, "pega_configuracao()=%d", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_abre(void) {
  return guarded(37, [] {
    log(kLogTrace, "abre()...");
    cria_arquivo_coo_inicial();
    const bool v02 = eh_versao(kV02), v03 = eh_versao(kV03);
    int r = ECFSW_exec(kFiscal);
    // 'S' is the same day flag as in the state reader, at 123 on 0.3 and 121 on later firmware;
    // the opening then answers 18. Firmware 0.2 is not checked.
    if (r == 0 && !v02 && resp(v03 ? 123 : 121) == 'S') r = 18;
    log(kLogTrace, "abre()=%d", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_verifica(void) {
  return guarded(37, [] {
    const int at = firmware_antigo() ? 16 : 19;
    int r = ECFSW_exec(kStatus);
    if (r != 0) return r;
    // This status is decided first: with '5' the answer is 11 and the fiscal status is not asked
    // for.
    if (resp(4) == '5') return 11;
    r = ECFSW_exec(kFiscal);
    if (r != 0) return r;
    return resp(at) == 'F' ? 16 : 0;
  });
}

FPSWEDA_API int VR_STDCALL ECFSW_le_coo_inicial(char* buffer) {
  return guarded(37, [&] {
    if (!buffer) return 2;
    // With this flag the file is not touched and the number is always "0".
    if (cells().flags & kFlagCooZero) {
      std::memcpy(buffer, "0", 2);
      return 0;
    }
    // Six characters and a NUL are the most stored, which is why the buffer needs 7 bytes.
    const int n = eh_versao(kV115) ? 6 : 4;
    const int r = vorn::drv::le_arquivo_em_buffer(kArquivoCoo, buffer, n);
    if (r != 0) {
      buffer[0] = '\0';
      log(kLogData, "le(%s)=%d.", kArquivoCoo, r);
      return r;
    }
    log(kLogData, "le(%s):\"%s\".", kArquivoCoo, buffer);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_abre_gaveta(void) {
  return guarded(37, [] {
    log(kLogTrace, "abre_gaveta()");
    const uint32_t flags = cells().flags;
    int command = 42;
    // The flag for command 21 wins when both are set. Either flag avoids reading the
    // configuration; with neither, model 'B' takes 21 and other models 42.
    if (flags & kFlagGavetaCmd21) {
      command = 21;
    } else if (!(flags & kFlagGavetaCmd42)) {
      const int r = ECFIF_pega_configuracao();
      if (r != 0) return r;
      command = ECFIF_aponta_cfg()->modelo[0] == 'B' ? 21 : 42;
    }
    return ECFSW_exec_espera(command, nullptr);
  });
}

}  // extern "C"
