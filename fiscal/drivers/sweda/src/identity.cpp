// Which printer this is: the firmware detection, the capability record,
// the firmware tests every other part asks before choosing a command form,
// the capability queries and the character forms of the readings.
#include "driver.hpp"
#include "vorn/drv/texts.hpp"

namespace fpsw {

namespace {

constexpr int kInfo = 27;
// kMarcaBranco and kModelo are positions in the answer to block "1"; the other three belong to
// block "G".
constexpr int kMarcaBranco = 17, kBlocoG = 5, kMaior = 26, kMenor = 28, kModelo = 123;

// Non-null while a configuration record is being filled. palavra_firmware and modelo_cfg then
// answer from that record, so it must be set back to null once the read ends.
ECFIF_cfg* g_em_leitura = nullptr;
// Written only by detecta, so it stays 0 until a detection has run.
int g_modelo = 0;

bool modelo_entre(int m, char lo, char hi) { return m >= lo && m <= hi; }
// A model of 0 never matches, because the loop stops at the terminator before comparing it.
bool modelo_em(int m, const char* set) {
  for (; *set; ++set) {
    if (*set == m) return true;
  }
  return false;
}

// The firmware word of a record whose version text is filled.
bool palavra_do_registro(const ECFIF_cfg* cfg, unsigned* word) {
  // Two leading zero bytes mark a version text not yet filled, and the word is then left
  // untouched. Otherwise the two firmware bytes are joined high byte first: 0x01 and 0x15 give
  // 0x115.
  if (cfg->descritor.versao[0] == 0 && cfg->descritor.versao[1] == 0) return false;
  *word = (static_cast<unsigned>(cfg->versao_firmware[0]) << 8) | cfg->versao_firmware[1];
  return true;
}

// Narrows the firmware down in steps: a blank in block "1" means 0.2, a '1' in block "G" means
// 0.3, and a 'G' there leads to the version digits. The shared firmware word is written only on
// success, so after a failure on a zero word the next ECFIF_apenas_versao detects again.
int detecta() {
  Cells& c = cells();
  int r = ECFSW_exec_argum(kInfo, "1");
  if (r != 0) return r;
  g_modelo = resp(kModelo);
  if (resp(kMarcaBranco) == ' ') {
    c.versao_real = kV02;
    log(kLogData, "Tratando v%x.%x.", 0, 2);
    *ECFIF_aponta_versao_firmware() = kV02;
    return 0;
  }
  r = ECFSW_exec_argum(kInfo, "G");
  if (r != 0) return r;
  const int tipo = resp(kBlocoG);
  if (tipo == '1') {
    c.versao_real = kV03;
    log(kLogData, "Tratando v%x.%x.", 0, 3);
    *ECFIF_aponta_versao_firmware() = kV03;
    return 0;
  }
  if (tipo != 'G') {
    log(kLogData, "Versao nao pode ser verificada (tipo=0x%02X).", tipo);
    return 39;
  }
  const int maior = resp(kMaior), menor = resp(kMenor);
  // Keeps the digits as the printer reports them, before they are judged: '1' and '2' give 1 * 256
  // + 2 = 0x102. The word stored at the end is coarser, and ECFIF_pode_arredondar depends on this
  // finer value.
  c.versao_real = static_cast<uint32_t>((maior & 0x0F) * 256 + valor_digito_versao(menor));
  if (maior != '1' && maior != '2') {
    log(kLogData, "Vers%c.%c desconhecida.", maior, menor);
    return 39;
  }
  int minor = 0;
  // Folds the reported digit into the few words the driver tells apart: '1' gives 0x110, and '5',
  // '6' or 'A' give 0x10A. For '0', '2' and '7' the digit is not enough and the model letter
  // decides.
  switch (menor) {
    case '1':
      minor = 0x10;
      break;
    case '5':
    case '6':
    case 'A':
      minor = 0x0A;
      log(kLogData, "Vers%c.%c do firmware fiscal.", maior, menor);
      break;
    case '0':
    case '2':
    case '7': {
      r = ECFSW_exec_argum(kInfo, "1");
      if (r != 0) return r;
      g_modelo = resp(kModelo);
      // Model 'F' ends as 0x114, 'G' to 'L' as 0x115 and the rest as 0x100. The major digit plays
      // no part, so a reported 2.0 on model 'H' is also handled as 0x115.
      minor = g_modelo == 'F' ? 0x14 : modelo_entre(g_modelo, 'G', 'L') ? 0x15 : 0x00;
      break;
    }
    default:
      log(kLogData, "Vers%c.%c desconhecida.", maior, menor);
      return 39;
  }
  log(kLogData, "Tratando v%x.%x.", 1, minor);
  *ECFIF_aponta_versao_firmware() = 0x100 | minor;
  return 0;
}

}  // namespace

ECFIF_cfg*& configuracao_em_leitura() { return g_em_leitura; }
int modelo_detectado() { return g_modelo; }

// Goes past hexadecimal: 'A' or 'a' is 10 and 'Z' is 35. Other characters count as 0.
int valor_digito_versao(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 0;
}

// Source of every firmware test below. Outside a configuration read it may trigger one, and so
// talk to the printer. False means the version could not be established, and the word is then not
// set.
bool palavra_firmware(unsigned* word) {
  // A configuration read under way answers from what it has, so a test
  // reached from inside it (an X reading the printer demands) never starts
  // another read.
  if (const ECFIF_cfg* reading = g_em_leitura) {
    // Early in a read the record has no version text yet, so the detected word stands in; it is 0
    // if detection has not succeeded.
    if (!palavra_do_registro(reading, word)) {
      *word = static_cast<unsigned>(*ECFIF_aponta_versao_firmware()) & 0xFFFF;
    }
    return true;
  }
  if (ECFIF_pega_configuracao() != 0) return false;
  return palavra_do_registro(ECFIF_aponta_cfg(), word);
}

// False also when the version cannot be read, so a negated test does not prove that another
// firmware is present.
bool eh_versao(unsigned word) {
  unsigned w = 0;
  return palavra_firmware(&w) && w == word;
}

// Compares the words as unsigned 16-bit numbers, so 1.A (0x10A) comes before 1.10 (0x110), which
// comes before 1.14 (0x114).
bool versao_a_partir_de(unsigned word) {
  unsigned w = 0;
  return palavra_firmware(&w) && static_cast<uint16_t>(w) >= static_cast<uint16_t>(word);
}

bool versao_1x() { return versao_a_partir_de(kV100); }

// Returns 0 when the configuration cannot be read, a value outside every letter range tested here.
// The casts keep a byte above 127 from turning negative.
int modelo_cfg() {
  if (const ECFIF_cfg* reading = g_em_leitura)
    return static_cast<unsigned char>(reading->modelo[0]);
  if (ECFIF_pega_configuracao() != 0) return 0;
  return static_cast<unsigned char>(ECFIF_aponta_cfg()->modelo[0]);
}

// Depends on its arguments alone and writes exactly 24 bytes. Bytes 9, 11, 12 and 23 are not
// assigned and stay 0 from the clearing. For 1.15, model 'I' and no cheque flag, byte 3 is 48,
// byte 8 is 0, byte 15 is 50, byte 16 is 20 and byte 19 is 65.
void registro_capacidades(unsigned word, int model, uint32_t flags, unsigned char out[24]) {
  const bool old = word == kV02 || word == kV03;
  const bool cheque = (flags & kFlagCheque) != 0;
  const bool g_l = modelo_entre(model, 'G', 'L');
  std::memset(out, 0, 24);
  out[0] = static_cast<unsigned char>(word >> 8);
  out[1] = static_cast<unsigned char>(word);
  out[2] = 'G';
  out[3] = cheque ? 0 : modelo_entre(model, 'H', 'L') ? 48 : 40;
  out[4] = 4;
  out[5] = 1;
  out[6] = 45;
  out[7] = 2;
  out[8] = modelo_em(model, "HIJ") ? 0 : 2;
  // Adds bit 0 to the value just stored: model 'G' gets 2 | 1 = 3, and 'H' gets 0 without the
  // cheque flag and 1 with it.
  if (cheque || modelo_em(model, "CEFGKL")) out[8] |= 1;
  out[10] = g_l ? 1 : 0;
  out[13] = 5;
  out[14] = 2;
  out[15] = old ? 30 : 50;
  out[16] = g_l ? 20 : 10;
  out[17] = 3;
  out[19] = old ? 40 : (word == kV110 || word == kV114) ? 20 : word == kV115 ? 65 : 15;
  // Derived from byte 19, so it has to follow that assignment.
  out[18] = out[19] != 0 ? 1 : 0;
  out[20] = 10;
  out[21] = 5;
  out[22] = modelo_em(model, "GKL") ? 1 : 0;
}

namespace {
// On 1.15 the shared accent table does the work; other firmware has just four codes to replace.
// The mask lets a sign-extended char match as well: -85 is seen as 0xAB and becomes 'A'. A
// character without a replacement comes back unmasked, as it was given.
int converte(int c, bool v115) {
  if (v115) return vorn::drv::troca_acento_por_ascii(c);
  switch (c & 0xFF) {
    case 0xAB:
      return 'A';
    case 0xB1:
    case 0xB2:
      return 'O';
    case 0xB5:
      return 'C';
    default:
      return c;
  }
}
}  // namespace

// Tests the firmware on each call, which can cost a configuration read; for whole lines
// repassa_linha_convertida tests it once.
int converte_carac_sweda(int c) { return converte(c, eh_versao(kV115)); }

// Feeds the converted characters to the callback one at a time. The first nonzero answer stops the
// line with -1, leaving the rest undelivered; a null text or callback counts as nothing to do and
// gives 0.
int repassa_linha_convertida(const char* text, int (*callback)(int)) {
  if (!text || !callback) return 0;
  const bool v115 = eh_versao(kV115);
  for (const char* p = text; *p; ++p) {
    const int c = static_cast<unsigned char>(*p);
    if (callback(converte(c, v115)) != 0) return -1;
  }
  return 0;
}

}  // namespace fpsw

