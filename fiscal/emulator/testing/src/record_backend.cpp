// The back-end of fpemu_record, the test build that writes the reference
// paper: what the core prints, as it prints it, at any print width. Each
// line is appended to "FPEMU_RECORD.paper" in the working folder as
// received (up to its line feed), "[exp]" before an expanded line, and
// markers for what is not a line: "[avanca n]" (a feed or cut as asked),
// "[gaveta]", "[barras type text]", "[qrcode data]", "[qrcode data|text]",
// "[autentica text]", "[cheque texts]", "[extrato code text]". The width
// is the `COLUNAS=` token of EMUL.INI (40 to 58; 56 when absent). The
// other answers are the text-file build's: paper present, no drawer open.
#include <cstdio>
#include <cstring>
#include <string>

#include "fpemu/backend.hpp"
#include "vorn/optfile.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"

namespace {

constexpr char kPaper[] = "FPEMU_RECORD.paper";
constinit int g_columns = 56;

void append(const std::string& text) {
  std::FILE* f = vorn::plat::fs::open(kPaper, "ab");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::string until_line_feed(const char* text) {
  std::string s;
  for (const char* p = text ? text : ""; *p && *p != '\n'; ++p) s += *p;
  return s;
}

void marker(const std::string& text) { append("[" + text + "]\n"); }

}  // namespace

void impressora_inicia() {}

int16_t impressora_imprime_linha(const char* text, int expanded) {
  append((expanded ? "[exp]\n" : "") + until_line_feed(text) + "\n");
  return 0;
}

int16_t impressora_le_papel() { return 0; }
uint8_t impressora_le_sensores() { return 0x7C; }
void impressora_abre_gaveta() { marker("gaveta"); }

int impressora_avanca_corta(int16_t lines) {
  marker("avanca " + std::to_string(lines));
  return 0;
}

void impressora_escala() {}

int impressora_tratou_argumento(const char* token) {
  if (const char* value = OPTFILE_compara(token, "COLUNAS=", OPTFILE_MAIUSCULAS)) {
    int32_t n = 0;
    if (vorn::plat::parse_i32(value, 40, 58, &n)) g_columns = n;
    return 1;
  }
  return 0;
}

int impressora_colunas() { return g_columns; }
int impressora_codigo() { return 91; }
int impressora_recursos() { return 3; }
uint8_t impressora_linhas_corte() { return 8; }
int impressora_tem_guilhotina() { return 0; }
int impressora_tem_cmc7() { return 0; }
int impressora_tem_cheque() { return 0; }

void impressora_le_modelo(char* out, int length) {
  if (out && length > 0) out[0] = '\0';
}

int impressora_prepara_autenticacao(int, int, int, int flag) {
  colunas_autenticacao = static_cast<int16_t>(g_columns);
  linhas_autenticacao = flag ? 13 : 2;
  return 0;
}

int16_t impressora_autentica(const char* text) {
  marker("autentica " + until_line_feed(text));
  return 0;
}

int impressora_le_cmc7(char* out) {
  if (out) out[0] = '\0';
  return 0;
}

int impressora_imprime_cheque(const char* a, const char* b, const char* c, const char* d,
                              const char* e, const char* f) {
  std::string texts;
  for (const char* t : {a, b, c, d, e, f}) texts += std::string(t ? t : "") + "|";
  marker("cheque " + texts);
  return 0;
}

int impressora_limite_barras(int) { return 48; }

int impressora_imprime_barras(int type, const char* text) {
  marker("barras " + std::to_string(type) + " " + std::string(text ? text : ""));
  return 1;
}

int impressora_imprime_qrcode(const char* data) {
  marker("qrcode " + std::string(data ? data : ""));
  return 1;
}

int impressora_imprime_qrcode_texto(const char* data, const char* text) {
  if (!data) return 0;
  marker("qrcode " + std::string(data) + "|" + std::string(text ? text : ""));
  return 1;
}

int impressora_imprime_logotipo() { return 0; }

int impressora_extrato_sat(int code, const char* text) {
  marker("extrato " + std::to_string(code) + " " + std::string(text ? text : ""));
  return 1;
}

namespace fpemu {
const Build build = {nullptr, nullptr, nullptr, nullptr};
}
