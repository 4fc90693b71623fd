// fplog: the drivers' shared log. All state is static and trivially
// destructible; the log is uninstalled by an exit handler, which glibc also
// runs when the library is unloaded.
#include "vorn/fplog.h"

#include <cstdarg>
#include <cstdlib>

#include "vorn/fplogfolder.hpp"

namespace {

constinit char g_path[FPLOG_TAM_PATH] = "\\LOG_ECF";
constinit char g_pasta[FPLOG_TAM_PATH] = {};  // what the record's file field points at

constinit LOGCORE_LOG g_def = {
    "FPLOG", nullptr, nullptr, 66, 0, LOGCORE_OPC_APPEND | LOGCORE_OPC_DATADO, 0, 102400, 26, 12,
    10,      nullptr, 0,       0,  0};

constinit uint8_t g_modo = 0;
constinit uint8_t g_instalado = 0;
constinit uint8_t g_modo_logado = 0;
constinit bool g_saida_registrada = false;

void desinstala_na_saida() {
  if (!g_instalado) return;
  LOGCORE_desinstala(&g_def);
  g_instalado = 0;
}

void instala() {
  if (!g_instalado) {
    if (!g_def.arquivo) {
      fplog::pasta_do_texto(g_path, sizeof g_path, g_pasta);
      g_def.arquivo = g_pasta;
    }
    LOGCORE_instala(&g_def, 0);
    _LOGCORE_printf(&g_def, "%s=%u.", "FPLOG_modo", static_cast<unsigned>(g_modo));
    g_modo_logado = g_modo;
    g_instalado = 1;
    // Registered after the first line, so that exit handlers the logging
    // path registered on its first use run after this one.
    if (!g_saida_registrada) g_saida_registrada = std::atexit(desinstala_na_saida) == 0;
  }
  const uint8_t modo = g_modo;
  if (modo != g_modo_logado) {
    _LOGCORE_printf(&g_def, "%s:%u=>%u.", "FPLOG_modo", static_cast<unsigned>(g_modo_logado),
                    static_cast<unsigned>(modo));
    g_modo_logado = modo;
  }
}

}  // namespace

extern "C" {

FPLOG_API LOGCORE_LOG* VR_STDCALL FPLOG_aponta_def(void) { return &g_def; }
FPLOG_API uint8_t* VR_STDCALL FPLOG_aponta_modo(void) { return &g_modo; }
FPLOG_API uint8_t* VR_STDCALL FPLOG_aponta_instalado(void) { return &g_instalado; }
FPLOG_API char* VR_STDCALL FPLOG_aponta_path(void) { return g_path; }

FPLOG_API void VR_STDCALL FPLOG_instala(void) { instala(); }

FPLOG_API void VR_CDECL _FPLOG_print(const char* formato, ...) {
  instala();
  if (!g_instalado) return;
  va_list args;
  va_start(args, formato);
  LOGCORE_p_print(&g_def, formato, &args);
  va_end(args);
}

FPLOG_API void VR_STDCALL FPLOG_dump(const char* titulo, const void* bytes, int tamanho) {
  instala();
  if (g_instalado) LOGCORE_dump(&g_def, titulo, nullptr, bytes, tamanho);
}

FPLOG_API void VR_STDCALL FPLOG_txt_dump(const char* titulo, const void* bytes, int tamanho) {
  instala();
  if (g_instalado) LOGCORE_opc_dump(&g_def, titulo, nullptr, bytes, tamanho, 1);
}

FPLOG_API int VR_STDCALL FPLOG_zipa(intptr_t sessao) {
  instala();
  return g_instalado ? LOGCORE_zipa(&g_def, sessao) : 0;
}

FPLOG_API void VR_STDCALL FPLOG_flush(void) {
  if (g_instalado) LOGCORE_fecha(&g_def);
}

FPLOG_API void VR_STDCALL FPLOG_fecha(void) {
  if (g_instalado) LOGCORE_fecha(&g_def);
}

}  // extern "C"
