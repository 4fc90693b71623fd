// fplog_w: the drivers' log as its older build had it, over logcore_w.
// All state is static and trivially destructible; the log is uninstalled
// by an exit handler, which glibc also runs when the library is unloaded.
#include "vorn/fplog_w.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "vorn/fplogfolder.hpp"

extern "C" {

constinit char _FPLOG_path[260] = "\\LOG_ECF";
constinit LOGCORE_LOG _FPLOG_def = {
    "FPLOG", nullptr, nullptr, 66, 0, LOGCORE_OPC_APPEND | LOGCORE_OPC_DATADO, 0, 102400, 26, 12,
    10,      nullptr, 0,       0,  0};
constinit uint8_t _FPLOG_instalado = 0;
constinit uint8_t _FPLOG_modo = 0;

}  // extern "C"

namespace {

constinit char g_pasta[sizeof _FPLOG_path] = {};
constinit bool g_saida_registrada = false;

void desinstala_na_saida() {
  if (!_FPLOG_instalado) return;
  LOGCORE_desinstala(&_FPLOG_def);
  _FPLOG_instalado = 0;
}

void instala() {
  if (_FPLOG_instalado) return;
  if (!_FPLOG_def.arquivo) {
    fplog::pasta_do_texto(_FPLOG_path, sizeof _FPLOG_path, g_pasta);
    _FPLOG_def.arquivo = g_pasta;
  }
  LOGCORE_instala(&_FPLOG_def, 0);
  _FPLOG_instalado = 1;
  // Registered after installation, so that exit handlers the logging path
  // registered on its first use run after this one.
  if (!g_saida_registrada) g_saida_registrada = std::atexit(desinstala_na_saida) == 0;
}

void linha(const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  LOGCORE_print(&_FPLOG_def, formato, args);
  va_end(args);
}

constexpr int kTextoPorLinha = 96;
constexpr int kHexPorLinha = 48;

bool eh_texto(const uint8_t* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (b[i] < 0x20 || b[i] == 0x7F) return false;
  }
  return true;
}

void dump(const char* titulo, const uint8_t* b, int n) {
  if (!titulo) titulo = "";
  if (!b || n <= 0) {
    linha("%s[%db].", titulo, 0);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  const bool texto = eh_texto(b, n);
  const int por_linha = texto ? kTextoPorLinha : kHexPorLinha;
  const int linhas = (n + por_linha - 1) / por_linha;
  // A hex line: 48 bytes, at most 5 '-', the '.' and the NUL.
  char buf[2 * kHexPorLinha + 8];
  static_assert(sizeof buf >= kTextoPorLinha + 3);
  for (int l = 0; l < linhas; ++l) {
    const int inicio = l * por_linha;
    const int fim = inicio + por_linha < n ? inicio + por_linha : n;
    int k = 0;
    if (texto) {
      buf[k++] = '"';
      for (int i = inicio; i < fim; ++i) buf[k++] = static_cast<char>(b[i]);
      buf[k++] = '"';
    } else {
      for (int i = inicio; i < fim; ++i) {
        if (i % 8 == 0 && i != inicio) buf[k++] = '-';
        buf[k++] = kHex[b[i] >> 4];
        buf[k++] = kHex[b[i] & 0x0F];
      }
      buf[k++] = '.';
    }
    buf[k] = '\0';
    char parte[32] = "";
    if (linhas > 1) std::snprintf(parte, sizeof parte, ";%d/%d", l + 1, linhas);
    linha("%s[%db%s]%s", titulo, n, parte, buf);
  }
}

}  // namespace

extern "C" {

FPLOG_W_API void VR_STDCALL FPLOG_instala(void) { instala(); }

FPLOG_W_API void VR_CDECL _FPLOG_print(const char* formato, ...) {
  instala();
  if (!_FPLOG_instalado) return;
  va_list args;
  va_start(args, formato);
  LOGCORE_print(&_FPLOG_def, formato, args);
  va_end(args);
}

FPLOG_W_API void VR_STDCALL FPLOG_flush(void) {
  if (_FPLOG_instalado) LOGCORE_fecha(&_FPLOG_def);
}

FPLOG_W_API void VR_STDCALL FPLOG_fecha(void) {
  if (_FPLOG_instalado) LOGCORE_fecha(&_FPLOG_def);
}

FPLOG_W_API void VR_STDCALL FPLOG_dump(const char* titulo, const void* bytes, int tamanho) {
  instala();
  if (_FPLOG_instalado) dump(titulo, static_cast<const uint8_t*>(bytes), tamanho);
}

}  // extern "C"
