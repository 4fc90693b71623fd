// What the printer reports: the document state, the numbered information
// items with their cache, the sensors, the names of the payment forms and
// non-fiscal totals, and the tax rates.
#include <cstdio>

#include "driver.hpp"
#include "vorn/memcap.h"
#include "vorn/moneyval2.h"

namespace fpvrt {

namespace {

// The information cache (421 bytes through MEMCAP): the values read once
// per cache life, their flags, the brand text and the 16 rate records.
struct Cache {
  char ecf[4];
  char serie[21];
  char gt_inicial[21];
  char crz[5];
  char cro[4];
  char coo_dia[7];
  // One bit per text below 0x80, from the kLido values. The rate records carry their own flag,
  // lido.
  uint8_t lidos;
  char marca[16];
  struct {
    uint8_t lido;
    ECFIF_tributacao registro;
  } aliquotas[16];
  // Padding that keeps the size at 421: 62 bytes of texts, 1 of flags, 16 of brand and 16 rate
  // slots of 11 make 255, and 166 more complete it. A new field must be taken out of this array.
  uint8_t reservado[166];
};
static_assert(sizeof(Cache) == 421);

enum : uint8_t {
  kLidoEcf = 0x01,
  kLidoSerie = 0x02,
  kLidoGtInicial = 0x04,
  kLidoCrz = 0x08,
  kLidoCro = 0x10,
  kLidoCooDia = 0x20,
  kLidoMarca = 0x40,
};

Cache* g_cache = nullptr;

}  // namespace

void libera_cache_info();

namespace {

// Allocates on first use and after each release. Zeroing the block marks every value as unread. A
// null answer means no memory, which the callers turn into 44.
Cache* cache() {
  if (!g_cache) {
    void* p = nullptr;
    if (!MEMCAP_alocou(&p, sizeof(Cache)) || !p) return nullptr;
    std::memset(p, 0, sizeof(Cache));
    g_cache = static_cast<Cache*>(p);
  }
  return g_cache;
}

// Copies with the terminator and checks no size, so the caller's buffer must hold the longest text
// of the item asked for.
void copia(char* out, const char* text) { std::memcpy(out, text, std::strlen(text) + 1); }

// A value read once per cache life: slot holds it, bit marks it read.
template <class Reader>
int em_cache(char* out, uint8_t bit, char* (*slot)(Cache&), Reader read) {
  Cache* c = cache();
  if (!c) return 44;
  if (!(c->lidos & bit)) {
    const int r = read(slot(*c));
    // The bit stays clear after a failed read, so whatever the reader left in the slot is not
    // served and the next request asks the printer again.
    if (r != 0) return r;
    c->lidos |= bit;
  }
  copia(out, slot(*c));
  return 0;
}

int texto(char* out, const char* name, int n) { return le_texto_cru(out, name, n); }

int marca(char* out) {
  // Fifteen characters and the terminator exactly fill marca in the cache, and also the 16-byte
  // brand buffers that receive it.
  return em_cache(
      out, kLidoMarca, [](Cache& c) { return c.marca; },
      [](char* s) { return texto(s, "Marca", 15); });
}

int serie(char* out) {
  return em_cache(
      out, kLidoSerie, [](Cache& c) { return c.serie; },
      [](char* s) { return le_contador(Contador::kNumeroSerieEcf, s); });
}

int inteiro(char* out, const char* name, int n) {
  return le_valor_nomeado(out, n, "LeInteiro", "NomeInteiro=", name, 20, nullptr);
}

uint64_t numero(const char* digits) {
  unsigned char n[8] = {};
  _ato8(n, digits);
  uint64_t v = 0;
  // The eight bytes are taken as low byte first, so the loop starts at the highest: 0x34, 0x12 and
  // six zeros give 0x1234.
  for (int i = 7; i >= 0; --i) v = v << 8 | n[i];
  return v;
}

void escreve_numero(char* out, uint64_t v) {
  // The largest 64-bit value has 20 digits, hence 21 bytes with the terminator; out must hold that
  // many.
  std::snprintf(out, 21, "%llu", static_cast<unsigned long long>(v));
}

// Items 3 and 300: two money values, their difference or their sum.
int dois_valores(char* out, Contador a, Contador b, bool difference) {
  char x[24], y[24];
  int r = le_contador(a, x);
  if (r == 0) r = le_contador(b, y);
  if (r != 0) return r;
  const uint64_t u = numero(x), v = numero(y);
  if (!difference) {
    escreve_numero(out, u + v);
  } else if (u > v) {
    escreve_numero(out, u - v);
  } else {
    // The values are unsigned, so a plain subtraction would wrap. With 500 and 700 the difference
    // is reported as "0".
    copia(out, "0");
  }
  return 0;
}

int cabecalho(char* out, bool second_line) {
  const int r = exec_argum("LeTexto", "NomeTexto=\"Cliche\"");
  if (r != 0) return r;
  const int end = fim_dados();
  // Text values start at offset 19 of the reply; a reply that ends before that holds no heading.
  if (19 >= end) return 30;
  const unsigned char* from = link().reply + 19;
  const unsigned char* to = link().reply + end;
  if (!second_line) {
    limpa_cabecalho(out, from, to, 48, false);
    return 0;
  }
  const unsigned char* lf = from;
  while (lf < to && lf - from < 48 && *lf != '\n') ++lf;
  // Answers success without touching out, which le_info_item has already made an empty string.
  if (lf >= to || lf - from >= 48) return 0;  // one line only
  // Starts just after the line feed and allows up to 96 raw bytes, because printer codes and
  // leading blanks are dropped on the way.
  limpa_cabecalho(out, lf + 1, to, 96, true);
  return 0;
}

int le_total_aliquota(char* out, int kind, int number);

// Reads one item by number. Most go straight to the printer; those read through em_cache ask it
// once per cache life. Answers 15 for a number it does not know, which le_info_modo takes as
// final.
int le_info_item(char* out, int index, int mode) {
  // Any mode but 0 discards the whole cache, rates included, so the item is read afresh. Mode 0
  // may serve values read earlier.
  if (mode != 0) libera_cache_info();
  if (!out) return 2;
  out[0] = 0;
  const int modelo = ajustes().modelo;
  char brand[16];
  switch (index) {
    case 0:
      return 0;
    case 1:
      return le_contador(Contador::kTotalDocLiquido, out);
    case 2:
      return le_contador(Contador::kTotalDocValorPago, out);
    case 3:
      // The net total less the amount paid, so an overpaid document reports "0".
      return dois_valores(out, Contador::kTotalDocLiquido, Contador::kTotalDocValorPago, true);
    case 20:
      return em_cache(
          out, kLidoGtInicial, [](Cache& c) { return c.gt_inicial; },
          [](char* s) { return le_contador(Contador::kGtInicial, s); });
    case 21:
      return le_contador(Contador::kGt, out);
    case 22:
      return le_contador(Contador::kTotalDiaVendaBruta, out);
    case 30:
      copia(out, "0");
      return 0;
    case 31:
      return em_cache(
          out, kLidoEcf, [](Cache& c) { return c.ecf; },
          [](char* s) { return le_contador(Contador::kEcf, s); });
    case 32:
      return serie(out);
    case 33:
      return marca(out);
    case 34:
    case 38:
      return texto(out, "Modelo", 20);
    case 35:
      copia(out, "1");
      return 0;
    case 36: {
      if (const int r = marca(brand)) return r;
      const char* code = codigo_marca(brand);
      // A brand without a code is a final answer as well: 15 stops the attempts in le_info_modo.
      if (!code) return 15;
      copia(out, code);
      return 0;
    }
    case 37:
      if (const int r = marca(brand)) return r;
      out[0] = letra_modelo(brand, modelo);
      out[1] = 0;
      return 0;
    case 39: {
      char s[24] = {};
      const int r = serie(s);
      const std::size_t n = std::strlen(s);
      // A failed reading counts as a serial number without the letter.
      copia(out, r == 0 && n > 0 && s[n - 1] == 'A' ? "A" : " ");
      return 0;
    }
    case 40:
      return texto(out, "VersaoSW", 8);
    case 41:
      copia(out, "20070103090807");
      return 0;
    case 42:
      return inteiro(out, "ContadorProprietarios", 2);
    case 43:
      return texto(out, "CNPJ", 20);
    case 44:
      return texto(out, "IE", 20);
    case 64:
      return texto(out, "IM", 20);
    case 45:
    case 46:
      return cabecalho(out, index == 46);
    case 49:
      // A failed reading is reported as "0" with success, so this item does not trigger further
      // attempts.
      if (inteiro(out, "PercentualMFDUtilizada", 4) != 0) copia(out, "0");
      return 0;
    case 51:
      return le_contador(Contador::kCoo, out);
    case 52:
      return em_cache(
          out, kLidoCooDia, [](Cache& c) { return c.coo_dia; },
          [](char* s) { return le_contador(Contador::kCooInicioDia, s); });
    case 53:
      return em_cache(
          out, kLidoCrz, [](Cache& c) { return c.crz; },
          [](char* s) { return le_contador(Contador::kCrz, s); });
    case 54:
      return le_contador(Contador::kCfc, out);
    case 55:
      return em_cache(
          out, kLidoCro, [](Cache& c) { return c.cro; },
          [](char* s) { return le_contador(Contador::kCro, s); });
    case 56:
      return inteiro(out, "CCF", 6);
    case 57:
      return inteiro(out, "GNF", 6);
    case 58:
      return inteiro(out, "GRG", 6);
    case 59:
      return inteiro(out, "CDC", 4);
    case 61:
      if (const int r = marca(brand)) return r;
      copia(out, codigo_nacional_marca(brand, modelo));
      return 0;
    case 62:
      if (const int r = marca(brand)) return r;
      copia(out, codigo_nacional_modelo(brand, modelo));
      return 0;
    case 63: {
      if (const int r = marca(brand)) return r;
      char version[16];
      if (const int r = texto(version, "VersaoSW", 8)) return r;
      copia(out, codigo_nacional_versao(brand, modelo, version));
      return 0;
    }
    case 70:
      return le_contador(Contador::kVendaBrutaReducao, out);
    case 100:
      return le_contador(Contador::kTotalDiaSubstituicaoTributariaIcms, out);
    case 110:
      return le_contador(Contador::kTotalDiaIsencaoIcms, out);
    case 120:
      return le_contador(Contador::kTotalDiaNaoTributadoIcms, out);
    case 300:
      return dois_valores(out, Contador::kTotalDiaCancelamentosIcms,
                          Contador::kTotalDiaCancelamentosIssqn, false);
    case 330:
      return le_contador(Contador::kTotalDiaDescontos, out);
    case 360:
      return le_contador(Contador::kTotalDiaAcrescimos, out);
    default:
      break;
  }
  // The offset in the range is the rate index: 703 asks for rate 3 with tipo 0, and 753 for rate 3
  // with tipo 20.
  if (index >= 700 && index <= 729) return le_total_aliquota(out, 0, index - 700);
  if (index >= 750 && index <= 779) return le_total_aliquota(out, 20, index - 750);
  return 15;
}

int le_info_modo(char* out, int index, int mode) {
  // A missing buffer is the caller's fault: no tries, nothing sent.
  if (!out) return 2;
  int r = 0;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    log(kLogEntries, "le_info_modo(%d,%d)...", index, mode);
    r = le_info_item(out, index, mode);
    if (r == 0) {
      log(kLogResults, "le_info_modo(%d,%d):[%s].", index, mode, out);
    } else {
      log(kLogResults, "le_info_modo(%d,%d)=%d.", index, mode, r);
    }
    // Success and 15 end the loop at once. Any other failure is tried up to three times, and the
    // last result is the answer.
    if (r == 0 || r == 15) return r;
    log(kLogEntries, "executa_retentando[%d/%d]=%d.", attempt, 3, r);
    // The pause and the serial call prepare another attempt, so they are left out after the third.
    if (attempt < 3) {
      vorn::drv::retardo(5);
      esvazia_serial();
    }
  }
  return r;
}

// ---- rates

void nao_programada(ECFIF_tributacao* rec) {
  std::memset(rec, 0, sizeof *rec);
  // 'c' equals neither 0 nor 20, the two kinds le_total_aliquota looks for, so a rate that is not
  // programmed does not match there.
  rec->tipo = 'c';
}

int tributacao(int index, ECFIF_tributacao* rec) {
  constexpr const char* kName = "le_tributacao";
  // Three fixed entries that need no command: 16 gives tipo 4 and code "-2", 17 gives 5 and "-3",
  // 18 gives 6 and "-4", all with rate "00.00".
  if (index >= 16 && index <= 18) {
    std::memset(rec, 0, sizeof *rec);
    rec->tipo = static_cast<uint8_t>(index - 12);
    rec->codigo[0] = '-';
    rec->codigo[1] = static_cast<char>('0' + index - 14);
    std::memcpy(rec->aliquota, "00.00", 6);
    return 0;
  }
  if (index < 0 || index > 18) {
    log(kLogData, "%s r=%d.", kName, 19);
    return 19;
  }
  // The record never keeps the caller's bytes, even after five failures.
  nao_programada(rec);
  char argument[64];
  std::snprintf(argument, sizeof argument, "AliquotaICMS=0 CodAliquotaProgramavel=%03d", index);
  for (int attempt = 1; attempt <= 5; ++attempt) {
    const int r = exec_argum("LeAliquota", argument);
    log(kLogData, "%s(%d/%d) r=%d.", kName, attempt, 5, r);
    // The record already says 'c' from nao_programada, so a caller tells this case by tipo and not
    // by the result.
    if (r == 1 || r == 2) return 0;  // not programmed
    if (r != 0) continue;
    // A reply that cannot be read as a rate uses up an attempt, just as a failed command does.
    if (aliquota_da_resposta(index, rec) != 0) continue;
    log(kLogResults, "%s%d %s %s%%.", "aliquota ", index, rec->tipo == 0 ? "ICMS" : "ISS",
        rec->aliquota);
    return 0;
  }
  return 0;
}

// A rate record 0-15 through the information cache.
int tributacao_em_cache(int index, ECFIF_tributacao* rec) {
  // Only 0 to 15 have a slot. The fixed entries 16 to 18 need none, and other numbers get 19 from
  // tributacao.
  if (index < 0 || index > 15) return tributacao(index, rec);
  Cache* c = cache();
  if (!c) return 44;
  auto& slot = c->aliquotas[index];
  if (!slot.lido) {
    const int r = tributacao(index, &slot.registro);
    if (r != 0) return r;
    slot.lido = 1;
  }
  *rec = slot.registro;
  return 0;
}

int le_total_aliquota(char* out, int kind, int number) {
  // Walks the rates from 0 through the cache, so the lower ones are read on the way. The walk ends
  // at the latest at 19, where tributacao refuses the index and the answer becomes 15. That also
  // covers a rate of the other kind.
  for (int n = 0;; ++n) {
    ECFIF_tributacao rec;
    const int r = tributacao_em_cache(n, &rec);
    // Lack of memory for the cache is passed on as 44, so it is not mistaken for a rate that does
    // not exist.
    if (r == 44) return r;
    if (r != 0) return 15;
    if (n == number && rec.tipo == kind) break;
  }
  char value[kReplyBytes];
  int r = le_inteiro("CRZ", value, sizeof value);
  if (r != 0) return r;
  char crz[8];
  std::snprintf(crz, sizeof crz, "%.4s", value);
  char name[40];
  // Rate 3 asks for "TotalAliquota03Reducao", with the first four characters of the CRZ just read
  // as the reduction.
  std::snprintf(name, sizeof name, "TotalAliquota%02dReducao", number);
  return le_valor_nomeado_total(out, 11, name, crz);
}

// ---- sensors

int le_sensores_sel(int bits) {
  // One byte per sensor, cleared first: a sensor that was not selected reads 0, the same as one
  // that is off. Bit 0x08 selects nothing here, and byte 4 stays 0.
  uint8_t record[5] = {};
  bool on = false;
  int r = 0;
  if ((bits & 0x01) && (r = le_indicador("IntervencaoTecnica", &on)) != 0) return r;
  if (bits & 0x01) record[3] = on ? 1 : 0;
  if (bits & 0x02) {
    if ((r = le_indicador("SensorGaveta", &on)) != 0) return r;
    // The indicator is inverted: on means closed. The gaveta_aberta setting turns it round for
    // drawers wired the other way, so on then stores 1.
    bool open = !on;
    if (ajustes().gaveta_aberta) open = !open;
    record[0] = open ? 1 : 0;
  }
  if (bits & 0x04) {
    if ((r = le_papel(&on)) != 0) return r;
    record[1] = on ? 1 : 0;
  }
  if (bits & 0x10) {
    if ((r = le_indicador("SensorAutenticacao", &on)) != 0) return r;
    record[2] = on ? 0 : 1;
  }
  Link& l = link();
  // Stored after every selected sensor has answered; a failure returns earlier and leaves l.copy
  // without a partial record.
  std::memcpy(l.copy, record, sizeof record);
  l.copy_length = sizeof record;
  return 0;
}

// Up to three attempts with no pause between them. On success the five bytes are in l.copy, and
// the return value says only that the reading worked.
int sensores(int bits, const char* name) {
  int r = 0;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    r = le_sensores_sel(bits);
    if (r == 0) {
      if (log_on(kLogResults)) dump_bytes(false, name, link().copy, 5);
      return 0;
    }
    log(kLogResults, "%s=%d.", name, r);
    log(kLogEntries, "executa_retentando[%d/%d]=%d.", attempt, 3, r);
  }
  return r;
}

