// The printer's status words: the paper check, the sensors, the general
// check, the fiscal-memory room and the CF-e search key.
#include <string>

#include "driver.hpp"
#include "frame.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpepsondll.h"
#include "vorn/plat/boundary.hpp"

namespace fped {

namespace {

// A character of a status word; '\0' past its end.
char at(const std::string& word, std::size_t k) { return k < word.size() ? word[k] : '\0'; }

}  // namespace

// Runs the status call once and hands back its first two words; the third and fourth are received
// but dropped. Both output strings stay untouched on any failure. With mapped true a non-zero
// vendor return becomes a driver code; with false it comes back raw. A failure of chama_vendor
// itself is returned as it is in either case.
int le_estado_impressora(std::string* printer, std::string* fiscal, bool mapped) {
  VendorText p(slot::Obter_Estado_ImpressoraEX, 0), f(slot::Obter_Estado_ImpressoraEX, 1);
  VendorText c(slot::Obter_Estado_ImpressoraEX, 2), m(slot::Obter_Estado_ImpressoraEX, 3);
  int32_t ret = 0;
  if (const int rc =
          chama_vendor(slot::Obter_Estado_ImpressoraEX, &ret, p.out(), f.out(), c.out(), m.out()))
    return rc;
  if (ret != 0)
    return mapped ? converte_retorno_epson(ret, slot_row(slot::Obter_Estado_ImpressoraEX)->name)
                  : ret;
  *printer = p.text();
  *fiscal = f.text();
  return 0;
}

// Character 14 set to '1' gives 11 in either mode. Character 15 alone only raises a warning in
// mode 0 but gives 11 in any other: with 14 at '0' and 15 at '1', mode 0 answers 0 and mode 1
// answers 11.
int verifica_papel(int mode) {
  std::string printer, fiscal;
  if (const int r = le_estado_impressora(&printer, &fiscal, true)) return r;
  if (mode == 0) {
    if (at(printer, 15) == '1') ECFIF_avisa_txt_motivo(3, "Pouco papel");
    else ECFIF_avisa_txt_motivo(0, nullptr);
    return at(printer, 14) == '1' ? 11 : 0;
  }
  return at(printer, 14) == '1' || at(printer, 15) == '1' ? 11 : 0;
}

namespace {

// Each mask bit fills one byte, not in bit order: 0x01 goes to out[3], 0x02 to out[0], 0x04 to
// out[1], 0x08 to out[4], 0x10 to out[2]. Bytes not asked for stay 0.
int uma_leitura_de_sensores(int mask, uint8_t* out) {
  if (const int r = conecta_impressora()) return r;
  std::memset(out, 0, 5);
  if ((mask & 0x04) && verifica_papel(settings().papel) == 11) out[1] = 1;
  // 0x1b is every bit but 0x04, whose byte comes from verifica_papel with its own status read;
  // mask 31 therefore reads the status twice.
  if (mask & 0x1b) {
    std::string p, f;
    if (const int r = le_estado_impressora(&p, &f, false)) return r;
    // Here '0' is the value that counts: "110" in characters 9 to 11 gives 1, "111" gives 0.
    if (mask & 0x10) out[2] = at(p, 9) == '0' || at(p, 10) == '0' || at(p, 11) == '0';
    // The gaveta_fechada setting inverts this byte: a '0' in character 3 gives 1 without it and 0
    // with it.
    if (mask & 0x02) out[0] = settings().gaveta_fechada ? at(p, 3) != '0' : at(p, 3) == '0';
    if (mask & 0x01) out[3] = at(f, 3) == '1';
    if (mask & 0x08) out[4] = at(p, 2) != '0';
  }
  return 0;
}

}  // namespace

// Makes up to three attempts with no pause between them and returns the last one's code.
int le_sensores(int mask, const char* name) {
  log(kLogTrace, "%s...", name);
  uint8_t bytes[5] = {};
  int r = 0;
  for (int k = 1; k <= 3; ++k) {
    r = uma_leitura_de_sensores(mask, bytes);
    if (r == 0) break;
    log(kLogTrace, "executa_retentando[%d/%d]=%d.", k, 3, r);
  }
  if (r == 0) {
    // The shared return area and its count are written only after a successful attempt.
    std::memcpy(ECFIF_aponta_retornado(), bytes, 5);
    *ECFIF_aponta_tam_retorno() = 5;
    log(kLogData, "%s:%02x %02x %02x %02x %02x", name, bytes[0], bytes[1], bytes[2], bytes[3],
        bytes[4]);
  }
  log(kLogData, "%s=%d.", name, r);
  return r;
}

// The first condition found decides the answer, in the order paper, 71, 12, then the day (16);
// later tests run only while r is 0.
int verifica() {
  log(kLogTrace, "verifica()...");
  int r = conecta_impressora();
  std::string p, f;
  if (r == 0) r = le_estado_impressora(&p, &f, true);
  if (r == 0) {
    if (settings().papel == 0) {
      if (at(p, 15) == '1') ECFIF_avisa_txt_motivo(3, "Pouco papel");
      else ECFIF_avisa_txt_motivo(0, nullptr);
    } else if (at(p, 15) == '1') {
      r = 11;
    }
    if (r == 0 && at(p, 14) == '1') r = 11;
    if (r == 0 && at(p, 2) == '1') r = 71;
    if (r == 0 && (at(p, 0) == '1' || at(p, 1) == '1')) r = 12;
  }
  if (r == 0) {
    if (scu_family()) {
      VendorText answer(slot::SCU_Obter_Dados);
      r = chama_mapeado(slot::SCU_Obter_Dados, "8", "0", answer.out());
      char day[2];
      // Takes a single character plus its NUL; the result counts only if the call above succeeded.
      pega_dado_coletado(day, answer.text(), 1, 1, 0, 9);
      if (r == 0 && day[0] == '2') r = 16;
    } else {
      VendorText journey(slot::Obter_Dados_Jornada);
      r = chama_mapeado(slot::Obter_Dados_Jornada, journey.out());
      if (r == 0 && journey.slice(65, 1) == "1") r = 16;
    }
  }
  log(kLogData, "verifica()=%d.", r);
  return r;
}

int mf_dia_livre() {
  int r = conecta_impressora();
  VendorText state(slot::Obter_Estado_Memoria_Fiscal);
  if (r == 0) r = chama_mapeado(slot::Obter_Estado_Memoria_Fiscal, state.out());
  if (r != 0) {
    log(kLogData, "mf_dia_livre()=%d, tratado como OK.", r);
    return 0;
  }
  // Nine digits always fit in 32 bits. Equal numbers already give 5: 10 and 10 answer 5, 11 and 10
  // answer 0.
  const int32_t first = vorn::plat::strtol32(state.slice(0, 9).c_str());
  const int32_t second = vorn::plat::strtol32(state.slice(9, 9).c_str());
  r = first <= second ? 5 : 0;
  log(kLogData, "mf_dia_livre()=%d.", r);
  return r;
}

// The family is tested before the pointer, so a null key on another model answers 15, not 2. Once
// past both tests, key is emptied first, so a later failure leaves an empty string.
int chave_de_busca(const char* coo, char* key) {
  if (!scu_family()) return 15;
  if (!key) return 2;
  key[0] = '\0';
  if (const int r = conecta_impressora()) return r;
  VendorText answer(slot::ESC_ECF_Obter_Chave_Busca_CFE);
  int32_t ret = 0;
  if (const int rc =
          chama_vendor(slot::ESC_ECF_Obter_Chave_Busca_CFE, &ret, coo ? coo : "", answer.out()))
    return rc;
  if (ret != 0) return ret;  // this return is not the printer's code
  const std::string text = answer.slice(0, 45);
  // At most 45 characters plus the NUL, so the caller's buffer needs 46 bytes.
  std::memcpy(key, text.c_str(), text.size() + 1);
  log(kLogData, "le_chave_de_busca_cfe_por_coo(%s)=[%s].", or_null(coo), key);
  return 0;
}

}  // namespace fped

