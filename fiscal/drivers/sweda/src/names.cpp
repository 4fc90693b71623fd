// Non-fiscal totaliser, payment-form, tax-rate and linkable-receipt entries
// from the printer's fixed-position blocks. A field that does not lie
// whole inside the answer answers 38 and leaves the caller's buffer alone.
#include "driver.hpp"

namespace fpsw {

namespace {

// Looks up single entries in the tables the printer sends as text blocks. Each reader checks the
// index, turns it into a block letter and a position, requests that block and copies the field out
// of the answer. The layout depends on the firmware version, so the configuration is fetched
// before the version tests and before the block is requested. Results differ in shape: some end
// with a NUL and others are bare characters of fixed length.
constexpr int kFiscal = 28, kTabela = 29;

bool antigo() { return eh_versao(kV02) || eh_versao(kV03); }

int bloco(char letter) {
  const char data[2] = {letter, '\0'};
  return ECFSW_exec_argum(kTabela, data);
}

// The 15 characters of totaliser entry i (no NUL).
int le_cnf_bruto(int indice, char out[15]) {
  if (const int r = ECFIF_pega_configuracao()) return r;
  int slot;
  const char* letters;
  if (versao_1x()) {
    if (indice < 0 || indice > 49) return 19;
    // Blocks hold eight entries each, and on 1.x index 0 lies in the third slot. Index 10 gives
    // slot 12: letter '8', fifth entry, position 66. The last index, 49, gives slot 51 in block
    // 'D'.
    slot = indice + 2;
    letters = "789ABCD";
  } else {
    if (indice < 10 || indice > 29) return 19;
    slot = indice - 10;
    letters = "789";
  }
  if (const int r = bloco(letters[slot / 8])) return r;
  // The field goes through a local buffer because out has no sixteenth byte for a NUL and must
  // stay unchanged on failure.
  char field[16];
  if (!copia_campo(6 + 15 * (slot % 8), 15, field)) return ECFSW_R_FORMA_RESPOSTA;
  std::memcpy(out, field, 15);
  return 0;
}

// Where payment form i's name lies: the block letter, its position and the
// width of the field (the next name starts right after it).
struct LugarForma {
  char letter;
  int pos, width;
};

// Only kV115 accepts indices 10 to 19: 17 lies in block 'R' at 7 + 16 * 2 = 39. Below 10, the
// first three names are in '5' and the rest in '6'; index 5 on the oldest versions is at 36.
bool lugar_forma(int i, LugarForma* at) {
  const bool v115 = eh_versao(kV115);
  if (i < 0 || i > (v115 ? 19 : 9)) return false;
  if (i >= 15) {
    *at = {'R', 7 + 16 * (i - 15), 16};
  } else if (i >= 10) {
    *at = {'Q', 7 + 16 * (i - 10), 16};
  } else if (antigo()) {
    *at = i < 3 ? LugarForma{'5', 70 + 15 * i, 15} : LugarForma{'6', 6 + 15 * (i - 3), 15};
  } else if (!versao_a_partir_de(kV110)) {
    *at = i < 3 ? LugarForma{'5', 34 + 15 * i, 15} : LugarForma{'6', 6 + 15 * (i - 3), 15};
  } else {
    *at = i < 3 ? LugarForma{'5', 35 + 16 * i, 16} : LugarForma{'6', 7 + 16 * (i - 3), 16};
  }
  return true;
}

int le_forma(int indice, char* nome) {
  if (const int r = ECFIF_apenas_versao()) return r;
  if (const int r = ECFIF_pega_configuracao()) return r;
  LugarForma at;
  if (!lugar_forma(indice, &at)) return 19;
  if (const int r = bloco(at.letter)) return r;
  char field[17];
  if (!copia_campo(at.pos, at.width, field)) return ECFSW_R_FORMA_RESPOSTA;
  // strchr also finds the terminating NUL, hence the second test, which leaves an empty field
  // alone.
  if (std::strchr("'(),-.:;=?", field[0]) && field[0] != '\0') field[0] = '_';
  // At most 15 characters looked at for the start; the copy stays inside
  // the field, so no name ever takes the first letter of the next.
  int k = 0;
  while (k < 15 && k < at.width &&
         (static_cast<unsigned char>(field[k]) < '!' || static_cast<unsigned char>(field[k]) > 'z'))
    ++k;
  // nome needs 17 bytes. A 15-character field with two leading blanks gives 13 characters, three
  // blanks of padding and the NUL.
  int n = 0;
  for (; n < 16 && k + n < at.width; ++n) nome[n] = field[k + n];
  for (; n < 16; ++n) nome[n] = ' ';
  nome[16] = '\0';
  return 0;
}

int le_aliquota(int indice, char* out) {
  if (indice < 0 || indice > 14) return 19;
  if (const int r = ECFIF_pega_configuracao()) return r;
  const bool old = antigo();
  char letter;
  int k, base;
  // Indices 0 to 3 are in block '3', 4 to 10 in '4' and 11 to 14 in '5'.
  if (indice <= 3) {
    letter = '3', k = indice, base = 47;
  } else if (indice <= 10) {
    letter = '4', k = indice - 4, base = 6;
  } else {
    letter = '5', k = indice - 11, base = 6;
  }
  if (const int r = bloco(letter)) return r;
  // Index 5 is the second entry of block '4': position 13 with its rate at 16, or on the old
  // firmware position 22 with its rate at 30.
  const int p = base + (old ? 16 : 7) * k;
  char code[4], rate[5];
  if (!copia_campo(p, 3, code) || !copia_campo(p + (old ? 8 : 3), 4, rate))
    return ECFSW_R_FORMA_RESPOSTA;
  // out takes 10 bytes holding two strings: the code with its NUL, then the rate, where "1800"
  // becomes "18.00".
  std::memcpy(out, code, 4);
  out[4] = rate[0];
  out[5] = rate[1];
  out[6] = '.';
  out[7] = rate[2];
  out[8] = rate[3];
  out[9] = '\0';
  return 0;
}

int le_vinculavel(int indice, char* out) {
  if (indice < 0 || indice > 11) return 19;
  if (const int r = ECFIF_pega_configuracao()) return r;
  if (!versao_a_partir_de(kV110)) {
    // Before kV110 nothing is requested and the entry is 32 '0' characters, with no NUL, just as
    // the copy below adds none.
    std::memset(out, '0', 32);
    return 0;
  }
  // Three entries per block, 'C' to 'F'; index 4 is in 'D' at 34. The first entry of 'C' starts at
  // 14 instead of 2.
  const char letter = static_cast<char>('C' + indice / 3);
  const char data[2] = {letter, '\0'};
  if (const int r = ECFSW_exec_argum(kFiscal, data)) return r;
  const int pos = (letter == 'C' ? 14 : 2) + 32 * (indice % 3);
  char field[33];
  if (!copia_campo(pos, 32, field)) return ECFSW_R_FORMA_RESPOSTA;
  std::memcpy(out, field, 32);
  return 0;
}

}  // namespace

}  // namespace fpsw