// ---- names of the non-fiscal totals and payment forms

int le_nome(int index, char* out, bool cnf) {
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, cnf ? "le_cnf(%d):" : "le_fpg(%d):", index);
  if (!out) return 2;
  if (index < 0 || index > 14) {
    log(kLogData, "%s r=%d.", prefix, 19);
    return 19;
  }
  // The host counts from 0 and the printer from 1, unless indice_zero is set. Host index 9 is then
  // printer code 10, and host index 14 becomes 15, which is past the last code and answers 2.
  const int printer = ajustes().indice_zero ? index : index + 1;
  if (printer > 14) {
    log(kLogData, "%s r=%d.", prefix, 2);
    return 2;
  }
  char argument[48];
  std::snprintf(argument, sizeof argument,
                cnf ? "CodNaoFiscal=%02d" : "CodMeioPagamentoProgram=%02d", printer);
  int r = exec_argum(cnf ? "LeNaoFiscal" : "LeMeioPagamento", argument);
  char name[16] = {};
  if (r == 0) r = nome_da_resposta(cnf, printer, name);
  if (r != 0) {
    log(kLogData, "%s r=%d.", prefix, r);
    return r;
  }
  if (cnf) {
    // A non-fiscal name takes 17 bytes of out: a leading 2, fifteen characters and the terminator.
    // A payment form takes 16, with the name from byte 0.
    std::memset(out, 0, 17);
    out[0] = 2;
    std::memcpy(out + 1, name, 15);
  } else {
    std::memcpy(out, name, 16);
  }
  log(kLogData, "%s [%s]", prefix, name[0] ? name : "(null)");
  return 0;
}

}  // namespace

