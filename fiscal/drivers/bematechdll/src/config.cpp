// The version record, the configuration record, summer time and the day
// check.
#include <cstdio>
#include <cstring>

#include "frame.hpp"
#include "readers.hpp"
#include "vorn/drv/common.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

namespace {

// Reads the printer's version and configuration for the host, switches summer time and checks the
// day before work goes on. versao() leaves a 24-byte record in the shared return buffer; the
// configuration read calls it first, then adds manufacture data, numbers, date, model and state.
// The firmware word serves as a cache: while it is nonzero, versao() returns at once. The
// configuration read, the summer time switch and the day check run under executa_retentando, so an
// attempt must be able to start over from its first step.
int versao_op() { return versao(); }

// The initialiser is there for its side effect: it files versao_op under 33, the code versao()
// leaves in last_operation() when it fails.
const bool g_registered = (registra_repeticao(33, versao_op), true);

int configuracao_uma_vez(ECFIF_cfg* cfg) {
  log(kLogTrace, "le_configuracao()...");
  auto* raw = reinterpret_cast<uint8_t*>(cfg);
  // Cleared inside the attempt, so a retry keeps no field from the attempt that failed before it.
  std::memset(raw, 0, sizeof *cfg);
  *ECFIF_aponta_versao_firmware() = 0;  // the version is read anew
  // With a nonzero firmware word versao() would return 0 without writing its record, and the
  // copies below would take whatever the return buffer last held.
  int r = versao();
  const uint8_t* back = ECFIF_aponta_retornado();
  // Reads the reply length at the moment of the call, so the same lambda serves both replies. A
  // negative length copies nothing and a longer one is cut to the field.
  const auto kept = [](int most) {
    const int n = *ECFIF_aponta_tam_retorno();
    return static_cast<std::size_t>(n < 0 ? 0 : n > most ? most : n);
  };
  if (r == 0) {
    raw[0] = back[0];
    raw[1] = back[1];
    std::memcpy(&cfg->descritor, back, kept(24));
    // The manufacture data arrives in the same return buffer, so the version record has to be
    // copied out before this call.
    r = le_fabricacao();
  }
  if (r == 0) {
    std::memcpy(cfg->fabricacao, back, kept(18));
    if (garante_sessao() == 0) {
      const Group g = group();
      VendorText ecf(slot::NumeroCaixa);
      r = le_texto(slot::NumeroCaixa, ecf);
      if (r == 0 && g == Group::kCv0909) {
        // This group's number has three digits, so the first one fills a byte alone: "123" gives
        // 01 23, where the four digits "0123" of the other groups give the same two bytes.
        cfg->num_ecf[0] = static_cast<uint8_t>(ecf.text(4)[0] & 0x0F);
        cfg->num_ecf[1] = bcd_at(ecf.text(4), 1);
      } else if (r == 0) {
        cfg->num_ecf[0] = bcd_at(ecf.text(4), 0);
        cfg->num_ecf[1] = bcd_at(ecf.text(4), 2);
      }
      VendorText date(slot::DataMovimento);
      if (r == 0) r = le_data_movimento(date);
      for (int k = 0; r == 0 && k < 3; ++k)
        cfg->data_movimento[k] = bcd_at(date.text(), static_cast<std::size_t>(2 * k));
      const int s = variante(Op::NumeroCupom);
      VendorText coo(s);
      if (r == 0) r = le_texto(s, coo);
      // The CV0909 number has nine digits and the field holds six, so the first three are skipped:
      // "000123456" is stored as 12 34 56.
      const std::size_t first = g == Group::kCv0909 ? 3 : 0;
      for (std::size_t k = 0; r == 0 && k < 3; ++k) cfg->coo[k] = bcd_at(coo.text(), first + 2 * k);
      const char* brand = "BEMATECH";
      const char* model = "";
      switch (st().family) {
        case 1:
          model = "MP-20 FI";
          break;
        case 3:
          model = "MP-40 FI";
          break;
        case 5:
          brand = "IBM";
          model = "4679-3B4";
          break;
        case 10:
          model = "MP-4200 TH FI";
          break;
        case 11:
          model = "MP-4200 TH FI II";
          break;
        default:
          break;
      }
      // Declared outside the branch because brand and model may point into these buffers until the
      // strncpy calls below.
      VendorText b(slot::MarcaModeloTipoImpressoraMFD, 0), m(slot::MarcaModeloTipoImpressoraMFD, 1),
          t(slot::MarcaModeloTipoImpressoraMFD, 2);
      if (r == 0 && g == Group::kMfd) {
        r = chama_mapeado(slot::MarcaModeloTipoImpressoraMFD, b.out(), m.out(), t.out());
        log(kLogCalls, "Bematech_FI_MarcaModeloTipoImpressoraMFD(%s,%s,%s)=%d.", b.text(), m.text(),
            t.text(), r);
        brand = b.text(15);
        model = m.text(20);
      }
      if (r == 0) {
        std::strncpy(cfg->marca, brand, 20);
        std::strncpy(cfg->modelo, model, 20);
        vorn::drv::completa_com_brancos(cfg->marca, 20);
        vorn::drv::completa_com_brancos(cfg->modelo, 20);
      }
    }
  }
  if (r == 0) r = le_estado_do_ecf(&cfg->estado);
  if (r != 0) {
    log(kLogData, "le_configuracao()=%d.", r);
    return r;
  }
  log(kLogData, "le_configuracao():v%02x %s %s %02x%02x %02x%02x%02x COO=%02x%02x%02x e%u.", raw[2],
      cfg->marca, cfg->modelo, cfg->num_ecf[0], cfg->num_ecf[1], cfg->data_movimento[0],
      cfg->data_movimento[1], cfg->data_movimento[2], cfg->coo[0], cfg->coo[1], cfg->coo[2],
      cfg->estado);
  return 0;
}

int le_configuracao(ECFIF_cfg* cfg) {
  // A null destination answers 2 here, before the retries and before any call to the printer.
  if (!cfg) return 2;
  return executa_retentando([cfg] { return configuracao_uma_vez(cfg); });
}

int verao(bool on) {
  const char* name = on ? "entra_verao" : "sai_verao";
  log(kLogTrace, "%s()...", name);
  const int r = executa_retentando([on] {
    if (const int e = garante_sessao()) return e;
    int32_t flags = 0;
    if (const int e = le_flags(&flags)) return e;
    // Already in the wanted state counts as success. The check also guards the retries: if an
    // attempt switched the printer but reported a failure, the next one sees the new flag and does
    // not switch it back.
    if (((flags & 0x04) != 0) == on) return 0;
    if (group() == Group::kCv0909)
      return chama_mapeado(slot::ProgramaHorarioVeraoCV0909, static_cast<int32_t>(on ? 1 : 0));
    // This call takes no argument and is the same for entering and leaving, so only the flag test
    // above gives it a direction.
    return chama_mapeado(slot::ProgramaHorarioVerao);
  });
  log(kLogData, "%s()=%d.", name, r);
  return r;
}

int verifica_uma_vez() {
  if (const int r = verifica_sensor_papel(settings().papel)) return r;
  if (const int r = garante_sessao()) return r;
  int32_t flags = 0;
  if (const int r = le_flags(&flags)) return r;
  if (flags & 0x08) return 18;
  VendorText movement(slot::DataMovimento);
  if (const int r = le_data_movimento(movement)) return r;
  // A movement date of zeros ends the check with 0 before the printer's clock is read.
  if (std::strcmp(movement.text(), "000000") == 0) return 0;
  VendorText date(slot::DataHoraImpressora, 0), time(slot::DataHoraImpressora, 1);
  int r = chama_mapeado(slot::DataHoraImpressora, date.out(), time.out());
  // text(6) also cuts the buffer itself, so the comparison below sees at most six characters of
  // the date; without this line a longer reply would be compared whole.
  log(kLogCalls, "Bematech_FI_DataHoraImpressora(%s,%s)=%d.", date.text(6), time.text(6), r);
  if (r != 0) return r;
  if (std::strcmp(movement.text(), date.text()) == 0) return 0;
  // The dates differ. The plain group answers 16 on that alone, while the others ask the printer
  // whether a Z is pending and answer 16 only when it says 1.
  if (plain_group()) return 16;
  int32_t pending = 0;
  r = chama_mapeado(slot::VerificaZPendente, &pending);
  log(kLogCalls, "Bematech_FI_VerificaZPendente(%d)=%d.", pending, r);
  if (r != 0) return r;
  return pending == 1 ? 16 : 0;
}

}  // namespace

