// Readings that leave the printer for the host: the per-character feed of a
// text, the accent folding of the readings, the reading's target file and
// the digits of an amount.
#include <cstring>

#include "vorn/drv/common.hpp"
#include "vorn/plat/fs.hpp"

namespace vorn::drv {

namespace {

// The driver's open target file. Text streams write through at once, so the
// bytes are gathered here and written in blocks; a failed block write is
// kept as a failure that the close reports.
std::FILE* g_target = nullptr;
constexpr std::size_t kBlock = 16384;
char g_block[kBlock];
std::size_t g_used = 0;
bool g_failed = false;

bool flush_target() {
  if (g_used > 0 && std::fwrite(g_block, 1, g_used, g_target) != g_used) g_failed = true;
  g_used = 0;
  return !g_failed;
}

}  // namespace

int envia_texto_por_carac(const char* text, int (*callback)(int)) {
  if (!text || !callback) return 0;
  for (const char* p = text; *p; ++p) {
    if (callback(static_cast<unsigned char>(*p)) != 0) return -1;
  }
  return 0;
}

int repassa_texto_caracter(const char* text, int (*callback)(int)) {
  if (!text || !callback) return 0;
  for (const char* p = text; *p; ++p) {
    if (callback(troca_acento_por_ascii(static_cast<unsigned char>(*p))) != 0) return -1;
  }
  return 0;
}

void preenche_com_carac(char* text, int c, int n) {
  if (!text) return;
  if (n > 0) std::memset(text, c, static_cast<std::size_t>(n));
  text[n > 0 ? n : 0] = '\0';
}

int troca_acento_por_ascii(int c) {
  switch (c & 0xFF) {
    case 0x97:
      return '-';
    case 0xC1:
    case 0xC3:
      return 'A';
    case 0xC7:
      return 'C';
    case 0xCD:
      return 'I';
    case 0xD3:
    case 0xD5:
      return 'O';
    case 0xE1:
    case 0xE3:
      return 'a';
    case 0xE7:
      return 'c';
    case 0xF5:
      return 'o';
    case 0xFA:
      return 'u';
    default:
      return c;
  }
}

int extrai_digitos_valor(char* output, const char* text) {
  if (!output) return 0;
  char* out = output;
  if (text) {
    const char* p = text;
    while (*p == ' ') ++p;
    for (; *p && *p != '\n'; ++p) {
      if (std::strchr(" $,.R", *p) == nullptr) *out++ = *p;
    }
  }
  *out = '\0';
  return 0;
}

int abre_arquivo_destino(const char* name) {
  if (g_target) return 1;
  if (!name) return 0;
  g_target = vorn::plat::fs::open(name, "wt");
  g_used = 0;
  g_failed = false;
  return g_target ? 1 : 0;
}

bool arquivo_destino_aberto() { return g_target != nullptr; }

int fecha_arquivo_destino() {
  if (!g_target) return 0;
  flush_target();
  if (std::fclose(g_target) != 0) g_failed = true;
  g_target = nullptr;
  const bool failed = g_failed;
  g_failed = false;
  if (failed) log(data_bit(), "fecha_arquivo_destino(): falha ao gravar.");
  return failed ? 1 : 0;
}

int grava_byte_no_destino(int byte) {
  if (!g_target || g_failed) return 1;
  g_block[g_used++] = static_cast<char>(byte);
  return g_used < kBlock || flush_target() ? 0 : 1;
}

}  // namespace vorn::drv

namespace vorn::drv {

int le_layout_banco(const char* file, char* buffer, int size, const char* key) {
  if (!buffer || size < 1) return 0;
  auto give_key = [&] {
    int n = 0;
    for (; key && key[n] && n < size - 1; ++n) buffer[n] = key[n];
    buffer[n] = '\0';
    return 0;
  };
  if (!file || !key || std::strlen(key) < 4) return give_key();
  std::FILE* f = vorn::plat::fs::open(file, "rt");
  if (!f) return give_key();
  int found = 0;
  int n = 0;
  int total = 0;  // characters of the line, stored or not
  for (;;) {
    const int c = std::fgetc(f);
    if (c == EOF || c == '\n' || c == '\r') {
      buffer[n] = '\0';
      if (total > 3 && n >= 4 && std::strncmp(buffer, key, 4) == 0) {
        found = 1;
        break;
      }
      if (c == EOF) break;
      n = total = 0;
      continue;
    }
    if (c == ' ' || c == '|') continue;
    ++total;
    if (n < size - 1) buffer[n++] = static_cast<char>(c);
  }
  std::fclose(f);
  return found ? 1 : give_key();
}

void chave_banco(char* key, const char* code) {
  const std::size_t n = code ? std::strlen(code) : 0;
  const std::size_t take = n > 4 ? 4 : n;
  std::memset(key, '0', 4 - take);
  if (take > 0) std::memcpy(key + 4 - take, code + n - take, take);
  key[4] = '\0';
}

}  // namespace vorn::drv
