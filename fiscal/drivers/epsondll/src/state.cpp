// The document state, the configuration record, the fabrication block and
// the tax-rate, non-fiscal and payment-form tables.
#include <algorithm>
#include <cstdio>
#include <string>

#include "driver.hpp"
#include "frame.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpepsondll.h"
#include "vorn/plat/boundary.hpp"

namespace fped {

namespace {

// Reads the printer's state, configuration and tables through vendor calls and packs the answers
// into byte records. Most readers have two paths, chosen by scu_family(): delimited fields from
// SCU_Obter_Dados, or text cut at fixed columns. le_configuracao joins the version, fabrication
// block, identity, counters and state, and pega_configuracao keeps that record for later calls.
// Two things are shared: block(), whose day and document marks the state readers correct, and the
// return area behind ECFIF_aponta_retornado, which must be copied out before the next step refills
// it. The exported functions at the end wrap these readers.
char at(const std::string& word, std::size_t k) { return k < word.size() ? word[k] : '\0'; }

// One '|' field of an SCU answer (at most max characters).
std::string campo(const char* answer, int index, int max) {
  // The buffer has 32 bytes and the length passed on is capped at 31, so a larger max still leaves
  // room for the terminator.
  char out[32] = {};
  pega_dado_coletado(out, answer, max < 31 ? max : 31, index, 0, 99);
  return out;
}

// Packs two digits into one byte: 1 and 2 give 0x12. Only the low four bits of each are kept and
// values above 9 are not refused, so callers check or reduce their digits first.
uint8_t bcd(int high, int low) { return static_cast<uint8_t>(((high & 0xF) << 4) | (low & 0xF)); }
// Two digit characters as one BCD byte ('\0' counts as 0).
uint8_t bcd_chars(const std::string& s, std::size_t k) {
  // Any character that is not a digit, or a position past the end, counts as 0: "7x" gives 0x70
  // and an empty string 0x00. Short answers are therefore harmless to the callers.
  const auto d = [&](std::size_t i) {
    const char c = at(s, i);
    return c >= '0' && c <= '9' ? c - '0' : 0;
  };
  return bcd(d(k), d(k + 1));
}
// A value 0-9999 as two BCD bytes, high first; a negative value is 0.
void bcd4(uint8_t* out, int32_t v) {
  // Clamping keeps the four digits meaningful: 12345 is stored as 99 99 rather than 23 45, and
  // 3500 as 35 00. le_fabricacao relies on the lower limit when its subtractions go below zero.
  if (v < 0) v = 0;
  if (v > 9999) v = 9999;
  out[0] = bcd(v / 1000 % 10, v / 100 % 10);
  out[1] = bcd(v / 10 % 10, v % 10);
}

// Writes and calls mark_changed only when the value differs, so repeated state readings with the
// same result do not flag the block again.
void poe_subestado(uint8_t v) {
  if (block().day_state != v) {
    block().day_state = v;
    mark_changed();
  }
}

// A withdrawal gathered by the driver is state 4; otherwise the driver
// forgets the document it thought open.
int regra_do_documento(int state) {
  // This test has to come before the reset below, which erases the kind it looks at. cnf_conta_coo
  // also answers 0 when the printer cannot be connected, and the document is then forgotten like
  // any other.
  if (document_kind() == kKindNonFiscal && cnf_conta_coo(get_i32(block().cnf_kind)) == 1) return 4;
  if (block().document_kind != kKindNone) {
    block().document_kind = kKindNone;
    mark_changed();
  }
  return state;
}

// Maps the numeric code of query "16","5" to a driver state. Code 0 alone does not tell whether
// the day is open, so it takes a second query; the other codes leave the day mark as it is.
int estado_scu(int* state) {
  VendorText code(slot::SCU_Obter_Dados);
  if (const int r = chama_mapeado(slot::SCU_Obter_Dados, "16", "5", code.out())) return r;
  const char* end = nullptr;
  const char* text = code.text();
  int32_t v = vorn::plat::strtol32(text, &end);
  // An answer without a number must not pass for code 0, which would report state 1. As -1 it
  // falls through to the last branch, the document rule with state 2.
  if (end == text) v = -1;
  if (v == 0) {
    *state = 1;
    VendorText day(slot::SCU_Obter_Dados);
    if (const int r = chama_mapeado(slot::SCU_Obter_Dados, "8", "0", day.out())) return r;
    const std::string d = campo(day.text(), 1, 1);
    if (d == "0") {
      poe_subestado(kDayClosed);
    } else if (d == "1") {
      // An answer of "1" does not reopen a day the driver already holds as closed: the mark stays
      // and the state remains 1. Otherwise the day is marked open and the document rule decides
      // between 2 and 4.
      if (day_state() != kDayClosed) {
        poe_subestado(kDayOpen);
        *state = regra_do_documento(2);
      }
    } else {
      poe_subestado(kDayOpen);
      *state = 2;
    }
    return 0;
  }
  // Codes are grouped by range: 22 gives state 4 and 31 gives 5. Values not listed, such as 14 or
  // the -1 set above, go to regra_do_documento, which may also clear the document mark.
  if (v == 10) *state = 3;
  else if (v == 11 || v == 12) *state = 6;
  else if (v == 13) *state = 7;
  else if (v >= 20 && v <= 23) *state = 4;
  else if (v == 30 || v == 31) *state = 5;
  else if (v == 32) *state = 9;
  else *state = regra_do_documento(2);
  return 0;
}

// Derives the state from single characters of the second text returned by le_estado_impressora.
// Reading them through at() means that a short answer counts as flags not set.
int estado_simples(int* state) {
  std::string p, f;
  if (const int r = le_estado_impressora(&p, &f, true)) return r;
  // Character 8 decides the day, and with it closed only character 13 is still looked at. An
  // answer shorter than nine characters thus ends as day closed, state 1.
  if (at(f, 8) != '1') {
    poe_subestado(kDayClosed);
    *state = at(f, 13) == '1' ? 9 : 1;
    return 0;
  }
  poe_subestado(kDayOpen);
  // The order is the priority when several flags are set: characters 12 and 15 both '1' give state
  // 4, not 3.
  if (at(f, 12) == '1') *state = 4;
  else if (at(f, 13) == '1') *state = 9;
  else if (at(f, 14) == '1') *state = 5;
  else if (at(f, 15) == '1') *state = 3;
  else *state = regra_do_documento(2);
  return 0;
}

// Codes no wait can mend: a missing library or function, memory the driver
// cannot have, a null pointer.
bool sem_remedio(int r) { return r == 2 || r == 42 || r == 44 || r >= 20900; }

}  // namespace

// Connects first and answers 0 on failure, so a caller cannot tell a lost connection from a kind
// that does not count. Only kinds 1 and 2 give 1.
int cnf_conta_coo(int32_t kind) {
  if (conecta_impressora() != 0) return 0;
  return kind == 1 || kind == 2 ? 1 : 0;
}

// The caller supplies the buffer, which has to be as large as the slot table says for
// Obter_Contadores; callers here pass a VendorText made for that same slot.
int le_contadores(char* out) { return chama_mapeado(slot::Obter_Contadores, out); }

int le_um_estado(int* state) {
  if (const int r = conecta_impressora()) return r;
  return scu_family() ? estado_scu(state) : estado_simples(state);
}

int le_estado_do_ecf(uint8_t* out) {
  if (!out) return 2;
  log(kLogTrace, "Estado(%u;%u)...", block().document_kind, block().day_state);
  int state = 0;
  int r = 0;
  // There is no limit on attempts: the caller is held here until a reading succeeds or sem_remedio
  // recognises the code as hopeless. On such an error *out is left untouched.
  for (;;) {
    r = le_um_estado(&state);
    if (r == 0 || sem_remedio(r)) break;
    ECFIF_avisa_txt_motivo(3, "Lendo estado ECF");
    retardo(5);
  }
  if (r != 0) {
    log(kLogTrace, "Estado(%u;%u)=%d.", block().document_kind, block().day_state, r);
    return r;
  }
  ECFIF_avisa_txt_motivo(0, nullptr);
  *out = static_cast<uint8_t>(state);
  // The marks are read from block() again because the reading may have changed them; compared with
  // the first log line they show what was corrected.
  log(kLogTrace, "Estado(%u;%u)=%u.", block().document_kind, block().day_state,
      static_cast<unsigned>(state));
  return 0;
}

// ---- Fabrication and configuration ---------------------------------------

int le_fabricacao() {
  VendorText owner(slot::Obter_Numero_Usuario);
  if (const int r = conecta_impressora()) return r;
  if (const int r = chama_mapeado(slot::Obter_Numero_Usuario, owner.out())) return r;
  uint8_t record[kRecordSize] = {};
  if (const int r = le_dados_impressora(record)) return r;
  // The text starts after five leading bytes of the record and may lack a terminator, so its
  // length is bounded by kPrinterData.
  const std::string data(reinterpret_cast<const char*>(record + 5),
                         ::strnlen(reinterpret_cast<const char*>(record + 5), kPrinterData));
  int32_t cro = 0, crz = 0;
  uint8_t block_out[18] = {};
  // The same two counters come from different places: fields 5 and 7 of the SCU answer, or four
  // digits at columns 14 and 8 of the plain one.
  if (scu_family()) {
    VendorText counters(slot::SCU_Obter_Dados);
    if (const int r = chama_mapeado(slot::SCU_Obter_Dados, "1", "0", counters.out())) return r;
    cro = vorn::plat::strtol32(campo(counters.text(), 5, 9).c_str());
    crz = vorn::plat::strtol32(campo(counters.text(), 7, 9).c_str());
  } else {
    VendorText counters(slot::Obter_Contadores);
    if (const int r = le_contadores(counters.out())) return r;
    cro = vorn::plat::strtol32(counters.slice(14, 4).c_str());
    crz = vorn::plat::strtol32(counters.slice(8, 4).c_str());
  }
  // Takes the eight characters at 12 to 19 in pairs: "20110305" becomes the bytes 20 11 03 05 in
  // hexadecimal.
  for (int k = 0; k < 4; ++k) block_out[k] = bcd_chars(data, static_cast<std::size_t>(12 + 2 * k));
  bcd4(block_out + 4, cro);
  bcd4(block_out + 6, crz);
  // What is left out of 10: an owner number of "03" stores 00 07. The two bytes after it hold that
  // total, 10, as 00 10. A number above 10 ends as 0 through bcd4.
  bcd4(block_out + 8, 10 - vorn::plat::strtol32(owner.slice(0, 2).c_str()));
  block_out[10] = 0x00;
  block_out[11] = 0x10;
  // Outside the SCU family this is the remainder of the 3500 stored at bytes 16 and 17: a counter
  // of 1200 leaves 2300, stored as 23 00. Bytes 14 and 15 stay zero.
  bcd4(block_out + 12, scu_family() ? 0 : 3500 - crz);
  bcd4(block_out + 16, scu_family() ? 3650 : 3500);
  // The result travels through the shared return area together with its length, not through a
  // parameter; le_configuracao picks up the 18 bytes from there.
  std::memcpy(ECFIF_aponta_retornado(), block_out, sizeof block_out);
  *ECFIF_aponta_tam_retorno() = sizeof block_out;
  const uint8_t* b = block_out;
  log(kLogBinding,
      "le_fabricacao():CGC=v%02x%02x,t%02x%02x CRZ_t=%02x%02x RZR=%02x%02x CRO=%02x%02x "
      "CRZ=%02x%02x FAB=%02x%02x%02x%02x.",
      b[8], b[9], b[10], b[11], b[16], b[17], b[12], b[13], b[4], b[5], b[6], b[7], b[0], b[1],
      b[2], b[3]);
  return 0;
}

// The caller must supply a whole ECFIF_cfg, since all of it is cleared at once. An error part way
// returns with the fields read so far in place, and pega_configuracao wipes them for that reason.
int le_configuracao(uint8_t* cfg) {
  std::memset(cfg, 0, sizeof(ECFIF_cfg));
  *ECFIF_aponta_versao_firmware() = 0;
  if (const int r = executa_registrando(33, [] { return versao("ECFIF_versao"); })) return r;
  // Must be done before le_fabricacao runs, which overwrites the same return area. At most 24
  // bytes are taken, filling 2 to 25; a shorter answer leaves zeros.
  std::memcpy(cfg + 2, ECFIF_aponta_retornado(),
              static_cast<std::size_t>(
                  *ECFIF_aponta_tam_retorno() < 24 ? *ECFIF_aponta_tam_retorno() : 24));
  // Bytes 0 and 1 repeat bytes 2 and 3 in reverse order: 01 23 gives the word 0x0123, stored as 23
  // 01.
  const unsigned word = (static_cast<unsigned>(cfg[2]) << 8) + cfg[3];
  cfg[0] = static_cast<uint8_t>(word & 0xFF);
  cfg[1] = static_cast<uint8_t>(word >> 8);
  if (const int r = executa_registrando(24, le_fabricacao)) return r;
  // Fills bytes 26 to 43. The limit of 18 keeps a longer answer from running into the number at
  // byte 44.
  std::memcpy(cfg + 26, ECFIF_aponta_retornado(),
              static_cast<std::size_t>(
                  *ECFIF_aponta_tam_retorno() < 18 ? *ECFIF_aponta_tam_retorno() : 18));
  if (const int r = conecta_impressora()) return r;
  uint8_t record[kRecordSize] = {};
  if (const int r = le_dados_impressora(record)) return r;
  const char* data = reinterpret_cast<const char*>(record + 5);
  // Takes a 20-column field without its leading blanks. Both loops share n, so they never read
  // beyond column 20 into the next field, even when the text is all blanks.
  const auto identity = [&](int offset, char* out) {
    char text[21] = {};
    const char* from = data + offset;
    int n = 0;
    while (n < 20 && from[n] == ' ') ++n;
    int k = 0;
    for (; n < 20 && from[n]; ++n) text[k++] = from[n];
    // Copies 21 bytes with the terminator, so the first text takes 53 to 73 and the second starts
    // right after it at 74.
    std::memcpy(out, text, 21);
    vorn::drv::completa_com_brancos(out, 20);
  };
  identity(40, reinterpret_cast<char*>(cfg + 53));
  identity(60, reinterpret_cast<char*>(cfg + 74));

  VendorText number(slot::Obter_Numero_ECF_Loja);
  if (const int r = chama_mapeado(slot::Obter_Numero_ECF_Loja, number.out())) return r;
  const std::string n = number.slice(0, 3);
  cfg[44] = bcd(0, at(n, 0) - '0');
  cfg[45] = bcd_chars(n, 1);
  // The mask in bcd would turn a letter into a digit, 'A' into 1 for example, so a first character
  // that is no digit is put back to 0. A number of "012" is stored as 00 12.
  if (at(n, 0) < '0' || at(n, 0) > '9') cfg[44] = 0;

  VendorText date(slot::Obter_Data_Hora_Jornada);
  if (const int r = chama_mapeado(slot::Obter_Data_Hora_Jornada, date.out())) return r;
  const std::string d = date.slice(0, 8);
  // Characters 4 and 5 are skipped on purpose of the two-digit layout: "25122013" is stored as 25
  // 12 13.
  cfg[47] = bcd_chars(d, 0);
  cfg[48] = bcd_chars(d, 2);
  cfg[49] = bcd_chars(d, 6);

  std::string coo;
  if (scu_family()) {
    VendorText counters(slot::SCU_Obter_Dados);
    if (const int r = chama_mapeado(slot::SCU_Obter_Dados, "1", "1", counters.out())) return r;
    const std::string f = campo(counters.text(), 1, 9);
    // Drops the first three characters of a field of up to nine: "000001234" becomes "001234",
    // stored as 00 12 34. With three or fewer the text is empty and the bytes become zero; the
    // check also keeps substr within its range.
    coo = f.size() > 3 ? f.substr(3, 6) : std::string();
  } else {
    VendorText counters(slot::Obter_Contadores);
    if (const int r = le_contadores(counters.out())) return r;
    coo = counters.slice(0, 6);
  }
  cfg[50] = bcd_chars(coo, 0);
  cfg[51] = bcd_chars(coo, 2);
  cfg[52] = bcd_chars(coo, 4);

  uint8_t state = 0;
  if (const int r = le_estado_do_ecf(&state)) return r;
  cfg[46] = state;
  log(kLogData, "le_configuracao():v%02x %s %s %02x%02x %02x%02x%02x COO=%02x%02x%02x e%u.",
      static_cast<unsigned>(word), reinterpret_cast<const char*>(cfg + 53),
      reinterpret_cast<const char*>(cfg + 74), cfg[44], cfg[45], cfg[47], cfg[48], cfg[49], cfg[50],
      cfg[51], cfg[52], cfg[46]);
  return 0;
}

int pega_configuracao() {
  auto* bytes = reinterpret_cast<uint8_t*>(ECFIF_aponta_cfg());
  // Byte 2, the first of the version answer, serves as the mark that the record is loaded. While
  // it is not zero the printer is not asked again.
  if (bytes[2] != 0) return 0;
  const int r = le_configuracao(bytes);
  if (r != 0) {
    // Removes what a failed reading left behind and sets defaults in bytes 5 to 8. Byte 2 becomes
    // zero again, so the next call makes a new attempt; the error is still returned.
    std::memset(bytes, 0, sizeof(ECFIF_cfg));
    bytes[5] = static_cast<uint8_t>(st().columns);
    bytes[6] = 0;
    bytes[7] = 1;
    bytes[8] = 45;
  }
  log(kLogData, "pega_configuracao()=%d.", r);
  return r;
}

// ---- Tables --------------------------------------------------------------

int le_forma_pagamento_impressora(int index, char* out) {
  if (!out) return 2;
  if (index < 0 || index > 19) return 19;
  VendorText table(slot::Obter_Tabela_Pagamentos);
  if (const int r = chama_mapeado(slot::Obter_Tabela_Pagamentos, table.out())) return r;
  const std::string entry = table.slice(index * 44, 44);
  // Copies the terminator too, so out needs 45 bytes. Entry 3, for instance, starts at 3 * 44 =
  // 132.
  std::memcpy(out, entry.c_str(), entry.size() + 1);
  return 0;
}

// Byte 0 is the kind, the name starts at byte 1 and the rate text at byte 5. The name therefore
// has four bytes with its terminator. The index must not exceed 23, which le_tributacao checks.
void registro_da_tabela(int index, const char* table, uint8_t* record) {
  std::memset(record, 0, kTaxRecord);
  char* name = reinterpret_cast<char*>(record + 1);
  char* rate = reinterpret_cast<char*>(record + 5);
  // Indexes 18 to 23 do not come from the printer's table: 21 gives kind 24 and the name "FS", or
  // "FS1" in the SCU family, which just fits.
  if (index >= 18) {
    static const struct {
      uint8_t kind;
      const char* name;
    } fixed[6] = {{4, "F"}, {5, "I"}, {6, "N"}, {24, "FS"}, {25, "IS"}, {26, "NS"}};
    record[0] = fixed[index - 18].kind;
    std::snprintf(name, 4, "%s%s", fixed[index - 18].name, scu_family() ? "1" : "");
    std::memcpy(rate, "00.00", 6);
    return;
  }
  const std::size_t len = std::strlen(table);
  const std::size_t base = static_cast<std::size_t>(index) * 23;
  // Entries are 23 characters long, so entry 2 starts at 46. A table that ends earlier gives an
  // empty entry, which then gets kind 99 with name and rate left blank.
  const std::string e =
      base < len ? std::string(table + base, std::min<std::size_t>(23, len - base)) : std::string();
  const char kind = at(e, 0);
  if (kind != 'T' && kind != 'S') {
    record[0] = 99;
    return;
  }
  record[0] = kind == 'T' ? 0 : 20;
  const char second = at(e, 1);
  if (scu_family()) {
    // Letters 'a' to 'r' become positions 1 to 18, so "Tc" is named "T3"; any other character
    // gives 19.
    const int position = second >= 'a' && second <= 'r' ? second - 'a' + 1 : 19;
    std::snprintf(name, 4, "%c%d", kind, position);
  } else {
    name[0] = kind;
    name[1] = second;
  }
  const auto digit = [&](std::size_t k) {
    const char c = at(e, k);
    return c >= '0' && c <= '9' ? c : '0';
  };
  // Characters 2 to 5 form the rate: "1800" becomes "18.00", and a character that is no digit
  // becomes '0'.
  const char text[6] = {digit(2), digit(3), '.', digit(4), digit(5), '\0'};
  std::memcpy(rate, text, 6);
}

int le_tributacao(int index, uint8_t* record) {
  if (!record) return 2;
  if (index < 0 || index > 23) return 19;
  if (const int r = conecta_impressora()) return r;
  // Works on a local copy, so the caller's record stays unchanged when the table cannot be read.
  uint8_t out[kTaxRecord];
  if (index >= 18) {
    registro_da_tabela(index, "", out);
  } else {
    VendorText table(slot::Obter_Tabela_Aliquotas);
    if (const int r = chama_mapeado(slot::Obter_Tabela_Aliquotas, table.out())) return r;
    registro_da_tabela(index, table.text(), out);
  }
  std::memcpy(record, out, kTaxRecord);
  log(kLogData, "le_trib(%d):%d %s %s%%.", index, out[0], reinterpret_cast<const char*>(out + 1),
      reinterpret_cast<const char*>(out + 5));
  return 0;
}

namespace {

// A name of a table entry: empty when it begins with two blanks.
void nome_da_entrada(char* out, const std::string& text) {
  // Two blanks are needed: a name that starts with a single blank is still copied.
  if (text.size() >= 2 && text[0] == ' ' && text[1] == ' ') {
    out[0] = '\0';
    return;
  }
  vorn::drv::copia_ajustando_caracteres(out, text.c_str(), 15);
}

// The printer counts items from 1, so index 0 asks for "1". On success up to 16 characters and a
// terminator are written, and on an error out is untouched.
int nome_scu(const char* group, int index, char* out) {
  char item[12];
  std::snprintf(item, sizeof item, "%d", index + 1);
  VendorText answer(slot::SCU_Obter_Dados);
  if (const int r =
          chama_mapeado(slot::SCU_Obter_Dados, group, static_cast<const char*>(item), answer.out()))
    return r;
  const std::string name = campo(answer.text(), 1, 16);
  std::memcpy(out, name.c_str(), name.size() + 1);
  return 0;
}

}  // namespace

int le_cnf(int index, char* out) {
  if (!out) return 2;
  // Set before the checks, so that even an error leaves the kind byte 2 and an empty name behind
  // it.
  out[0] = 2;
  out[1] = '\0';
  if (index < 0 || index > (scu_family() ? 29 : 19)) return 19;
  if (const int r = conecta_impressora()) return r;
  int r = 0;
  if (scu_family()) {
    r = nome_scu("12", index, out + 1);
  } else {
    VendorText table(slot::Obter_Tabela_NaoFiscais);
    r = chama_mapeado(slot::Obter_Tabela_NaoFiscais, table.out());
    // Entries are 34 characters and the name starts at the third: entry 3 is read from column 104.
    if (r == 0) nome_da_entrada(out + 1, table.slice(index * 34 + 2, 15));
  }
  if (r == 0) log(kLogData, "le_cnf(%d):[%s].", index, out + 1);
  else log(kLogData, "le_cnf(%d)=%d.", index, r);
  return r;
}

namespace {
// Runs during static initialisation; the comma expression only gives the call a value to
// initialise with. The code 24 and the function are the same pair given to executa_registrando.
const bool g_registered = (registra_repeticao(24, le_fabricacao), true);
}  // namespace

int le_forma_de_pagamento(int index, char* out) {
  if (!out) return 2;
  out[0] = '\0';
  if (index < 0 || index > 19) return 19;
  if (const int r = conecta_impressora()) return r;
  int r = 0;
  if (scu_family()) {
    r = nome_scu("14", index, out);
  } else {
    // Sized for one 44-character entry and its terminator; the name is its first 15 characters.
    char entry[45] = {};
    r = le_forma_pagamento_impressora(index, entry);
    if (r == 0) nome_da_entrada(out, std::string(entry).substr(0, 15));
  }
  if (r == 0) log(kLogData, "le_fpg(%d):[%s].", index, out);
  else log(kLogData, "le_fpg(%d)=%d.", index, r);
  return r;
}

}  // namespace fped

