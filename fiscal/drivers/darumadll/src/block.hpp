// The persistent block as the host saves and restores it: a packed stored
// format, its size and every offset pinned. A restored block may hold
// anything, so its fields are read through the accessors, which keep every
// value within what the driver writes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vorn/drv/common.hpp"

namespace fpdd {

#pragma pack(push, 1)
struct Linha50 {
  uint8_t set;
  char text[49];
};
struct Pagamento {
  uint8_t form[4];  // i32
  char name[17];
  char value[13];
  char coo[7];
};
struct Block {
  Linha50 mensagem[8];
  Linha50 descritivo[4];
  uint8_t verao_pendente;
  uint8_t n_pagamentos;
  Pagamento pagamentos[20];
  char item_codigo[15];
  char item_descricao[234];
  char item_quantidade[8];
  char item_unidade[4];
  char item_preco[13];
  char item_tributo[4];
  uint8_t pag_forma[4];  // i32
  char pag_valor[13];
  char pag_texto1[49];
  char pag_texto2[49];
  char consumidor_documento[21];
  char consumidor_nome[31];
  char consumidor_endereco[80];
  char linhas_relatorio[620];
  uint8_t item_posicao[4];      // i32
  uint8_t indice_relatorio[4];  // i32
  uint8_t tipo_cnf[4];          // i32
  char valor_texto[13];
  uint8_t valor_documento[8];  // u64
  uint8_t documento_aberto;
  uint8_t subestado_dia;
};
#pragma pack(pop)

static_assert(sizeof(Block) == 2602);
static_assert(offsetof(Block, mensagem) == 0);
static_assert(offsetof(Block, descritivo) == 400);
static_assert(offsetof(Block, verao_pendente) == 600);
static_assert(offsetof(Block, n_pagamentos) == 601);
static_assert(offsetof(Block, pagamentos) == 602);
static_assert(sizeof(Pagamento) == 41);
static_assert(offsetof(Block, item_codigo) == 1422);
static_assert(offsetof(Block, pag_forma) == 1700);
static_assert(offsetof(Block, consumidor_documento) == 1815);
static_assert(offsetof(Block, linhas_relatorio) == 1947);
static_assert(offsetof(Block, item_posicao) == 2567);
static_assert(offsetof(Block, indice_relatorio) == 2571);
static_assert(offsetof(Block, tipo_cnf) == 2575);
static_assert(offsetof(Block, valor_texto) == 2579);
static_assert(offsetof(Block, valor_documento) == 2592);
static_assert(offsetof(Block, documento_aberto) == 2600);
static_assert(offsetof(Block, subestado_dia) == 2601);

inline constexpr int kMaxPagamentos = 20;

Block& block();
// Every write into the block goes with this: the descriptor's bit 0.
void mark_changed();

// The unaligned numbers of the block (a write marks it changed).
using vorn::drv::get_i32;
using vorn::drv::get_u64;
using vorn::drv::put_i32;
using vorn::drv::put_u64;

// The restored values, each within the set the driver writes (others 0).
int n_pagamentos();
int documento_aberto();
int subestado_dia();
int verao_pendente();
int32_t tipo_cnf();
// A text field of the block, read within its size and ended: at most
// size - 1 characters into out (size bytes).
void le_texto(char* out, const char* field, std::size_t size);

}  // namespace fpdd