using namespace fpsw;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_apenas_versao(void) {
  return guarded(37, [] {
    // A nonzero word means detection has already succeeded, so the printer is asked only while it
    // is still 0.
    if (*ECFIF_aponta_versao_firmware() != 0) return 0;
    return detecta();
  });
}

ECFIF_API int VR_STDCALL ECFIF_versao(void) {
  return guarded(37, [] {
    const int r = ECFIF_apenas_versao();
    if (r != 0) return r;
    Cells& c = cells();
    // Replaces whatever answer retornado held. The record is binary with zero bytes inside it, so
    // readers must go by tam_retorno and not by the first NUL.
    registro_capacidades(static_cast<unsigned>(*ECFIF_aponta_versao_firmware()) & 0xFFFF, g_modelo,
                         c.flags, c.retornado);
    c.retornado[24] = 0;
    c.tam_retorno = 24;
    return 0;
  });
}

FPSWEDA_API int VR_STDCALL ECFSW_versao_a_partir_de(int versao) {
  return guarded(0, [&] { return versao_a_partir_de(static_cast<unsigned>(versao)) ? 1 : 0; });
}
// Answers 1 for every firmware below 1.10, 0.2 and 0.3 included, and also when the version cannot
// be read.
FPSWEDA_API int VR_STDCALL ECFSW_versao_1_0(void) {
  return guarded(1, [] { return versao_a_partir_de(kV110) ? 0 : 1; });
}
FPSWEDA_API int VR_STDCALL ECFSW_eh_versao_0_2(void) {
  return guarded(0, [] { return eh_versao(kV02) ? 1 : 0; });
}
FPSWEDA_API int VR_STDCALL ECFSW_eh_versao_0_3(void) {
  return guarded(0, [] { return eh_versao(kV03) ? 1 : 0; });
}
FPSWEDA_API int VR_STDCALL ECFSW_eh_versao_1_A(void) {
  return guarded(0, [] { return eh_versao(kV1A) ? 1 : 0; });
}
FPSWEDA_API int VR_STDCALL ECFSW_eh_versao_1_10(void) {
  return guarded(0, [] { return eh_versao(kV110) ? 1 : 0; });
}
FPSWEDA_API int VR_STDCALL ECFSW_eh_versao_1_14(void) {
  return guarded(0, [] { return eh_versao(kV114) ? 1 : 0; });
}
FPSWEDA_API int VR_STDCALL ECFSW_eh_versao_1_15(void) {
  return guarded(0, [] { return eh_versao(kV115) ? 1 : 0; });
}