using namespace fped;

ECFIF_API int VR_STDCALL ECFIF_le_estado_do_ecf(uint8_t* estado) {
  return vorn::plat::guarded(34, [&] { return le_estado_do_ecf(estado); });
}

// The null check is made here because le_configuracao clears the record at once without one. On
// failure this record gets no defaults, unlike the one kept by pega_configuracao.
ECFIF_API int VR_STDCALL ECFIF_le_configuracao(ECFIF_cfg* cfg) {
  return vorn::plat::guarded(34, [&] {
    if (!cfg) return 2;
    log(kLogTrace, "le_configuracao()...");
    const int r = le_configuracao(reinterpret_cast<uint8_t*>(cfg));
    if (r != 0) log(kLogData, "le_configuracao()=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_pega_configuracao(void) {
  return vorn::plat::guarded(34, [] { return pega_configuracao(); });
}

// The caller gets only the code; the 18 bytes lie in the return area until another call refills
// it.
ECFIF_API int VR_STDCALL ECFIF_le_fabricacao(void) {
  return vorn::plat::guarded(34, [] {
    log(kLogTrace, "le_fabricacao()...");
    const int r = executa_registrando(24, le_fabricacao);
    log(kLogData, "le_fabricacao()=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_tributacao(int indice, ECFIF_tributacao* registro) {
  return vorn::plat::guarded(
      34, [&] { return le_tributacao(indice, reinterpret_cast<uint8_t*>(registro)); });
}

// The name starts at nome[1], after the kind byte, whereas the payment-form function below writes
// it from nome[0].
ECFIF_API int VR_STDCALL ECFIF_le_cnf(int indice, char* nome) {
  return vorn::plat::guarded(34, [&] { return le_cnf(indice, nome); });
}

ECFIF_API int VR_STDCALL ECFIF_le_forma_de_pagamento(int indice, char* nome) {
  return vorn::plat::guarded(34, [&] { return le_forma_de_pagamento(indice, nome); });
}
