// The state and information readers: the status letters, the sensors, the
// clock, the tax rates, the payment-form and non-fiscal names.
#include <cstdio>
#include <cstring>

#include "driver.hpp"
#include "vorn/drv/common.hpp"

namespace fpdrg {

namespace {

// Byte i of the last reply, 0 when the reply does not hold it.
uint8_t reply_byte(int i) {
  const Link& l = link();
  return l.reply && i >= 0 && i < l.reply_count ? l.reply[i] : 0;
}

// The letters of the answer stay in link().reply, so this has to succeed before reply_byte() is
// asked about them.
int status() { return ECFDREG_exec('R'); }

// Fills eight bytes from the 'd' record. The digit pairs stand at 0, 3, 6, 9 and 12 with one
// skipped character between them; the summer-time letter is at 14 in the 03 dialect and at 8
// otherwise. On failure `out` is left unwritten.
int clock_record(uint8_t* out) {
  const bool dialect03 = settings().versao_03 != 0;
  uint8_t rec[80];
  const int r = le_registro_resposta(rec, dialect03 ? 80 : 36, 'd', nullptr, 0);
  if (r != 0) return r;
  out[0] = low_nibbles(rec[0], rec[1]);
  out[1] = low_nibbles(rec[3], rec[4]);
  out[2] = 0x20;
  out[3] = low_nibbles(rec[6], rec[7]);
  out[4] = low_nibbles(rec[9], rec[10]);
  out[5] = low_nibbles(rec[12], rec[13]);
  out[6] = 0;
  out[7] = rec[dialect03 ? 14 : 8] == 'V' ? 1 : 0;
  return 0;
}

// The letter is case-sensitive: 'F' gives 4 but 'f' gives 24. The rate matters only for 'T' and
// 'S', where "0000" turns the type into 99. An unknown letter gives -1, which ECFIF_le_tributacao
// answers with 19.
int rate_type(uint8_t letter, const uint8_t* rate) {
  const bool zero = std::memcmp(rate, "0000", 4) == 0;
  switch (letter) {
    case 'T':
      return zero ? 99 : 0;
    case 'S':
      return zero ? 99 : 20;
    case 'F':
      return 4;
    case 'I':
      return 5;
    case 'N':
      return 6;
    case 'f':
      return 24;
    case 'i':
      return 25;
    case 'n':
      return 26;
    default:
      return -1;
  }
}

// Indexed 0 to 9 by ECFIF_le_cnf, which takes at most 12 characters; "Rec.Diversos" already fills
// them.
constexpr const char* kFixedNames[10] = {
    "Reforco",  "Sangria",   "Rec.Diversos", "Pag.Diversos", "Canc.Rec.",
    "Rec.Pag.", "Rec.Plano", "Gar.Extend.",  "Rec.Pedido.",  "Canc.Pedido",
};

}  // namespace

}  // namespace fpdrg

using namespace fpdrg;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_verifica(void) {
  return guarded(kNoMemory, [] {
    const int r = status();
    if (r != 0) return r;
    // Tested before the 'O' letter, so a reply holding both is reported as 11.
    if (reply_byte(1) == 'N') return 11;
    if (reply_byte(0) == 'O') return 16;
    return 0;
  });
}

