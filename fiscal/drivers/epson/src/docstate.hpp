// The document state and the fixed blocks (docstate.cpp).
#pragma once
#include <cstdint>

namespace fpep {

// The fiscal-status nibble of the last status reply (its fourth byte), -1
// without one.
int fiscal_nibble();
// One reading of the state: 0 with the state, or the read's failure.
int le_estado_interno(uint8_t* state);
// Reads until a state comes (warning 3 and 5 s between tries): 0.
int le_estado(uint8_t* state);
// Size bytes of the command's record from data offset index * size, the
// rest zero-filled: 0, the command's failure, or -1 when the reply ends
// before that offset.
int le_bloco_fixo(void* buffer, int size, int command, int index);
int le_bloco_versao(void* b);          // 0x0402, 129 bytes
int le_bloco_usuario(void* b);         // 0x0507, 277
int le_bloco_0x0513(void* b);          // 0x0513, 1
int le_aliquota(void* b, int index);   // 0x0542, 19 per index; 19 when none
int le_tabela_aliquotas(void* b);      // 0x0542, 342
int le_bloco_memoria_fiscal(void* b);  // 0x080A, 67
int le_bloco_totais(void* b);          // 0x0906, 279
int le_bloco_contadores(void* b);      // 0x0907, 74
int le_bloco_capacidades(void* b);     // 0x090A, 26
int le_bloco_totalizadores(void* b);   // 0x090B, 165

// The information scratch block of the information reads.
inline constexpr uint32_t kInfoBlock = 1267;
int garante_bloco_info();
void libera_bloco_info();
unsigned char* bloco_info();

// 1 for the newer firmware generation (cached once read), else 0.
int versao_sup_120();
void esquece_geracao();

// The ECF number as the counters read left it (2 BCD bytes).
const uint8_t* ecf_number();

}  // namespace fpep