ECFIF_API int VR_STDCALL ECFIF_pode_arredondar(void) {
  return guarded(0, [] {
    log(kLogTrace, "pode_arredondar()");
    // A reported 1.2 can be stored as the plain word 0x100, which passes the first test; only
    // versao_real still shows the 0x102 that has to be excluded.
    return ECFSW_versao_1_0() && cells().versao_real != 0x102 ? 1 : 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_modo_multiplicacao(void) {
  return guarded(0, [] {
    // A forced setting of 1 to 3 wins over the firmware and is shifted down to mode 0 to 2.
    // Otherwise -1 stands for firmware other than 1.15, and on 1.15 models 'I' to 'L' get 2 and
    // the others 0.
    const int forced = cells().modo_multiplicacao;
    int mode = 0;
    if (forced >= 1 && forced <= 3) {
      mode = forced - 1;
    } else if (!eh_versao(kV115)) {
      mode = -1;
    } else {
      mode = modelo_entre(modelo_cfg(), 'I', 'L') ? 2 : 0;
    }
    log(kLogData, "Multipl=%d(forc=%d)", mode, forced);
    return mode;
  });
}

ECFIF_API int VR_STDCALL ECFIF_maximo_de_itens(void) {
  return guarded(0, [] {
    int n = 0;
    // Stays 0 for other firmware and for a version that cannot be read.
    if (eh_versao(kV115)) n = modelo_entre(modelo_cfg(), 'I', 'L') ? 999 : 500;
    log(kLogTrace, "maximo_de_itens()=%d.", n);
    return n;
  });
}

ECFIF_API int VR_STDCALL ECFIF_tem_relger(void) {
  log(kLogTrace, "tem_relger()");
  // Looks at the detected word directly, so it sends nothing to the printer and answers 0 before
  // detection.
  return *ECFIF_aponta_versao_firmware() == kV115 ? 1 : 0;
}

ECFIF_API int VR_STDCALL ECFIF_pode_desc_item(void) {
  log(kLogTrace, "pode_desc_item()");
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_pode_acres_item(void) {
  return guarded(0, [] {
    log(kLogTrace, "pode_acres_item()");
    // As a negated test, this also answers 1 when the version cannot be read.
    return eh_versao(kV115) ? 0 : 1;
  });
}

ECFIF_API int VR_STDCALL ECFIF_suporta_desc_item_pos(void) {
  return guarded(0, [] {
    log(kLogTrace, "suporta_desc_item_pos()");
    return eh_versao(kV115) ? 1 : 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_pode_reduzir(void) {
  log(kLogData, "pode_reduzir()");
  return 1;
}

ECFIF_API int VR_STDCALL ECFIF_pode_ler_rz(void) {
  return guarded(0, [] {
    log(kLogTrace, "pode_ler_rz()");
    return eh_versao(kV115) ? 1 : 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_pode_ler_dados_antes_da_rz(void) {
  log(kLogTrace, "pode_ler_dados_antes_da_rz()");
  return 1;
}

ECFIF_API int VR_STDCALL ECFIF_mf_dia_livre(void) {
  log(kLogData, "mf_dia_livre()=0, assume que possui dia livre.");
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_suporta_id_consumidor(void) {
  log(kLogTrace, "suporta_id_consumidor()");
  return 1;
}

ECFIF_API int VR_STDCALL ECFIF_pode_canc_anterior(void) {
  log(kLogTrace, "pode_canc_anterior()");
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_tem_doc_autent(void) {
  return guarded(0, [] {
    log(kLogTrace, "tem_doc_autent()");
    // Runs command 23 at every call. The position is looked at only after success, so a failed
    // command answers 0 and no stale byte is judged.
    return ECFSW_exec(23) == 0 && resp(2) == '0' ? 1 : 0;
  });
}

FPSWEDA_API int VR_STDCALL ECFSW_linha_em_ordem(int, int) {
  log(kLogTrace, "linha_em_ordem()");
  return 1;
}

// Hands back the caller's own pointer, so the text lives only as long as the caller keeps it.
FPSWEDA_API const char* VR_STDCALL ECFSW_linha_ajustada(const char* texto, int) {
  log(kLogTrace, "linha_ajustada()");
  return texto;
}

}  // extern "C"