// A text value as the printer wrote it: at most n characters from offset 19
// to its closing quote (out holds n + 1 bytes).
int le_texto_cru(char* out, const char* name, int n) {
  if (!out || !name) return 2;
  char argument[96];
  std::snprintf(argument, sizeof argument, "NomeTexto=\"%s\"", name);
  const int r = exec_argum("LeTexto", argument);
  if (r != 0) return r;
  const int end = fim_dados();
  if (19 >= end) return 30;
  const unsigned char* reply = link().reply;
  int k = 0;
  // Stops at the closing quote, at n characters or at the end of this reply, so bytes left by a
  // longer earlier reply are not taken in.
  while (k < n && 19 + k < end && reply[19 + k] != '"') {
    out[k] = static_cast<char>(reply[19 + k]);
    ++k;
  }
  out[k] = 0;
  return 0;
}

int nome_da_resposta(bool cnf, int printer, char* name) {
  const unsigned char* reply = link().reply;
  const int end = fim_dados();
  // A code of two digits makes the reply one character longer, which shifts everything after it by
  // one.
  const int start = (cnf ? 42 : 57) + (printer >= 10 ? 1 : 0);
  int at = -1;
  for (int i = start; i < start + 80 && i < end; ++i) {
    if (reply[i] == '"') {
      // The quote found belongs to an earlier part of the reply; the name begins a fixed distance
      // after it, 17 or 21 bytes by kind.
      at = i + (cnf ? 17 : 21);
      break;
    }
  }
  // The name must be in this reply, not in the bytes an older one left.
  if (at < 0 || at >= end) return 30;
  std::memset(name, 0, 16);
  for (int k = 0; k < 15 && at + k < end && reply[at + k] != '"'; ++k) {
    name[k] = static_cast<char>(reply[at + k]);
  }
  return 0;
}

