// The document state, the fixed blocks of the reply records, the firmware
// generation, and the table reads of the contract (tax rates, non-fiscal
// totalizers, payment forms).
#include <cstdio>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "vorn/memcap.h"

namespace fpep {

namespace {

uint8_t g_generation = 0;  // 0 unknown, 1 older, 2 newer
void* g_info = nullptr;    // the information scratch block

// Returns -1 unless both characters are digits, so callers can tell unreadable text from the
// number 0.
int digits2(const unsigned char* at) {
  if (at[0] < '0' || at[0] > '9' || at[1] < '0' || at[1] > '9') return -1;
  return (at[0] - '0') * 10 + (at[1] - '0');
}

}  // namespace

int fiscal_nibble() {
  const Cells& c = cells();
  // Masks off the upper half, so a status byte of 0x81 gives 1. Callers must have queried the
  // status just before.
  return c.buffer && c.used >= 4 ? c.buffer[3] & 0x0F : -1;
}

// Maps the status byte to the state numbers of the contract. The output is written on success
// alone; a failed query, a short reply or an unmapped nibble leaves it as it was.
int le_estado_interno(uint8_t* state) {
  int r = consulta_status();
  if (r != 0) return r;
  const Cells& c = cells();
  if (!c.buffer || c.used < 4) return 36;
  // Kept by value, because the stage read in case 1 runs another command, which brings a new
  // reply.
  const unsigned char fiscal = c.buffer[3];
  const bool bit7 = (fiscal & 0x80) != 0;
  switch (fiscal & 0x0F) {
    // Nothing is open here. State 2 is given when bit 7 is set or the block's day mark is 2,
    // otherwise state 1.
    case 0:
      *state = bit7 || block().marca_dia_aberto == 2 ? 2 : 1;
      return 0;
    // The nibble alone does not tell how far the receipt has come, so a second command is asked
    // and its digits at 50 and 51 decide: "02" gives state 3, "04" gives 6 and "05" gives 8.
    // Unreadable digits end in 36.
    case 1: {
      unsigned char stage[52];
      r = le_bloco_fixo(stage, sizeof stage, 0x0A0A, 0);
      if (r != 0) return r;
      const int s = digits2(stage + 50);
      if (s >= 0 && s <= 2) {
        *state = 3;
      } else if (s == 3 || s == 4) {
        *state = 6;
      } else if (s == 5) {
        *state = 8;
      } else {
        return 36;
      }
      return 0;
    }
    case 9:
      *state = 3;
      return 0;
    case 2:
    case 3:
      *state = 5;
      return 0;
    case 4:
      *state = bit7 ? 5 : 10;
      return 0;
    case 8:
      *state = 4;
      return 0;
    default:
      return 36;
  }
}

int le_estado(uint8_t* state) {
  log(kLogTrace, "Estad()...");
  // The state is always read in the end; each failed read shows the
  // warning and waits 5 s, calling both scheduler hooks.
  while (le_estado_interno(state) != 0) {
    ECFIF_avisa_txt_motivo(3, "Lendo estado ECF");
    vorn::drv::retardo(5);
  }
  ECFIF_avisa_txt_motivo(0, nullptr);
  log(kLogData, "Estad=%u.", static_cast<unsigned>(*state));
  return 0;
}

int le_bloco_fixo(void* buffer, int size, int command, int index) {
  const int r = FPEPSON_exec_argum(command, 0);
  if (r != 0) return r;
  const Cells& c = cells();
  // Compared as unsigned numbers: a negative index reaches no entry.
  const unsigned p = static_cast<unsigned>(index) * static_cast<unsigned>(size) + 6u;
  // The data starts after six leading bytes: entry 2 of a 19-byte table begins at 2 * 19 + 6 = 44,
  // so a reply of 44 bytes or fewer has no such entry.
  if (!c.buffer || static_cast<unsigned>(c.used) <= p) return -1;
  const unsigned left = static_cast<unsigned>(c.used) - p;
  // A reply that ends inside the entry is accepted: the bytes present are copied and the rest
  // zeroed, so the caller's buffer must always hold the full size.
  const unsigned n = left < static_cast<unsigned>(size) ? left : static_cast<unsigned>(size);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  std::memcpy(out, c.buffer + p, n);
  std::memset(out + n, 0, static_cast<std::size_t>(size) - n);
  return 0;
}

int le_bloco_versao(void* b) { return le_bloco_fixo(b, 129, 0x0402, 0); }
int le_bloco_usuario(void* b) { return le_bloco_fixo(b, 277, 0x0507, 0); }
int le_bloco_0x0513(void* b) { return le_bloco_fixo(b, 1, 0x0513, 0); }
int le_aliquota(void* b, int index) {
  const int r = le_bloco_fixo(b, 19, 0x0542, index);
  // Turns "past the end of the reply" into 19, the code tributacao tests for a missing rate;
  // failures of the command pass unchanged.
  return r == -1 ? 19 : r;
}
// 342 bytes are 18 entries of 19, the indexes 0 to 17 of le_aliquota.
int le_tabela_aliquotas(void* b) { return le_bloco_fixo(b, 342, 0x0542, 0); }
int le_bloco_memoria_fiscal(void* b) { return le_bloco_fixo(b, 67, 0x080A, 0); }
int le_bloco_totais(void* b) { return le_bloco_fixo(b, 279, 0x0906, 0); }
int le_bloco_contadores(void* b) { return le_bloco_fixo(b, 74, 0x0907, 0); }
int le_bloco_capacidades(void* b) { return le_bloco_fixo(b, 26, 0x090A, 0); }
int le_bloco_totalizadores(void* b) { return le_bloco_fixo(b, 165, 0x090B, 0); }

int garante_bloco_info() {
  // An existing block is returned with its contents; it is zeroed just once, when allocated. The
  // result is 1 when the block is there and 0 when the allocation fails.
  if (g_info) return 1;
  if (!MEMCAP_alocou(&g_info, kInfoBlock) || !g_info) return 0;
  std::memset(g_info, 0, kInfoBlock);
  return 1;
}

void libera_bloco_info() {
  if (g_info) MEMCAP_libera(&g_info);
}

unsigned char* bloco_info() { return static_cast<unsigned char*>(g_info); }

int versao_sup_120() {
  if (g_generation == 0) {
    unsigned char v[129];
    // A failed read answers 0 without caching it, so the next call asks the printer again.
    if (le_bloco_versao(v) != 0) return 0;
    const int major = digits2(v + 107), minor = digits2(v + 110);
    g_generation = (major > 1 || minor > 2) ? 2 : 1;
    log(kLogData, "vers_sup_120=%d.", g_generation - 1);
  }
  // The cached 1 or 2 becomes 0 or 1, since 0 is reserved for "not read yet".
  return g_generation - 1;
}

void esquece_geracao() { g_generation = 0; }

}  // namespace fpep

