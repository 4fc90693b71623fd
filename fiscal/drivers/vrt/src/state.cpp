// Load-time state, the version texts and the binding through which the
// shared routines reach the driver's log and reply.
#include "driver.hpp"
#include "vorn/fplog.h"
#include "vorn/serialport.h"

namespace fpvrt {

namespace {

bool log_bit(unsigned bit) { return (*FPLOG_aponta_modo() & bit) != 0; }
void log_text(const char* line) { _FPLOG_print("%s", line); }

}  // namespace

void bind_common() {
  static bool bound = false;
  if (bound) return;
  vorn::drv::Binding b;
  b.log_on = log_bit;
  b.log_line = log_text;
  b.bits.data = kLogData;
  b.bits.trace = kLogTrace;
  b.serial_yield = SERIALPORT_escalador;
  b.reply = &link().reply;
  b.reply_len = &link().reply_count;
  b.unit_cell = ajustes().unidade;
  b.block_flags = &descritor_bloco().flags;
  vorn::drv::bind(b);
  bound = true;
}

namespace {
const bool g_loaded = (bind_common(), true);
}  // namespace

}  // namespace fpvrt

extern "C" {

const char _ECFIF_texto_id_versao[] = "ECFIF 1.10.24";

ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void) { return _ECFIF_texto_id_versao; }

}  // extern "C"