int aliquota_da_resposta(int index, ECFIF_tributacao* rec) {
  const unsigned char* reply = link().reply;
  const int end = fim_dados();
  const int start = index <= 8 ? 66 : 67;
  if (start >= end) return 30;  // too short to hold a rate
  // Without a quote in the 80 bytes searched, the distance is counted from start itself, and the
  // format check below decides whether a rate is there.
  int quote = start;
  for (int i = start; i < start + 80 && i < end; ++i) {
    if (reply[i] == '"') {
      quote = i;
      break;
    }
  }
  const int from = quote + 21;
  if (from >= end) return 30;
  char rate[6] = {};
  int n = 0;
  while (n < 5 && from + n < end && reply[from + n] != ';') {
    rate[n] = static_cast<char>(reply[from + n]);
    ++n;
  }
  while (n > 0 && rate[n - 1] == ' ') rate[--n] = 0;
  // A first byte of 0xFF marks a rate without a value. tributacao sees a nonzero answer and asks
  // again, keeping the 'c' record.
  if (static_cast<unsigned char>(rate[0]) == 0xFF) return 1;  // not programmed yet
  char text[6];
  // The decimal comma must be in its place: "7,50" becomes "07.50" and "18,00" becomes "18.00".
  // The result is five characters and a terminator, which fill aliquota.
  if (n == 4 && rate[1] == ',') {
    std::snprintf(text, sizeof text, "0%c.%c%c", rate[0], rate[2], rate[3]);
  } else if (n == 5 && rate[2] == ',') {
    std::snprintf(text, sizeof text, "%c%c.%c%c", rate[0], rate[1], rate[3], rate[4]);
  } else {
    return 30;  // not a rate
  }
  // The record is written only after the rate has passed the checks, so a failed parse leaves it
  // as the caller prepared it.
  rec->tipo = reply[20] == 'Y' ? 0 : 20;
  std::snprintf(rec->codigo, sizeof rec->codigo, "%02d", index < 0 ? 0 : index % 100);
  std::memcpy(rec->aliquota, text, 6);
  return 0;
}

