// Load-time state, the version texts and the binding through which the
// shared routines reach the driver's log and reply.
#include "driver.hpp"
#include "vorn/fplog.h"
#include "vorn/serialport.h"

namespace fpep {

namespace {

bool log_bit(unsigned bit) { return (*FPLOG_aponta_modo() & bit) != 0; }
void log_text(const char* line) { _FPLOG_print("%s", line); }
// The persistent block's flags: the block itself arrives with its own calls.
uint8_t g_block_flags = 0;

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
  b.reply = &cells().buffer;
  b.reply_len = &cells().used;
  b.block_flags = &g_block_flags;
  vorn::drv::bind(b);
  bound = true;
}

namespace {
// At load: the shared routines are bound and the port runs at 19200 baud.
const bool g_loaded = (bind_common(), *ECFIF_aponta_veloc_serial() = 8, true);
}  // namespace

}  // namespace fpep

extern "C" {

const char _ECFIF_texto_id_versao[] = "ECFIF 1.15.2";

ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void) { return _ECFIF_texto_id_versao; }

}  // extern "C"
