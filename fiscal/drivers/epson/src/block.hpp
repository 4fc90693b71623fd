// The persistent block the host saves and restores for the driver, and the
// driver's settings cells (state.cpp, args.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vorn/ecfif.h"

namespace fpep {

#pragma pack(push, 1)
// One printed line kept in the block: the set flag, then the text.
struct LinhaTextoEcf {
  uint8_t set;
  char text[51];
};
// A payment waiting for its linked voucher.
struct VinculadoPendente {
  unsigned char form[4];  // u32, at an odd offset: read with memcpy
  char amount[14];
  char coo[7];
};
struct Block {
  LinhaTextoEcf publicidade[8];
  LinhaTextoEcf descritivo[4];
  uint8_t vinculados;
  uint8_t horario_verao;
  VinculadoPendente lista_vinculados[30];
  char documento[21];
  char nome[31];
  char endereco[80];
  char pendentes[750];
  unsigned char argumento_inicia_cnf[4];  // u32, read with memcpy
  uint8_t reservado;
  uint8_t marca_dia_aberto;
};
#pragma pack(pop)
static_assert(sizeof(LinhaTextoEcf) == 52);
static_assert(sizeof(VinculadoPendente) == 25);
static_assert(sizeof(Block) == 2264);
static_assert(offsetof(Block, descritivo) == 416);
static_assert(offsetof(Block, vinculados) == 624);
static_assert(offsetof(Block, horario_verao) == 625);
static_assert(offsetof(Block, lista_vinculados) == 626);
static_assert(offsetof(Block, documento) == 1376);
static_assert(offsetof(Block, pendentes) == 1508);
static_assert(offsetof(Block, argumento_inicia_cnf) == 2258);
static_assert(offsetof(Block, reservado) == 2262);
static_assert(offsetof(Block, marca_dia_aberto) == 2263);

Block& block();
ECFIF_nvmem& block_descriptor();
// Sets the changed bit of the descriptor.
void mark_changed();
// The voucher count as the block may be trusted: at most 30.
int vinculados();
uint32_t get_u32(const unsigned char* at);
void set_u32(unsigned char* at, uint32_t v);
// A text of a block field, read within the field even without a NUL.
inline std::size_t field_length(const char* text, std::size_t size) { return strnlen(text, size); }

// Sets a line of a table of count lines (the closing lines, the
// description lines): index 0 with an empty text clears the table; nothing
// while the column count is 0 or the index is outside the table.
void define_linha_tabela(LinhaTextoEcf* table, int count, int index, const char* text);

// The settings of the start arguments.
struct Settings {
  int acerta_relogio = 0;
  int autent_por_cima = 0;
  int autent_vertical = 0;
  int gaveta_fechada = 0;
  int regitem_1linha = 0;
  uint8_t multiplic = 0;
  uint16_t veloc = 0;
  int tipo_codbar = 0;
  int altura_codbar = 0;
  int largura_codbar = 2;
  int proibe_codbar = 0;
};
Settings& settings();

// The driver cells the host reaches through FPEPSON_aponta_*.
struct DriverCells {
  uint8_t modelo_ecf = 0;
  uint8_t imprimir_info = 1;
  char unidade[4] = {'U', 'N', 'D', '\0'};
  int gaveta_valores = 1;
  int tipo_relger = 2;
  int colunas = 0;  // at most 50
  int chequeprint_centavos = 1;
};
DriverCells& driver_cells();
// The printer's columns as the lines may use them: 0 to 50.
int columns();

// The next-document-number file.
inline constexpr const char* kCooFile = "EPSCOOIN.TXT";
int grava_coo_seguinte(int steps);
void verifica_arquivo_coo();

}  // namespace fpep
