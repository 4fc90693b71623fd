// The document state, the numbered information items with the
// partial-totaliser cache, the sensors and the limits.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "frame.hpp"
#include "lines.hpp"
#include "readers.hpp"
#include "vorn/drv/common.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpbematechdll.h"
#include "vorn/fplog.h"
#include "vorn/memcap.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

namespace {

// Answers the host's questions about the printer: document state, numbered information items,
// sensors and two limits. The state, item and sensor reads share one pattern: a single-pass reader
// that needs the session first, inside a loop that shows a notice and tries again until it
// succeeds or fim_da_espera ends the wait. Items pass from info_modo through leitura_do_item to
// um_item, which chooses the vendor reader by group and family. Totaliser and rate items draw on
// one shared cache, so several of them can be served from one vendor read. The document state
// combines the printer's flags with what the block remembers, and may correct the block.
bool g_z_adiado = false;

// ---- The partial-totaliser cache -------------------------------------------

// Byte 0 flags (bit 0: the text is there), the text from byte 1, then 16
// rate records of 12 bytes (a read flag, the 11-byte record).
struct CacheLayout {
  int size;
  int text_max;  // characters kept of the vendor text
  int rates;     // offset of the rate records
};
// The three figures depend on each other: 1 flag byte + 460 characters + 1 end mark = 462, where
// the rates start, and 462 + 16 * 12 = 654. For the other groups it is 1 + 889 + 1 = 891 and 891 +
// 192 = 1083.
constexpr CacheLayout kPlainCache{654, 460, 462};
constexpr CacheLayout kOtherCache{1083, 889, 891};

// Owned here: taken by toma_cache, given back by libera_cache_totalizadores, null in between.
uint8_t* g_cache = nullptr;
// The group the block was taken for, which may differ from the present one. It has meaning only
// while g_cache is not null.
bool g_cache_plain = false;

// Goes by the group at allocation, not by the present group, so that clearing or indexing the
// block keeps to the size it really has.
const CacheLayout& layout() { return g_cache_plain ? kPlainCache : kOtherCache; }

// The cache of this group, taken on first need: 0 or 42.
int toma_cache() {
  const bool plain = plain_group();
  // A change of group makes both the size and the contents wrong, so the old block goes before a
  // new one is taken.
  if (g_cache && g_cache_plain != plain) libera_cache_totalizadores();
  if (!g_cache) {
    void* p = nullptr;
    const CacheLayout& l = plain ? kPlainCache : kOtherCache;
    // On failure g_cache is still null, so a later call tries the allocation again.
    if (MEMCAP_alocou(&p, static_cast<uint32_t>(l.size)) == 0) return 42;
    // Zero means "not read yet" for the text flag and for the 16 rate flags alike.
    std::memset(p, 0, static_cast<std::size_t>(l.size));
    g_cache = static_cast<uint8_t*>(p);
    g_cache_plain = plain;
  }
  return 0;
}

// The partial totalisers' text, read once: 0 with *text set, or a result.
int totalizadores(const char** text) {
  if (const int r = toma_cache()) return r;
  // The caller receives a pointer into the cache, good only until the cache is cleared or
  // released.
  char* kept = reinterpret_cast<char*>(g_cache + 1);
  if (!(g_cache[0] & 1)) {
    const int s = g_cache_plain ? slot::VerificaTotalizadoresParciais
                                : slot::VerificaTotalizadoresParciaisMFD;
    VendorText t(s);
    // A failed read leaves the flag bit clear, so the next attempt asks the vendor again.
    if (const int r = le_texto(s, t)) return r;
    // Never past the text's room: the rate records follow it.
    std::memset(kept, 0, static_cast<std::size_t>(layout().text_max) + 1);
    std::strncpy(kept, t.text(layout().text_max), static_cast<std::size_t>(layout().text_max));
    g_cache[0] |= 1;
  }
  *text = kept;
  return 0;
}

// The piece has room for 15 characters and the end mark; the default width of fatia_totalizadores
// must stay within that.
uint64_t numero_em(const char* text, int position) {
  char piece[16];
  fatia_totalizadores(piece, text, position);
  return numero(piece);
}

// The rate record of entry j (0-15) through the cache.
int taxa_em_cache(int j, const uint8_t** record) {
  if (const int r = toma_cache()) return r;
  // Example in the plain layout: entry 3 starts at 462 + 36 = 498, its read flag there and its
  // record from 499.
  uint8_t* at = g_cache + layout().rates + 12 * j;
  if (!at[0]) {
    if (const int r = le_tributacao(j, at + 1)) return r;
    // Marked only after a good read; a retry after a failure at entry 5 thus finds entries 0 to 4
    // ready.
    at[0] = 1;
  }
  *record = at + 1;
  return 0;
}

// ---- Information items -----------------------------------------------------

bool familia_ibm(int f) { return f == 5 || f == 14 || f == 15; }

// The firmware text is compared whole with what firmware() returns, so it is written without dots,
// in four or six digits.
struct Version {
  const char* firmware;
  const char* code;
};
struct VersionTable {
  uint16_t families;  // bit f for family f
  const Version* rows;
  int count;
};
// The codes do not follow the order of the firmware (0330 gives 09, 0331 gives 08), so a code
// cannot be worked out from a row's place.
constexpr Version kV13[] = {{"0300", "01"}, {"0305", "02"}, {"0310", "03"},
                            {"0321", "04"}, {"0322", "05"}, {"0325", "06"},
                            {"0326", "07"}, {"0330", "09"}, {"0331", "08"}};
constexpr Version kV1011[] = {{"010000", "01"}, {"010001", "02"}, {"010002", "03"}};
constexpr Version kV4[] = {{"010000", "02"}};
constexpr Version kV6[] = {{"010000", "01"}, {"010001", "02"}, {"010101", "03"}, {"010202", "04"},
                           {"010302", "05"}, {"010303", "06"}, {"010304", "07"}};
constexpr Version kV78[] = {{"010000", "01"}, {"010100", "02"}, {"010101", "03"}};
constexpr Version kV212[] = {{"010000", "01"}, {"010101", "02"}, {"010202", "03"},
                             {"010302", "04"}, {"010303", "05"}, {"010304", "06"}};
constexpr Version kV14[] = {
    {"010000", "01"}, {"010102", "02"}, {"010302", "03"}, {"010303", "04"}, {"010304", "05"}};
constexpr Version kV91315[] = {{"010001", "01"}, {"010002", "02"}};
#define VORN_ROWS(a) a, static_cast<int>(sizeof a / sizeof a[0])
// Families 1 to 15 stand in one row each, except 5, which item 63 answers by itself. The search
// does not stop at a match, so with a family in two rows the later match would win.
constexpr VersionTable kVersions[] = {
    {(1 << 1) | (1 << 3), VORN_ROWS(kV13)},
    {(1 << 10) | (1 << 11), VORN_ROWS(kV1011)},
    {1 << 4, VORN_ROWS(kV4)},
    {1 << 6, VORN_ROWS(kV6)},
    {(1 << 7) | (1 << 8), VORN_ROWS(kV78)},
    {(1 << 2) | (1 << 12), VORN_ROWS(kV212)},
    {1 << 14, VORN_ROWS(kV14)},
    {(1 << 9) | (1 << 13) | (1 << 15), VORN_ROWS(kV91315)},
};
#undef VORN_ROWS

// Indexed by family: 10 gives "22", while 5 and 14 share "01". Item 62 checks the range before it
// indexes.
constexpr const char* kModelCodes[16] = {"00", "05", "10", "13", "16", "01", "08", "09",
                                         "19", "21", "22", "23", "17", "20", "01", "12"};

// A vendor text of slot cut to width into out (width + 1 bytes).
int texto(char* out, int s, int width, int output = 0) {
  VendorText t(s, output);
  int r;
  // The slot's argument string has one character per argument; an end mark in second place means a
  // single output, which le_texto can serve.
  if (output == 0 && slot_row(s).args[1] == '\0') {
    r = le_texto(s, t);
  } else {
    // The two-output readers: both buffers given, one kept.
    VendorText other(s, output == 0 ? 1 : 0);
    // The vendor fills both outputs whichever one is wanted, so the order of the buffers stays
    // fixed and only the choice of the kept one changes.
    char* a = output == 0 ? t.out() : other.out();
    char* b = output == 0 ? other.out() : t.out();
    if (slot_row(s).args[2] == 'o') {
      VendorText third(s, 2);
      r = chama_mapeado(s, a, b, third.out());
    } else {
      r = chama_mapeado(s, a, b);
    }
    log(kLogCalls, "%s(%s)=%d.", slot_row(s).name, t.text(), r);
  }
  // The width is also held to the buffer of the slot. On failure out is not written.
  if (r == 0) vorn::drv::copia_n_termina(out, t.text(), width < t.width() ? width : t.width());
  return r;
}

// The largest 64-bit number has 20 digits, so 24 bytes hold it with its end mark. No leading zeros
// are kept.
void escreve_numero(char* out, uint64_t n) { std::snprintf(out, 24, "%" PRIu64, n); }

// The bound is that of the work area in leitura_do_item; a smaller buffer, like the 32 bytes in
// item 3, may only be given texts known to fit.
void copia(char* out, const char* text) { std::snprintf(out, 200, "%s", text); }

// The printer's flag is asked before the block's document kind. For a non-fiscal document of the
// single-command sort the value comes from the block, for another one from the printer, and with
// neither open the answer is "0".
int subtotal(char* out) {
  int32_t flags = 0;
  if (const int r = le_flags(&flags)) return r;
  if (flags & 0x01) return texto(out, slot::SubTotal, 14);
  if (block().document_kind == kKindNonFiscal) {
    if (cnf_de_comando_unico(get_i32(block().cnf_index))) {
      // The field may fill its 14 characters without an end mark, hence the bounded length and the
      // mark set by hand.
      const std::size_t n = ::strnlen(block().value_text, 14);
      std::memcpy(out, block().value_text, n);
      out[n] = '\0';
      return 0;
    }
    return texto(out, slot::SubTotalComprovanteNaoFiscalMFD, 14);
  }
  copia(out, "0");
  return 0;
}

// With plus_one, a single-command non-fiscal document in progress counts one ahead of the printer:
// "000123" becomes "124". Otherwise the printer's text passes through with its zeros.
int coo(char* out, bool plus_one) {
  const int s = variante(Op::NumeroCupom);
  if (const int r = texto(out, s, 9)) return r;
  if (plus_one && block().document_kind == kKindNonFiscal &&
      cnf_de_comando_unico(get_i32(block().cnf_index)))
    escreve_numero(out, numero(out) + 1);
  return 0;
}

// Needs 7 bytes in raw: up to six digits and the end mark.
int firmware(char* raw) { return texto(raw, variante(Op::VersaoFirmware), plain_group() ? 4 : 6); }

// Finds the n-th rate (from 0) whose record starts with kind. n goes down only on a match: with
// kinds 0, 20, 0, item 201 skips entry 0 and takes entry 2, whose total starts at 14 * 2 = 28.
// Fewer matches than asked give 19, so an n of 16 or more cannot be found.
int taxa_n(char* out, int n, uint8_t kind) {
  int found = -1;
  for (int j = 0; j < 16 && found < 0; ++j) {
    const uint8_t* rec = nullptr;
    if (const int r = taxa_em_cache(j, &rec)) return r;
    if (rec[0] == kind && n-- == 0) found = j;
  }
  if (found < 0) return 19;
  const char* text = nullptr;
  if (const int r = totalizadores(&text)) return r;
  fatia_totalizadores(out, text, 14 * found);
  return 0;
}

// A negative b means that a stands alone.
int soma_totalizadores(char* out, int a, int b) {
  const char* text = nullptr;
  if (const int r = totalizadores(&text)) return r;
  escreve_numero(out, numero_em(text, a) + (b >= 0 ? numero_em(text, b) : 0));
  return 0;
}

// One item into out (a work area of 200 bytes): 0, 15, 19 or a result.
int um_item(char* out, int item) {
  // Items that return 0 without writing, like 64 in the CV0909 group, rely on this empty text.
  out[0] = '\0';
  const Group g = group();
  const bool plain = g == Group::kPlain;
  const bool cv = g == Group::kCv0909;
  const int f = st().family;
  if ((item >= 200 && item <= 229) || (item >= 250 && item <= 279))
    return taxa_n(out, item < 250 ? item - 200 : item - 250, item < 250 ? 0 : 20);
  switch (item) {
    case 1:
      return subtotal(out);
    case 2:
      escreve_numero(out, get_u64(block().payment_sum));
      return 0;
    case 3: {
      char sub[32];
      if (const int r = subtotal(sub)) return r;
      const uint64_t due = numero(sub), paid = get_u64(block().payment_sum);
      // The numbers are unsigned: 1000 due with 1500 paid must give 0, not a wrapped value.
      escreve_numero(out, due > paid ? due - paid : 0);
      return 0;
    }
    case 20:
    case 70: {
      char gt[24], vb[24];
      if (const int r = texto(gt, slot::GrandeTotal, 18)) return r;
      if (const int r = texto(vb, slot::VendaBruta, 18)) return r;
      const uint64_t a = numero(gt), b = numero(vb);
      // The same guard against wrapping when the second total is the larger.
      escreve_numero(out, a > b ? a - b : 0);
      return 0;
    }
    case 21:
      return texto(out, slot::GrandeTotal, 18);
    case 22:
      return texto(out, slot::VendaBruta, 18);
    case 30: {
      if (plain) return copia(out, "0"), 0;
      int32_t v = 0;
      const int r = chama_mapeado(slot::FlagsFiscais3MFD, &v);
      log(kLogCalls, "Bematech_FI_FlagsFiscais3MFD(0x%04X)=%d.", static_cast<unsigned>(v & 0xFFFF),
          r);
      if (r == 0) copia(out, (v & 0x08) ? "1" : "0");
      return r;
    }
    case 31:
      return texto(out, slot::NumeroCaixa, 4);
    case 32:
      return texto(out, variante(Op::NumeroSerie), plain ? 15 : 20);
    case 33:
      return copia(out, familia_ibm(f) ? "IBM" : "BEMATECH"), 0;
    case 34:
    case 38:
      switch (f) {
        case 1:
          return copia(out, "MP-20 FI"), 0;
        case 3:
          return copia(out, "MP-40 FI"), 0;
        case 5:
          return copia(out, "4679-3B4"), 0;
        case 10:
          return copia(out, "MP-4200 TH FI"), 0;
        case 11:
          return copia(out, "MP-4200 TH FI II"), 0;
        default:
          // Families without a fixed text above ask the printer and keep the second output of the
          // call.
          return texto(out, slot::MarcaModeloTipoImpressoraMFD, 20, 1);
      }
    case 35:
      return copia(out, plain ? "0" : "1"), 0;
    case 36:
      return copia(out, familia_ibm(f) ? "IB" : "BE"), 0;
    case 37:
      return copia(out, f == 1 ? "6" : f == 3 ? "8" : f == 5 ? "1" : "_"), 0;
    case 39:
      return copia(out, " "), 0;
    case 40: {
      char raw[8];
      if (const int r = firmware(raw)) return r;
      int k = 0;
      for (int i = 0; raw[i]; ++i) {
        // Puts the dots back: "0331" becomes "03.31" in the plain group, "010303" becomes
        // "01.03.03" elsewhere.
        if (i == 2 || (!plain && i == 4)) out[k++] = '.';
        out[k++] = raw[i];
      }
      out[k] = '\0';
      return 0;
    }
    case 41:
      return copia(out, cv ? "20140711090807" : "20070103090807"), 0;
    case 42:
      return texto(out, slot::NumeroSubstituicoesProprietario, 4);
    case 43:
      // One plain-group call yields the texts of both items 43 and 44; the last argument says
      // which is kept.
      return plain ? texto(out, slot::CGC_IE, 18, 0) : texto(out, slot::CNPJMFD, 20);
    case 44:
      return plain ? texto(out, slot::CGC_IE, 15, 1) : texto(out, slot::InscricaoEstadualMFD, 20);
    case 45:
    case 46: {
      VendorText cliche(slot::ClicheProprietario);
      if (const int r = le_texto(slot::ClicheProprietario, cliche)) return r;
      linha_do_cliche(out, cliche.text(), st().columns, item == 46);
      return 0;
    }
    case 49: {
      if (plain) return 15;
      char raw[8];
      if (const int r = texto(raw, slot::PercentualLivreMFD, 5)) return r;
      const std::size_t n = std::strlen(raw);
      // Skips the separator in third place: "12,34" gives 1234, and the answer is 10000 - 1234 =
      // 8766, in hundredths of a percent.
      const char digits[5] = {char_at(raw, n, 0), char_at(raw, n, 1), char_at(raw, n, 3),
                              char_at(raw, n, 4), '\0'};
      int64_t free_part = static_cast<int64_t>(numero(digits));
      if (free_part > 10000) free_part = 10000;
      std::snprintf(out, 24, "%ld", static_cast<long>(10000 - free_part));
      return 0;
    }
    case 51:
      return coo(out, true);
    case 52: {
      char file[8];
      // The number kept in the file comes before the printer's; the printer is asked only when the
      // file cannot be read.
      if (vorn::drv::le_arquivo_cooin(kCooInFile, file) == 0) return copia(out, file), 0;
      return coo(out, false);
    }
    case 53: {
      if (const int r = texto(out, slot::NumeroReducoes, 4)) return r;
      // While the flag behind z_adiado() is set, the count is given one ahead of the printer.
      if (g_z_adiado) escreve_numero(out, numero(out) + 1);
      return 0;
    }
    case 55:
      return texto(out, slot::NumeroIntervencoes, 4);
    case 56:
      return texto(out, plain ? slot::ContadorCupomFiscal : slot::ContadorCupomFiscalMFD, 6);
    case 57:
      return cv ? texto(out, slot::NumeroOperacoesNaoFiscaisCV0909, 9)
                : texto(out, slot::NumeroOperacoesNaoFiscais, 6);
    case 58:
      return plain ? 15 : texto(out, slot::ContadorRelatoriosGerenciaisMFD, 6);
    case 59:
      return plain ? 15 : texto(out, slot::ContadorComprovantesCredito, 4);
    case 61:
      return copia(out, familia_ibm(f) ? "18" : "03"), 0;
    case 62:
      return copia(out, f >= 1 && f <= 15 ? kModelCodes[f] : "00"), 0;
    case 63: {
      if (f == 5) return copia(out, "01"), 0;
      char raw[8];
      if (const int r = firmware(raw)) return r;
      // Stays the answer when the firmware is in no row for the family.
      copia(out, "00");
      for (const VersionTable& t : kVersions) {
        if (!(t.families & (1u << f))) continue;
        for (int k = 0; k < t.count; ++k)
          if (std::strcmp(t.rows[k].firmware, raw) == 0) copia(out, t.rows[k].code);
      }
      return 0;
    }
    case 64:
      if (cv) return 0;
      return texto(out, plain ? slot::InscricaoMunicipal : slot::InscricaoMunicipalMFD, 20);
    case 65:
      return copia(out, cv ? "1" : "0"), 0;
    case 100:
    case 110:
    case 120: {
      const char* text = nullptr;
      if (const int r = totalizadores(&text)) return r;
      fatia_totalizadores(out, text, item == 100 ? 255 : item == 110 ? 225 : 240);
      return 0;
    }
    case 300:
      // The plain group has a vendor call for the amount; the others add two places of the
      // totaliser text.
      return plain ? texto(out, slot::Cancelamentos, 14) : soma_totalizadores(out, 345, 390);
    case 330:
      return plain ? texto(out, slot::Descontos, 14) : soma_totalizadores(out, 315, 360);
    case 360:
      return plain ? texto(out, slot::Acrescimos, 14) : soma_totalizadores(out, 330, 375);
    case 900:
    case 930:
    case 960:
      if (plain) return 15;
      // Gives alone the second addend of items 300, 330 and 360, so adding 900 to 300 would count
      // it twice.
      return soma_totalizadores(out, item == 900 ? 390 : item == 930 ? 360 : 375, -1);
    default:
      return 15;
  }
}

int leitura_do_item(char* destination, int item) {
  if (const int r = garante_sessao()) return r;
  if (destination) destination[0] = '\0';
  // Item 0 only makes sure of the session, and is the one item for which a null destination is
  // accepted.
  if (item == 0) return 0;
  if (!destination) return 2;
  char work[200];
  const int r = um_item(work, item);
  // Copied only on success; after a failure the host finds the empty text set above. The size of
  // the host's buffer is not known here, so it must have room for the item asked.
  if (r == 0) std::strcpy(destination, work);
  return r;
}

int info_modo(char* destination, int item, int mode) {
  log(kLogTrace, "le_info_modo(%d,%d)...", item, mode);
  // Cleared once, before the loop, so retries keep what they have already read. Mode 0 leaves the
  // cache as it is, for a host that reads several totals in a row and accepts figures from the
  // earlier read.
  if (mode != 0 && g_cache) std::memset(g_cache, 0, static_cast<std::size_t>(layout().size));
  int r;
  // 15 and 19 are final answers about the item; waiting would not change them.
  while ((r = leitura_do_item(destination, item)) != 0 && r != 15 && r != 19 && !fim_da_espera(r))
    aguarda_com_aviso("Lendo informacao");
  ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
  if (destination) log(kLogData, "le_info_modo(%d,%d):[%s].", item, mode, destination);
  else log(kLogData, "le_info_modo(%d,%d).", item, mode);
  return r;
}

// ---- Document state --------------------------------------------------------

int estado_uma_vez(uint8_t* state) {
  log(kLogData, "le_estado_do_ecf()...");
  if (const int r = garante_sessao()) return r;
  int32_t flags = 0;
  if (const int r = le_flags(&flags)) return r;
  Block& b = block();
  if (flags & 0x01) {
    *state = (flags & 0x02) ? 6 : 3;
  } else if (flags & 0x08) {
    *state = 51;
    // The block follows the printer here, and is marked as changed only when the mark really
    // moves.
    if (b.day_mark != kDayClosed) {
      b.day_mark = kDayClosed;
      mark_changed();
    }
    return 0;
  } else {
    VendorText date(slot::DataMovimento);
    if (const int r = le_data_movimento(date)) return r;
    // A movement date of all zeros means no day is open at the printer.
    const bool no_day = std::strcmp(date.text(), "000000") == 0;
    switch (b.document_kind) {
      case kKindNone:
        *state = no_day ? (b.day_mark == kDayInUse ? 2 : 1) : 2;
        break;
      case kKindReport:
        *state = 9;
        break;
      case kKindNonFiscal:
        *state = 4;
        break;
      case kKindLinked:
        *state = 5;
        break;
      default:
        *state = no_day ? 2 : 52;
        // The block remembers a document the flags do not show as open. For a fiscal one with the
        // day open, 52 is reported once: the kind is reset, so the next read with the same flags
        // gives 2.
        if (no_day || b.document_kind == kKindFiscal) {
          b.document_kind = kKindNone;
          mark_changed();
        }
    }
  }
  log(kLogData, "le_estado_do_ecf()=%d.", *state);
  return 0;
}

// ---- Sensors ---------------------------------------------------------------

int sensores_uma_vez(int selection) {
  if (const int r = garante_sessao()) return r;
  // The order of the bytes is not that of the selection bits: bit 0 fills byte 3, bit 1 byte 0,
  // bit 2 byte 1 and bit 4 byte 2. Bit 3 and byte 4 have no reader.
  uint8_t rec[5] = {};
  if (selection & 0x01) {
    VendorText mode(slot::VerificaModoOperacao);
    if (const int r = le_texto(slot::VerificaModoOperacao, mode)) return r;
    rec[3] = mode.text()[0] == '0' ? 1 : 0;
  }
  if (selection & 0x02) {
    int32_t open = 0;
    const int r = chama_mapeado(slot::VerificaEstadoGaveta, &open);
    log(kLogCalls, "Bematech_FI_VerificaEstadoGaveta(%d)=%d.", open, r);
    if (r != 0) return r;
    // The setting turns the sense of the sensor round: with gaveta_fechada set, a vendor answer of
    // 1 gives 0 and 0 gives 1.
    rec[0] = static_cast<uint8_t>((open != 0) != (settings().gaveta_fechada != 0));
  }
  if (selection & 0x04) {
    const int r = verifica_sensor_papel(settings().papel);
    // 11 is a reading of the paper sensor here, not a failure.
    if (r != 0 && r != 11) return r;
    rec[1] = r == 11 ? 1 : 0;
  }
  if (selection & 0x10) rec[2] = 1;
  // Handed over only when all the chosen reads have succeeded, so a half-filled record does not
  // reach the host.
  std::memcpy(ECFIF_aponta_retornado(), rec, sizeof rec);
  *ECFIF_aponta_tam_retorno() = 5;
  return 0;
}

int selec_sensores(int selection) {
  int r;
  while ((r = sensores_uma_vez(selection)) != 0 && !fim_da_espera(r))
    aguarda_com_aviso("Lendo sensores");
  ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
  if (vorn::drv::log_on(kLogData)) FPLOG_dump("le_sensores()", ECFIF_aponta_retornado(), 5);
  return r;
}

}  // namespace