using namespace fped;

ECFIF_API int VR_STDCALL ECFIF_le_sensores(void) {
  return vorn::plat::guarded(34, [] { return le_sensores(31, "le_sensores()"); });
}

// The selector is the mask itself: 31 equals ECFIF_le_sensores, and 0 only connects and leaves
// five zero bytes.
ECFIF_API int VR_STDCALL ECFIF_le_selec_sensores(int seletor) {
  return vorn::plat::guarded(34, [&] { return le_sensores(seletor, "le_selec_sensores()"); });
}

ECFIF_API int VR_STDCALL ECFIF_verifica(void) {
  return vorn::plat::guarded(34, [] { return verifica(); });
}

// The fallback is 0, not 34, in line with mf_dia_livre, which counts a failed read as room.
ECFIF_API int VR_STDCALL ECFIF_mf_dia_livre(void) {
  return vorn::plat::guarded(0, [] { return mf_dia_livre(); });
}

// Answers 0 without contacting the printer.
ECFIF_API int VR_STDCALL ECFIF_mf_estat(void) {
  log(kLogTrace, "mf_estat()...");
  log(kLogData, "mf_estat()=%d.", 0);
  return 0;
}

FPEPSONDLL_API int VR_STDCALL ECFIF_le_chave_de_busca_cfe_por_coo(const char* coo, char* chave) {
  return vorn::plat::guarded(34, [&] { return chave_de_busca(coo, chave); });
}
