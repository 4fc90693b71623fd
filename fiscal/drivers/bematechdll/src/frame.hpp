// The frame of the driver as the host sees it: the start-argument
// settings, the last operation code and the repeat dispatch, the COO-in
// file and the X reading the day opening runs.
#pragma once
#include <cstdint>

#include "block.hpp"

namespace fpbd {

// Settings of the FPBEMATECH_ start arguments.
struct Settings {
  int32_t acerta_relogio = 0;
  int32_t ativa_transmissao_sefaz = 0;
  int32_t desativa_corte = 0;
  int32_t emite_relat_60_mestre = 0;
  int32_t gaveta_fechada = 0;
  int32_t maximo_de_itens = 0;
  int32_t multiplic = 0;
  int32_t papel = 0;
  int32_t tipo_codbar = 0;
  int32_t altura_codbar = 0;
  int32_t largura_codbar = 1;
};
Settings& settings();

// The last operation code (not persistent): each repeatable operation sets
// 0 when it starts and its code when it fails; ECFIF_repete runs the
// operation registered for it.
int32_t& last_operation();
using Repeat = int (*)();
inline constexpr int kRepeatCodes = 34;  // codes 1 to 33
void registra_repeticao(int code, Repeat operation);

// The COO-in file BMTCOOIN.TXT.
inline constexpr const char* kCooInFile = "BMTCOOIN.TXT";
void verifica_arquivo_cooin();
int grava_arquivo_cooin(int n);

// The X reading: the paper check, the session and LeituraX.
int leitura_x();

// The day opening through the vendor (amount text, payment-form index).
int abertura_do_dia(const char* amount, int form_index);

// The default item unit cell and the block descriptor's flags, for the
// binding of the shared routines.
char* unit_cell();
uint8_t* block_flags();

// Back to the state at load of the frame (tests only).
void reset_frame_state();

}  // namespace fpbd