using namespace fpep;

namespace {

int tributacao(int indice, ECFIF_tributacao* t) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "le_trib(%d):", indice);
  std::memset(t, 0, sizeof *t);
  struct Fixed {
    int index;
    uint8_t tipo;
    const char* code;
  };
  // The printer's table covers indexes 0 to 17; these six follow it and are answered without a
  // command.
  static constexpr Fixed kFixed[] = {{18, 4, "F"},   {19, 5, "I"},   {20, 6, "N"},
                                     {21, 24, "FS"}, {22, 25, "IS"}, {23, 26, "NS"}};
  if (indice > 23) {
    log(kLogData, "%s r=%d.", prefix, 19);
    return 19;
  }
  for (const auto& f : kFixed) {
    if (f.index != indice) continue;
    t->tipo = f.tipo;
    std::snprintf(t->codigo, sizeof t->codigo, "%s", f.code);
    std::snprintf(t->aliquota, sizeof t->aliquota, "00.00");
    log(kLogData, "%s%d %s %s%%.", prefix, t->tipo, t->codigo, t->aliquota);
    return 0;
  }
  unsigned char e[19];
  const int r = le_aliquota(e, indice);
  // A missing entry is not an error: it returns 0 with type 99 and empty texts, left by the memset
  // above.
  if (r == 19) {
    t->tipo = 99;
    log(kLogData, "%s%d %s %s%%.", prefix, t->tipo, t->codigo, t->aliquota);
    return 0;
  }
  if (r != 0) {
    log(kLogData, "%s r=%d.", prefix, r);
    return r;
  }
  // An entry starting "T11800" gives code "T1" and rate "18.00"; the point is inserted here
  // because the reply carries four bare digits.
  t->codigo[0] = static_cast<char>(e[0]);
  t->codigo[1] = static_cast<char>(e[1]);
  t->codigo[2] = 0;
  t->aliquota[0] = static_cast<char>(e[2]);
  t->aliquota[1] = static_cast<char>(e[3]);
  t->aliquota[2] = '.';
  t->aliquota[3] = static_cast<char>(e[4]);
  t->aliquota[4] = static_cast<char>(e[5]);
  t->aliquota[5] = 0;
  // A rate of zero is marked 99 like a missing entry, though its code and "00.00" are kept.
  // Otherwise a code starting with T gives type 0 and other codes give 20.
  if (std::memcmp(e + 2, "0000", 4) == 0) {
    t->tipo = 99;
  } else {
    t->tipo = (e[0] == 'T' || e[0] == 't') ? 0 : 20;
  }
  log(kLogData, "%s%d %s %s%%.", prefix, t->tipo, t->codigo, t->aliquota);
  return 0;
}