// Here 0 means yes. A failed status query also gives 1, so the caller cannot tell it from a
// refusal.
ECFIF_API int VR_STDCALL ECFIF_pode_reduzir(void) {
  return guarded(1, [] {
    if (status() != 0) return 1;
    return reply_byte(0) == 'A' || reply_byte(5) == 'Z' ? 0 : 1;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_sensores(void) {
  return guarded(kNoMemory, [] {
    const int r = status();
    if (r != 0) return r;
    Link& l = link();
    l.returned[0] = reply_byte(3) == 'S' ? 1 : 0;
    l.returned[1] = reply_byte(1) == 'N' ? 1 : 0;
    // This flag and returned[4] are constants; the other three come from the status letters.
    l.returned[2] = 1;
    l.returned[3] = reply_byte(2) == 'S' ? 1 : 0;
    l.returned[4] = 0;
    l.returned_length = 5;
    return 0;
  });
}

ECFDREG_API int VR_STDCALL ECFDREG_le_bcd2(int posicao) {
  return guarded(0, [&] { return vorn::drv::le_bcd2(posicao); });
}

ECFIF_API int VR_STDCALL ECFIF_le_relogio(void) {
  return guarded(kNoMemory, [] {
    uint8_t record[8];
    const int r = clock_record(record);
    if (r != 0) return r;
    Link& l = link();
    std::memcpy(l.returned, record, 8);
    l.returned_length = 8;
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_datalida(ECFIF_datalida* data) {
  return guarded(kNoMemory, [&] {
    if (!data) return 2;
    // The record travels through link().returned, so this call also replaces what an earlier
    // reader left there.
    const int r = ECFIF_le_relogio();
    if (r != 0) return r;
    const Link& l = link();
    if (l.returned_length < 8) return 30;
    std::memcpy(data, l.returned, 8);
    return 0;
  });
}

// Summer time by the letter of the clock record: 'T' "A" enters it, 'T' "D"
// leaves it, nothing is sent when the printer is already there; a failed
// clock read is returned as is.
static int switch_summer(bool enter) {
  uint8_t record[8];
  const int r = clock_record(record);
  if (r != 0) return r;
  if ((record[7] == 1) == enter) return 0;
  return ECFDREG_exec_argum('T', enter ? "A" : "D");
}

ECFIF_API int VR_STDCALL ECFIF_entra_verao(void) {
  return guarded(kNoMemory, [] { return switch_summer(true); });
}

ECFIF_API int VR_STDCALL ECFIF_sai_verao(void) {
  return guarded(kNoMemory, [] { return switch_summer(false); });
}

ECFIF_API int VR_STDCALL ECFIF_abre_gaveta(void) {
  return guarded(kNoMemory, [] { return ECFDREG_exec('N'); });
}

ECFIF_API int VR_STDCALL ECFIF_le_tributacao(int indice, ECFIF_tributacao* registro) {
  return guarded(kNoMemory, [&] {
    if (indice < 0 || indice > 17 || !registro) return 19;
    const bool dialect03 = settings().versao_03 != 0;
    uint8_t rec[33];
    // The 03 dialect fetches the whole table with 'Q' and cuts the entry out below; the other asks
    // for the single record `indice`.
    const int r =
        dialect03 ? ECFDREG_exec('Q') : le_registro_resposta(rec, 33, 'p', nullptr, indice);
    if (r != 0) return r;
    if (dialect03) {
      // Entries of five characters, a letter and four digits, follow a two-character head. Index 3
      // starts at 17, so the reply must hold at least 22 bytes.
      const int at = 2 + 5 * indice;
      if (link().reply_count < at + 5) return 19;
      std::memcpy(rec, link().reply + at, 5);
    }
    const int type = rate_type(rec[0], rec + 1);
    if (type < 0) return 19;
    // The ten bytes are the type, a two-digit index string and a rate string. Index 12 with
    // "T1800" gives type 0, "12" and "18.00".
    auto* out = reinterpret_cast<uint8_t*>(registro);
    out[0] = static_cast<uint8_t>(type);
    out[1] = static_cast<uint8_t>('0' + indice / 10);
    out[2] = static_cast<uint8_t>('0' + indice % 10);
    out[3] = 0;
    out[4] = rec[1];
    out[5] = rec[2];
    out[6] = '.';
    out[7] = rec[3];
    out[8] = rec[4];
    out[9] = 0;
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_forma_de_pagamento(int indice, char* nome) {
  return guarded(kNoMemory, [&] {
    if (!nome) return 2;
    const bool dialect03 = settings().versao_03 != 0;
    if (indice < 0 || indice > (dialect03 ? 31 : 19)) return 19;
    char rec[30];
    const int r = dialect03 ? le_registro_resposta(rec, 30, 'f', nullptr, indice)
                            : le_registro_resposta(rec, 29, 'L', nullptr, indice);
    if (r != 0) return r;
    // In the 03 dialect two characters precede the name. The caller's buffer needs 17 bytes: 14 of
    // name, two blanks and the terminator.
    const char* name = rec + (dialect03 ? 2 : 0);
    std::memcpy(nome, name, 14);
    if (nome[0] == ' ') nome[0] = '.';
    nome[14] = ' ';
    nome[15] = ' ';
    nome[16] = 0;
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_cnf(int indice, char* nome) {
  return guarded(kNoMemory, [&] {
    if (!nome) return 2;
    if (indice < 0 || indice > 9) return 19;
    char name[13] = {};
    if (ECFDREG_eh_versao_05()) {
      char rec[30];
      const int r = le_registro_resposta(rec, 30, 'W', nullptr, indice);
      if (r != 0) return r;
      std::memcpy(name, rec, 12);
    } else {
      std::memcpy(name, kFixedNames[indice], strnlen(kFixedNames[indice], 12));
    }
    // The caller's buffer needs 14 bytes: the leading 2, twelve for the name and a final zero.
    // Shorter fixed names end in zeros, not blanks.
    std::memset(nome, 0, 14);
    nome[0] = 2;
    std::memcpy(nome + 1, name, 12);
    return 0;
  });
}

}  // extern "C"