using namespace fpsw;

extern "C" {

FPSWEDA_API int VR_STDCALL ECFSW_le_cnf(int indice, char* entrada) {
  return guarded(37, [&] {
    if (!entrada) return 2;
    return le_cnf_bruto(indice, entrada);
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_cnf(int indice, char* nome) {
  return guarded(37, [&] {
    if (!nome) return 2;
    char e[15];
    if (const int r = le_cnf_bruto(indice, e)) return r;
    char kind;
    // nome takes 18 bytes: a binary 0 or 1, sixteen characters and a NUL. Being binary, the first
    // byte may be zero, so the name must be read from nome + 1.
    if (e[0] == '+' || e[0] == ' ') {
      kind = 0;
    } else if (e[0] == '-') {
      kind = 1;
    } else if (e[0] == '&') {
      nome[0] = 0;
      std::memset(nome + 1, ' ', 16);
      nome[17] = '\0';
      return 0;
    } else {
      return 19;
    }
    nome[0] = kind;
    std::memcpy(nome + 1, e + 1, 14);
    nome[15] = nome[16] = ' ';
    nome[17] = '\0';
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_forma_de_pagamento(int indice, char* nome) {
  return guarded(37, [&] {
    if (!nome) return 2;
    return le_forma(indice, nome);
  });
}

FPSWEDA_API int VR_STDCALL ECFSW_le_aliquota(int indice, char* aliquota) {
  return guarded(37, [&] {
    if (!aliquota) return 2;
    return le_aliquota(indice, aliquota);
  });
}

FPSWEDA_API int VR_STDCALL ECFSW_le_vinculavel(int indice, char* entrada) {
  return guarded(37, [&] {
    if (!entrada) return 2;
    return le_vinculavel(indice, entrada);
  });
}

}  // extern "C"