// The name of a non-fiscal totalizer (cnf) or a payment form.
int le_nome(int indice, char* nome, bool cnf) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, cnf ? "le_cnf(%d):" : "le_fpg(%d):", indice);
  if (indice < 0 || indice > 19) {
    log(kLogData, "%s r=%d.", prefix, 19);
    return 19;
  }
  int r = FPEPSON_exec_argum(0x0901, cnf ? 1 : 0);
  if (r != 0) {
    log(kLogData, "%s r=%d.", prefix, r);
    return r;
  }
  const int count = vorn::drv::bcd4_para_binario(vorn::drv::le_bcd2(6));
  // The count is read first, so an index past the registered entries returns 19 without asking for
  // its name.
  if (indice >= count) {
    log(kLogData, "%s r=%d.", prefix, 19);
    return 19;
  }
  const int command = cnf ? 0x0902 : 0x050D;
  // Indexes start at 0 here and at 1 in the request, so index 0 asks for entry 01.
  if (inicia_comando(command, cnf ? 1 : 0) != 0 || adiciona_campo_2dig(indice + 1) != 0) return 2;
  r = FPEPSON_exec(command);
  if (r != 0) {
    log(kLogData, "%s r=%d.", prefix, r);
    return r;
  }
  const Cells& c = cells();
  char name[16] = {};
  // Stops at 15 characters or at the end of the reply; the zeroed array leaves the remainder as
  // NULs.
  for (int i = 0; i < 15 && 6 + i < c.used; ++i) name[i] = static_cast<char>(c.buffer[6 + i]);
  // The caller's buffer needs 18 bytes for a totalizer (a leading byte of 2, 15 of name, a blank,
  // the NUL) and 17 for a payment form, which has no leading byte.
  if (cnf) {
    nome[0] = 2;
    std::memcpy(nome + 1, name, 15);
    nome[16] = ' ';
    nome[17] = 0;
  } else {
    std::memcpy(nome, name, 15);
    // A payment form whose name starts with a blank gets a point there instead.
    if (nome[0] == ' ') nome[0] = '.';
    nome[15] = ' ';
    nome[16] = 0;
  }
  log(kLogData, "%s [%s]", prefix, nome[0] ? nome : "(null)");
  return 0;
}

}  // namespace

extern "C" {

FPEPSON_API int VR_STDCALL FPEPSON_le_estado_do_ecf(uint8_t* estado) {
  return guarded(kNoBuffers, [&] { return estado ? le_estado(estado) : 2; });
}

ECFIF_API int VR_STDCALL ECFIF_le_estado_do_ecf(uint8_t* estado) {
  return FPEPSON_le_estado_do_ecf(estado);
}

FPEPSON_API int VR_STDCALL FPEPSON_versao_sup_120(void) {
  return guarded(0, [] { return versao_sup_120(); });
}

ECFIF_API int VR_STDCALL ECFIF_le_tributacao(int indice, ECFIF_tributacao* registro) {
  return guarded(kNoBuffers, [&] { return registro ? tributacao(indice, registro) : 2; });
}

ECFIF_API int VR_STDCALL ECFIF_le_cnf(int indice, char* nome) {
  return guarded(kNoBuffers, [&] { return nome ? le_nome(indice, nome, true) : 2; });
}

ECFIF_API int VR_STDCALL ECFIF_le_forma_de_pagamento(int indice, char* nome) {
  return guarded(kNoBuffers, [&] { return nome ? le_nome(indice, nome, false) : 2; });
}

}  // extern "C"
