// The frame of the driver as the host sees it: the start-argument settings,
// the repeat register and its dispatch, the cells and the persistent block.
#pragma once
#include <cstdint>

#include "block.hpp"

namespace fped {

// Settings of the FPEPSON_ start arguments.
struct Settings {
  int32_t acerta_relogio = 0;
  int32_t autent_por_cima = 0;
  int32_t ativa_log = 0;
  int32_t ativa_transmissao_sefaz = 0;
  int32_t codprod_sem_zeros = 0;
  int32_t desativa_corte = 0;
  int32_t gaveta_fechada = 0;
  int32_t maximo_de_itens = 0;
  int32_t multiplic = 0;
  int32_t papel = 0;
  int32_t regitem_1linha = 0;
  int32_t tipo_codbar = 0;
  int32_t altura_codbar = 64;
  int32_t largura_codbar = 2;
  int32_t proibe_codbar = 0;
};
Settings& settings();

// registro_repete (not persistent): each operation of the repeat table
// clears it on entry and stores its number when it ends non-zero;
// ECFIF_repete runs the operation registered for the number.
int32_t& registro_repete();
using Repeat = int (*)();
inline constexpr int kRepeatNumbers = 34;  // numbers 1 to 33
void registra_repeticao(int number, Repeat operation);
// Runs a repeatable operation: the register cleared, then set on failure.
int executa_registrando(int number, Repeat operation);

// The default item unit cell and the block descriptor's flags, for the
// binding of the shared routines.
char* unit_cell();
uint8_t* block_flags();

// Back to the state at load of the frame (tests only).
void reset_frame_state();

}  // namespace fped