// Does nothing when there is no cache. The next cache() call allocates a new one, so no reference
// to a slot may be kept across this call.
void libera_cache_info() {
  void* p = g_cache;
  if (p) MEMCAP_libera(&p);
  g_cache = nullptr;
}

// Each byte read yields at most one character, so out needs count + 1 bytes. Reading stops at a
// quote, a line feed, the count or the end of the data.
int limpa_cabecalho(char* out, const unsigned char* from, const unsigned char* to, int count,
                    bool second_line) {
  int n = 0;
  for (const unsigned char* p = from; p < to && p - from < count; ++p) {
    const unsigned char c = *p;
    if (c == 0 || c == 1 || c == 8) continue;
    // An escape code takes three bytes: ESC, 'E' or '!', and one argument. All three are dropped,
    // so the argument does not show up as text.
    if (c == 0x1B && p + 1 < to && (p[1] == 'E' || p[1] == '!')) {
      p += 2;  // and the code's argument with the loop's step
      continue;
    }
    if (c == '"') break;
    if (c == '\n') {
      // The line feed closing a second line leaves one blank: "RUA A" and a line feed give "RUA A
      // ". In a first line it leaves nothing.
      if (second_line) out[n++] = ' ';
      break;
    }
    if (c == ' ' && n == 0) continue;
    out[n++] = static_cast<char>(c);
  }
  out[n] = 0;
  return n;
}