// Needs width + 1 bytes in out. A negative position or one past the end gives an empty text, and a
// short text a shorter slice: 20 characters from position 14 leave 6.
void fatia_totalizadores(char* out, const char* text, int position, int width) {
  const std::size_t n = std::strlen(text);
  int k = 0;
  for (; position >= 0 && k < width && static_cast<std::size_t>(position + k) < n; ++k)
    out[k] = text[position + k];
  out[k] = '\0';
}

void linha_do_cliche(char* out, const char* text, int columns, bool rest) {
  if (columns < 1) columns = 1;
  if (columns > 48) columns = 48;  // the columns cell is the host's
  if (!rest) {
    vorn::drv::copia_linha_sem_controles(out, text, columns, 0);
    return;
  }
  const std::size_t n = ::strnlen(text, static_cast<std::size_t>(columns));
  const char* lf = static_cast<const char*>(std::memchr(text, '\n', n));
  // The rest begins after a line feed found within the first columns characters, or else right
  // after those characters. With 48 columns and a line feed at index 10 it starts at index 11, and
  // is held to 96 characters.
  vorn::drv::copia_linha_sem_controles(out, lf ? lf + 1 : text + n, 2 * columns, 1);
}

bool& z_adiado() { return g_z_adiado; }

// Works on a copy of the pointer and then sets g_cache to null, so a second call has nothing to
// free and the next need takes a new block.
void libera_cache_totalizadores() {
  void* p = g_cache;
  if (p) MEMCAP_libera(&p);
  g_cache = nullptr;
}

