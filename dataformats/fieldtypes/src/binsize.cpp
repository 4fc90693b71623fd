// Binary fields chosen by size: 1-8 bytes are moneyval2's unsigned
// numbers, 9-21 bytes the quantities. One constant table of conversions.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vorn/fieldtypes.h"
#include "vorn/moneyval2.h"
#include "vorn/plat/boundary.hpp"

namespace {

using vorn::plat::guarded;
using vorn::plat::guarded_void;

// Sizes run from 1 to 21 and the tables are indexed by size - 1, so a new size needs an entry in
// each of them.
constexpr int kSizes = 21;

// The 8-byte writer takes the point character as an extra argument; this adapter gives it the
// signature that a table row needs.
char* VR_STDCALL eight_bytes_toafixo(char* buf, const unsigned char* v, int32_t decimais) {
  return _8toafixo_carac(buf, v, decimais, '.');
}

// The position of a row is its size minus one, and its members stand in the order read, write,
// compare.
constexpr MISTERBIN_linha kRows[kSizes] = {
    {_ato1fixo, _1toafixo, BIN1_compara},
    {_ato2fixo, _2toafixo, BIN2_compara},
    {_ato3fixo, _3toafixo, BIN3_compara},
    {_ato4fixo, _4toafixo, BIN4_compara},
    {_ato5fixo, _5toafixo, BIN5_compara},
    {_ato6fixo, _6toafixo, BIN6_compara},
    {_ato7fixo, _7toafixo, BIN7_compara},
    {_ato8fixo, eight_bytes_toafixo, BIN8_compara},
    {BINQ9_atob_fixo, BINQ9_btoafixo, BINQ9_compara},
    {BINQ10_atob_fixo, BINQ10_btoafixo, BINQ10_compara},
    {BINQ11_atob_fixo, BINQ11_btoafixo, BINQ11_compara},
    {BINQ12_atob_fixo, BINQ12_btoafixo, BINQ12_compara},
    {BINQ13_atob_fixo, BINQ13_btoafixo, BINQ13_compara},
    {BINQ14_atob_fixo, BINQ14_btoafixo, BINQ14_compara},
    {BINQ15_atob_fixo, BINQ15_btoafixo, BINQ15_compara},
    {BINQ16_atob_fixo, BINQ16_btoafixo, BINQ16_compara},
    {BINQ17_atob_fixo, BINQ17_btoafixo, BINQ17_compara},
    {BINQ18_atob_fixo, BINQ18_btoafixo, BINQ18_compara},
    {BINQ19_atob_fixo, BINQ19_btoafixo, BINQ19_compara},
    {BINQ20_atob_fixo, BINQ20_btoafixo, BINQ20_compara},
    {BINQ21_atob_fixo, BINQ21_btoafixo, BINQ21_compara},
};

// Whole numbers: the integer readers of each size.
using Reader = int(VR_STDCALL*)(unsigned char*, const char*);
// Same indexing as kRows. These take no decimals, while the readers in kRows do.
constexpr Reader kReaders[kSizes] = {
    _ato1,       _ato2,       _ato3,       _ato4,       _ato5,       _ato6,       _ato7,
    _ato8,       BINQ9_atob,  BINQ10_atob, BINQ11_atob, BINQ12_atob, BINQ13_atob, BINQ14_atob,
    BINQ15_atob, BINQ16_atob, BINQ17_atob, BINQ18_atob, BINQ19_atob, BINQ20_atob, BINQ21_atob,
};

// The number of decimal digits that fit whatever their values: 2 for one byte, as 99 fits in 255
// and 999 does not. From 9 bytes on it equals the quantity's max_digits, such as 19 + 2 = 21 for
// size 9.
constexpr int32_t kDigits[kSizes] = {2,  4,  7,  9,  12, 14, 16, 19, 21, 23, 26,
                                     28, 31, 33, 35, 38, 40, 42, 45, 47, 50};

// Has to pass before size - 1 is used as an index.
bool known(int32_t size) { return size >= 1 && size <= kSizes; }

// The longest whole-number text of any size, NUL included.
constexpr std::size_t kTextSize = 64;

// The size must already be known, and buf needs room for the longest text: 50 digits and the NUL
// for size 21.
void whole_text(char* buf, const unsigned char* field, int32_t size) {
  kRows[size - 1].btoafixo(buf, field, 0);
}

}  // namespace

