// The persistent block the host saves and restores for the driver. The
// host restores it from a file, so every reader keeps within the field:
// texts may lack their NUL, the document marker may hold anything, and the
// two 32-bit fields sit at odd offsets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vorn/ecfif.h"

namespace fpsw {

#pragma pack(push, 1)
// A 40-character text line: set flag, text, NUL.
struct LinhaTexto40 {
  uint8_t set;
  char text[41];
};
struct Bloco {
  LinhaTexto40 publicidade[8];
  LinhaTexto40 descritivo[5];
  uint8_t marcador;  // 0.2/0.3: 1 linked receipt open, 2 non-fiscal receipt open
  char consumidor1[21];
  char consumidor2[31];
  char consumidor3[76];
  char pendentes[288];
  unsigned char forma_pagamento[4];       // u32, read with memcpy
  unsigned char argumento_inicia_cnf[4];  // u32, read with memcpy
};
#pragma pack(pop)
static_assert(sizeof(LinhaTexto40) == 42);
static_assert(sizeof(Bloco) == 971);
static_assert(offsetof(Bloco, descritivo) == 336);
static_assert(offsetof(Bloco, marcador) == 546);
static_assert(offsetof(Bloco, consumidor1) == 547);
static_assert(offsetof(Bloco, consumidor2) == 568);
static_assert(offsetof(Bloco, consumidor3) == 599);
static_assert(offsetof(Bloco, pendentes) == 675);
static_assert(offsetof(Bloco, forma_pagamento) == 963);
static_assert(offsetof(Bloco, argumento_inicia_cnf) == 967);

inline constexpr int kMarcadorVinculado = 1, kMarcadorNaoFiscal = 2;

Bloco& bloco();
ECFIF_nvmem& descritor_bloco();
void marca_bloco_alterado();
// The document marker as it may be trusted: 1, 2, or 0 for anything else.
int marcador_documento();
void define_marcador_documento(int m);
uint32_t le_u32(const unsigned char* at);
void grava_u32(unsigned char* at, uint32_t v);
// The length of a block text within its field.
inline std::size_t tam_campo(const char* text, std::size_t size) { return strnlen(text, size); }

}  // namespace fpsw
