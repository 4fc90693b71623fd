// The cells the host reaches by address, the version texts, the start
// argument hook, the file and delay calls and the binding of the shared
// routines.
#include <cstdarg>
#include <cstdio>

#include "front/front.hpp"
#include "vorn/fplog.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/time.hpp"

namespace velmora {

namespace {

Cells g_cells;
// The host has nothing to save: no block, id 2.
ECFIF_nvmem g_descriptor{nullptr, 0, 2, 0};

bool log_bit(unsigned bit) { return (*FPLOG_aponta_modo() & bit) != 0; }
void log_text(const char* line) { _FPLOG_print("%s", line); }

}  // namespace

Cells& cells() { return g_cells; }

bool logging(unsigned bits) {
  for (unsigned b = 1; b != 0 && b <= bits; b <<= 1) {
    if ((bits & b) && !vorn::drv::log_on(b)) return false;
  }
  return bits != 0;
}

void log_all(unsigned bits, const char* format, ...) {
  if (!logging(bits)) return;
  char line[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (vorn::drv::binding().log_line) vorn::drv::binding().log_line(line);
}

void bind_common() {
  static bool bound = false;
  if (bound) return;
  vorn::drv::Binding b;
  b.log_on = log_bit;
  b.log_line = log_text;
  b.bits.data = kLogMessages;
  b.bits.trace = kLogBytes;
  b.block_flags = &g_descriptor.flags;
  vorn::drv::bind(b);
  bound = true;
}

namespace {
const bool g_loaded = (bind_common(), true);
}  // namespace

}  // namespace velmora

using namespace velmora;

extern "C" {

const char _ECFIF_texto_id_versao[] = "ECFVR 1.13.15";

ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void) { return _ECFIF_texto_id_versao; }

ECFIF_API ECFIF_nvmem* VR_STDCALL ECFIF_aponta_nvmem(void) { return &g_descriptor; }
FPVELMORA_API int32_t* VR_STDCALL ECFIF_aponta_redir_local(void) { return &g_cells.redir_local; }
FPVELMORA_API int32_t* VR_STDCALL ECFIF_aponta_redir_ativo1(void) { return &g_cells.redir_ativo1; }
FPVELMORA_API int32_t* VR_STDCALL ECFIF_aponta_redir_ativo2(void) { return &g_cells.redir_ativo2; }
FPVELMORA_API int32_t* VR_STDCALL ECFARQ_aponta_retardo_inexist(void) {
  return &g_cells.retardo_inexist;
}
FPVELMORA_API uint8_t* VR_STDCALL ECFIF_aponta_argum_x30(void) { return &g_cells.argum_x30; }
FPVELMORA_API uint8_t* VR_STDCALL ECFIF_aponta_id_protocolo(void) { return &g_cells.id_protocolo; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_retorno(void) { return &g_cells.tam_retorno; }
ECFIF_API uint8_t* VR_STDCALL ECFIF_aponta_retornado(void) { return g_cells.retornado; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_ultimo_comando(void) { return &g_cells.ultimo_comando; }

// The driver takes no start argument of its own, nor hands any on.
ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* /*argumento*/) { return 0; }

// The port stays open: the next command finds it set up.
ECFIF_API int VR_STDCALL ECFIF_fim_protocolo(void) {
  return guarded(42, [] {
    vorn::drv::log(kLogMessages, "fim_protocolo().");
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_envelope_suportado(void) { return 1; }

FPVELMORA_API int VR_STDCALL ECFARQ_arquivo_existe(const char* arquivo) {
  return guarded(0, [&] {
    if (!arquivo || !*arquivo) return 0;
    return vorn::plat::fs::exists(arquivo) ? 1 : 0;
  });
}

// Pauses on the platform's clock and nothing else: no hook runs meanwhile.
FPVELMORA_API void VR_STDCALL ECFARQ_executa_retardo(int n) {
  vorn::plat::guarded_void([&] {
    for (int i = 0; i < n; ++i) vorn::plat::time::sleep_ms(1);
  });
}

}  // extern "C"
