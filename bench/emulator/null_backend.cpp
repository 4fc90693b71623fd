// A back-end that prints nowhere, so the benchmarks time the core alone.
#include "fpemu/backend.hpp"

// Satisfies the back-end interface with functions that do no work and return constants, so a
// printer, a file or a maker's library adds nothing to the time measured. No state is kept between
// calls, so their order does not matter. The two functions that fill a caller's buffer leave an
// empty string in it.
void impressora_inicia() {}
int16_t impressora_imprime_linha(const char*, int) { return 0; }
int16_t impressora_le_papel() { return 0; }
uint8_t impressora_le_sensores() { return 0x7C; }
void impressora_abre_gaveta() {}
int impressora_avanca_corta(int16_t) { return 0; }
void impressora_escala() {}
int impressora_tratou_argumento(const char*) { return 0; }
int impressora_colunas() { return 56; }
int impressora_codigo() { return 0; }
int impressora_recursos() { return 0; }
uint8_t impressora_linhas_corte() { return 1; }
int impressora_tem_guilhotina() { return 0; }
int impressora_tem_cmc7() { return 0; }
int impressora_tem_cheque() { return 0; }
void impressora_le_modelo(char* out, int length) {
  if (length > 0) out[0] = '\0';
}
int impressora_prepara_autenticacao(int, int, int, int) { return 0; }
int16_t impressora_autentica(const char*) { return 0; }
// Takes no length, unlike impressora_le_modelo, so the caller's buffer must have room for at least
// the terminator.
int impressora_le_cmc7(char* out) {
  out[0] = '\0';
  return 0;
}
int impressora_imprime_cheque(const char*, const char*, const char*, const char*, const char*,
                              const char*) {
  return 0;
}
int impressora_limite_barras(int) { return 22; }
int impressora_imprime_barras(int, const char*) { return 1; }
int impressora_imprime_qrcode(const char*) { return 1; }
int impressora_imprime_qrcode_texto(const char*, const char*) { return 0; }
int impressora_imprime_logotipo() { return 0; }
int impressora_extrato_sat(int, const char*) { return 0; }

namespace fpemu {
const Build build = {nullptr, nullptr, nullptr, nullptr};
}