// Turns the printer's state number into the host's 1 to 7. An unreadable value, or one not in the
// switch, returns nonzero and leaves *estado alone, so the caller must not use it then.
int le_estado(uint8_t* estado) {
  log(kLogResults, "le_estado_do_ecf()...");
  char value[kReplyBytes];
  int r = le_inteiro("EstadoFiscal", value, sizeof value);
  if (r == 0) {
    char digits[4] = {};
    for (int k = 0; k < 3 && value[k] >= '0' && value[k] <= '9'; ++k) digits[k] = value[k];
    const int v = vorn::plat::strtol32(digits) & 0xFF;
    Bloco& b = bloco();
    switch (v) {
      case 1: {
        // State 1 needs both day indicators. An open day gives 2 only while marca_dia is 16, and a
        // closed day overrides that with 1 and clears the mark.
        bool open = false, closed = false;
        r = le_indicador("DiaAberto", &open);
        if (r == 0) r = le_indicador("DiaFechado", &closed);
        if (r != 0) break;
        *estado = open && b.marca_dia == 16 ? 2 : 1;
        if (closed) {
          *estado = 1;
          b.marca_dia = 0;
          marca_alterado();
        }
        break;
      }
      case 2:
        *estado = 3;
        break;
      case 4:
      case 8:
        *estado = 6;
        break;
      case 16:
        *estado = 7;
        break;
      case 32:
      case 64:
        *estado = 5;
        break;
      case 128:
        *estado = 4;
        break;
      default:
        // An unknown state counts as a failed reading, which makes FPVRT_le_estado_do_ecf ask
        // again.
        r = 1;
        break;
    }
  }
  log(kLogResults, "le_estado_do_ecf()=%d.", r);
  return r;
}

}  // namespace fpvrt