int versao() {
  int* word = ECFIF_aponta_versao_firmware();
  // On this path neither the return buffer nor last_operation() is touched.
  if (*word != 0) return 0;
  log(kLogTrace, "versao()...");
  last_operation() = 0;
  uint8_t m5[5] = {};
  int r = garante_sessao();
  if (r == 0) r = identifica_modelo(m5, true);
  if (r == 0) {
    const int s = variante(Op::VersaoFirmware);
    VendorText fw(s);
    r = chama_mapeado(s, fw.out());
    if (r == 0) {
      const char* text = fw.text();
      const std::size_t n = std::strlen(text);
      // Packs the low four bits of four characters, first one highest: "0325" gives 0x0325, which
      // the record below splits into 0x03 and 0x25.
      int w = 0;
      for (std::size_t k = 0; k < 4; ++k)
        w = w << 4 | (static_cast<unsigned char>(char_at(text, n, k)) & 0x0F);
      *word = w;
      log(kLogCalls, "vfw=%x[%s].", static_cast<unsigned>(w), text);
    }
  }
  log(kLogData, "versao()=%d.", r);
  if (r != 0) {
    last_operation() = 33;
    return r;
  }
  const bool plain = plain_group();
  // Bit 0x02 of the model's last parameter fills two bytes of the record: 1 and columns - 1 when
  // set (47 for 48 columns), 0 and 0 otherwise.
  const bool wide = (m5[4] & 0x02) != 0;
  const uint8_t columns = m5[0];
  const uint8_t rec[24] = {static_cast<uint8_t>(*word >> 8),
                           static_cast<uint8_t>(*word & 0xFF),
                           81,
                           columns,
                           m5[2],
                           1,
                           45,
                           m5[1],
                           m5[4],
                           0,
                           1,
                           0,
                           0,
                           4,
                           1,
                           static_cast<uint8_t>(plain ? 50 : 30),
                           static_cast<uint8_t>(plain ? 50 : 20),
                           1,
                           static_cast<uint8_t>(wide ? 1 : 0),
                           static_cast<uint8_t>(wide ? columns - 1 : 0),
                           12,
                           4,
                           m5[3],
                           0};
  // Record and length go together, as readers such as kept() trust the length cell for how much of
  // the buffer is valid.
  std::memcpy(ECFIF_aponta_retornado(), rec, sizeof rec);
  *ECFIF_aponta_tam_retorno() = 24;
  return 0;
}

}  // namespace fpbd