extern "C" {

// An unknown size gets the one-byte row, so the result is never null. It points into the constant
// table and must not be freed.
FIELDTYPES_API const MISTERBIN_linha* VR_STDCALL MISTERBIN_getBin(int32_t tamanho) {
  return &kRows[known(tamanho) ? tamanho - 1 : 0];
}

FIELDTYPES_API int VR_STDCALL VBINARIO_max_digitos_decimais(int32_t tamanho) {
  return known(tamanho) ? kDigits[tamanho - 1] : 1;
}

// An unknown size answers -1, the same value a quantity gives for left below right, so callers
// that must tell them apart check the size first.
FIELDTYPES_API int VR_STDCALL VBINARIO_compara(int32_t tamanho, const unsigned char* esquerda,
                                               const unsigned char* direita) {
  return guarded(
      -1, [&] { return known(tamanho) ? kRows[tamanho - 1].compara(esquerda, direita) : -1; });
}

// A result of 1 means that size and field were accepted; the reader's own result is dropped, so it
// says nothing about the text.
FIELDTYPES_API int VR_STDCALL VBINARIO_converteu_para_binario(unsigned char* campo, int32_t tamanho,
                                                              const char* texto) {
  return guarded(0, [&] {
    if (!known(tamanho) || !campo) return 0;
    kReaders[tamanho - 1](campo, texto);
    return 1;
  });
}

FIELDTYPES_API int VR_STDCALL VBINARIO_converteu_de_binario(char* buf, const unsigned char* campo,
                                                            int32_t tamanho) {
  return guarded(0, [&] {
    if (!known(tamanho) || !buf || !campo) return 0;
    whole_text(buf, campo, tamanho);
    return 1;
  });
}

// Exactly `largura` digits: zeros in front, or the last digits of a longer
// number. A width of 0 or below is the empty text.
FIELDTYPES_API int VR_STDCALL VBINARIO_converteu_n_de_binario(char* buf, const unsigned char* campo,
                                                              int32_t tamanho, int32_t largura) {
  return guarded(0, [&] {
    if (!known(tamanho) || !buf || !campo) return 0;
    // This test also keeps a negative width from becoming a huge size_t below.
    if (largura <= 0) {
      buf[0] = '\0';
      return 1;
    }
    char text[kTextSize];
    whole_text(text, campo, tamanho);
    const std::size_t len = std::strlen(text), width = std::size_t(largura);
    // With width 5, 42 becomes 00042; with width 3, 12345 becomes 345. Both copies include the
    // NUL, so buf needs largura + 1 bytes.
    if (len < width) {
      std::memset(buf, '0', width - len);
      std::memcpy(buf + (width - len), text, len + 1);
    } else {
      std::memcpy(buf, text + (len - width), width + 1);
    }
    return 1;
  });
}

FIELDTYPES_API int VR_STDCALL VBINARIO_move_para_de(unsigned char* destino, int32_t tam_destino,
                                                    const unsigned char* origem,
                                                    int32_t tam_origem) {
  return guarded(0, [&] {
    if (!known(tam_destino) || !known(tam_origem) || !destino || !origem) return 0;
    // The move goes through decimal text because the layouts differ: up to 8 bytes are one binary
    // number, larger sizes are limbs of 10^19. A quantity as destination keeps the lowest digits
    // it can hold. As the text is complete before the write, both fields may be the same.
    char text[kTextSize];
    whole_text(text, origem, tam_origem);
    kReaders[tam_destino - 1](destino, text);
    return 1;
  });
}

// Sizes above 21 clear the caller's bytes; sizes of 0 or below touch none.
FIELDTYPES_API void VR_STDCALL VBINARIO_atobfixo(int32_t tamanho, unsigned char* campo,
                                                 const char* texto, int32_t decimais) {
  guarded_void([&] {
    // Negative sizes must stop here, before the cast to size_t in the memset.
    if (!campo || tamanho <= 0) return;
    if (known(tamanho)) {
      kRows[tamanho - 1].atobfixo(campo, texto, decimais);
    } else {
      std::memset(campo, 0, std::size_t(tamanho));
    }
  });
}

FIELDTYPES_API char* VR_STDCALL VBINARIO_btoafixo(int32_t tamanho, char* buf,
                                                  const unsigned char* campo, int32_t decimais) {
  return guarded(buf, [&] {
    if (!buf) return buf;
    // An unknown size or null field gives the empty text, so buf is a valid string either way.
    if (!known(tamanho) || !campo) {
      buf[0] = '\0';
      return buf;
    }
    return kRows[tamanho - 1].btoafixo(buf, campo, decimais);
  });
}

}  // extern "C"