using namespace fpvrt;

extern "C" {

FPVRT_API int VR_STDCALL FPVRT_le_estado_do_ecf(uint8_t* estado) {
  return guarded(0, [&] {
    // No place for the state: the caller's fault, not a state to wait for.
    if (!estado) return 2;
    const Bloco& b = bloco();
    log(kLogEntries, "Estado(%u;%u)...", b.documento_aberto, b.marca_dia);
    // There is no limit on the attempts: the call returns once a state has been read, and the host
    // is given the reason for the wait on each round.
    while (le_estado(estado) != 0) {
      ECFIF_avisa_txt_motivo(3, "Lendo estado ECF");
      vorn::drv::retardo(5);
    }
    ECFIF_avisa_txt_motivo(0, nullptr);
    log(kLogEntries, "Estado(%u;%u)=%u.", b.documento_aberto, b.marca_dia, *estado);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_estado_do_ecf(uint8_t* estado) {
  return FPVRT_le_estado_do_ecf(estado);
}

ECFIF_API int VR_STDCALL ECFIF_le_info_modo(char* texto, int indice, int modo) {
  return guarded(44, [&] { return le_info_modo(texto, indice, modo); });
}

ECFIF_API int VR_STDCALL ECFIF_le_info(char* texto, int indice) {
  // Mode 1 drops the cache first, so a plain read is fresh. A host that wants cached values calls
  // ECFIF_le_info_modo with 0.
  return ECFIF_le_info_modo(texto, indice, 1);
}

ECFIF_API int VR_STDCALL ECFIF_le_sensores(void) {
  // 31 sets the five low bits and so selects every sensor le_sensores_sel knows.
  return guarded(44, [] { return sensores(31, "le_sensores()"); });
}

ECFIF_API int VR_STDCALL ECFIF_le_selec_sensores(int seletor) {
  return guarded(44, [&] { return sensores(seletor, "le_selec_sensores()"); });
}

ECFIF_API int VR_STDCALL ECFIF_le_cnf(int indice, char* nome) {
  return guarded(44, [&] { return le_nome(indice, nome, true); });
}

ECFIF_API int VR_STDCALL ECFIF_le_forma_de_pagamento(int indice, char* nome) {
  return guarded(44, [&] { return le_nome(indice, nome, false); });
}

ECFIF_API int VR_STDCALL ECFIF_le_tributacao(int indice, ECFIF_tributacao* registro) {
  return guarded(44, [&] { return registro ? tributacao(indice, registro) : 2; });
}

}  // extern "C"
