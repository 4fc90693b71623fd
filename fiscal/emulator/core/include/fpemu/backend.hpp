// The printer back-end: the only code that touches the receipt printer.
// Every emulator build is the core linked with exactly one back-end, which
// defines each of these plain functions and the build descriptor once. All
// of it stays hidden inside the build: no name here is ever exported.
#pragma once
#include <cstdint>

// Called once by the front at the first command: opens the printer, then
// fpemu::refresh(1).
void impressora_inicia();
// Prints one line (up to the first LF or NUL); 0 when printed or queued,
// else an error code. The core repeats a line answered with 1 (bounded).
int16_t impressora_imprime_linha(const char* text, int expanded);
// 0 paper present, 1 paper end, 2 printer failure or off line.
int16_t impressora_le_papel();
uint8_t impressora_le_sensores();
void impressora_abre_gaveta();
// count > 0: that many empty lines; count <= 0: feed, flush and cut.
int impressora_avanca_corta(int16_t lines);
// Called on every round of the core's delay loop.
void impressora_escala();
// A settings token offered to the back-end; 1 when taken.
int impressora_tratou_argumento(const char* token);
int impressora_colunas();
int impressora_codigo();
int impressora_recursos();
uint8_t impressora_linhas_corte();
int impressora_tem_guilhotina();
int impressora_tem_cmc7();
int impressora_tem_cheque();
// The model name, at most `length` bytes with its NUL (empty when unknown).
void impressora_le_modelo(char* out, int length);
// Sets colunas_autenticacao and linhas_autenticacao; answers 0.
int impressora_prepara_autenticacao(int a, int b, int c, int flag);
int16_t impressora_autentica(const char* text);
// Fills at least 256 bytes with the CMC-7 line (empty on failure).
int impressora_le_cmc7(char* out);
int impressora_imprime_cheque(const char* t1, const char* t2, const char* t3, const char* t4,
                              const char* t5, const char* t6);
// Maximum length of a bar code of that type (0: the configured type).
int impressora_limite_barras(int type);
int impressora_imprime_barras(int type, const char* text);
int impressora_imprime_qrcode(const char* data);
// A null data pointer probes: 0 when a QR code with text is supported.
int impressora_imprime_qrcode_texto(const char* data, const char* text);
int impressora_imprime_logotipo();
// 0 done or supported, 1 failed, 2 not supported.
int impressora_extrato_sat(int code, const char* text);

// Set by impressora_prepara_autenticacao, read by the core afterwards.
extern int16_t linhas_autenticacao;
extern int16_t colunas_autenticacao;

namespace fpemu {

// What a build changes in the core's behaviour; a null member keeps the
// core's own. Each back-end defines `fpemu::build` once.
struct Build {
  // Runs the free-line (33) and expanded-line (34) commands; answers the
  // command's result.
  int (*line_command)(int code, const char* data);
  // Runs before every printer command; anything but 0 is the command's
  // result and the command is not run.
  int (*before_command)(int code);
  // Runs after the fiscal memory was formatted successfully.
  void (*after_format)();
  // Offered every settings token before the core looks at it; 1 when taken.
  int (*settings_token)(const char* token);
};

extern const Build build;

// The core's own free-line and expanded-line commands, for builds whose
// rule adds to them.
int default_line_command(int code, const char* data);

}  // namespace fpemu