void aguarda_com_aviso(const char* text) {
  ECFIF_avisa_txt_motivo(ECFIF_AVISO_TEXTO, text);
  retardo(5);
}

// The host's byte is written only on success; a failed read leaves it as it was.
int le_estado_do_ecf(uint8_t* state) {
  if (!state) return 2;
  log(kLogTrace, "Estado(%u;%u)...", block().document_kind, block().day_mark);
  uint8_t v = 0;
  int r;
  while ((r = estado_uma_vez(&v)) != 0 && !fim_da_espera(r)) aguarda_com_aviso("Lendo estado ECF");
  ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
  if (r != 0) return r;
  *state = v;
  log(kLogTrace, "Estado(%u;%u)=%u.", block().document_kind, block().day_mark, v);
  return 0;
}

}  // namespace fpbd

using namespace fpbd;

ECFIF_API int VR_STDCALL ECFIF_le_estado_do_ecf(uint8_t* estado) {
  return vorn::plat::guarded(2, [&] { return le_estado_do_ecf(estado); });
}

ECFIF_API int VR_STDCALL ECFIF_le_info_modo(char* texto, int indice, int modo) {
  return vorn::plat::guarded(2, [&] { return info_modo(texto, indice, modo); });
}

// Mode 1 clears the cache, so totals come fresh from the printer at each call.
ECFIF_API int VR_STDCALL ECFIF_le_info(char* texto, int indice) {
  return vorn::plat::guarded(2, [&] { return info_modo(texto, indice, 1); });
}

ECFIF_API int VR_STDCALL ECFIF_le_selec_sensores(int seletor) {
  return vorn::plat::guarded(0, [&] { return selec_sensores(seletor); });
}

ECFIF_API int VR_STDCALL ECFIF_le_sensores(void) {
  return vorn::plat::guarded(0, [] { return selec_sensores(0x1F); });
}

ECFIF_API int VR_STDCALL ECFIF_max_itens_anteriores(void) {
  return vorn::plat::guarded(100, [] {
    // Without a session the group cannot be relied on, so the lower limit is given.
    const int n = garante_sessao() == 0 && !plain_group() ? 300 : 100;
    log(kLogData, "max_itens_anteriores()=%d.", n);
    return n;
  });
}

ECFIF_API int VR_STDCALL ECFIF_modo_multiplicacao(void) {
  const int32_t m = settings().multiplic;
  // Settings 1 to 3 become 0 to 2; another value counts as 0.
  const int n = m >= 1 && m <= 3 ? m - 1 : 0;
  log(kLogVendor, "Multipl=%d(forc=%d)", n, m);
  return n;
}