using namespace fpbd;

ECFIF_API int VR_STDCALL ECFIF_versao(void) {
  return vorn::plat::guarded(33, [] { return versao(); });
}

ECFIF_API int VR_STDCALL ECFIF_apenas_versao(void) {
  return vorn::plat::guarded(33, [] {
    log(kLogTrace, "apenas_versao()...");
    // Needed here because versao() leaves the old code standing when the version is already known.
    last_operation() = 0;
    const int r = versao();
    if (r != 0) last_operation() = 33;
    log(kLogData, "apenas_versao()=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_configuracao(ECFIF_cfg* cfg) {
  return vorn::plat::guarded(1, [&] { return le_configuracao(cfg); });
}

ECFIF_API int VR_STDCALL ECFIF_pega_configuracao(void) {
  return vorn::plat::guarded(1, [] {
    ECFIF_cfg* cfg = ECFIF_aponta_cfg();
    auto* raw = reinterpret_cast<uint8_t*>(cfg);
    // A nonzero byte here means the configuration was read before, and it is reused without a call
    // to the printer.
    if (raw[2] != 0) return 0;
    log(kLogTrace, "pega_configuracao()...");
    const int r = le_configuracao(cfg);
    if (r != 0) {
      // A failed read may leave the record half filled, so it is cleared and given only the column
      // count and fixed values. Byte 2 stays 0, which makes the next call read again, and the
      // failure is still returned.
      std::memset(raw, 0, sizeof *cfg);
      raw[5] = static_cast<uint8_t>(st().columns);
      raw[6] = 0;
      raw[7] = 1;
      raw[8] = 45;
    }
    log(kLogData, "pega_configuracao()=%d", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_entra_verao(void) {
  return vorn::plat::guarded(1, [] { return verao(true); });
}

ECFIF_API int VR_STDCALL ECFIF_sai_verao(void) {
  return vorn::plat::guarded(1, [] { return verao(false); });
}

ECFIF_API int VR_STDCALL ECFIF_verifica(void) {
  return vorn::plat::guarded(1, [] {
    log(kLogTrace, "verifica()...");
    // 16 and 18 are answers about the day, not failed calls, so they end the loop at once instead
    // of being asked three times.
    const int r = executa_retentando(verifica_uma_vez, {16, 18});
    log(kLogData, "verifica()=%d.", r);
    return r;
  });
}
