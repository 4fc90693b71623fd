// Load-time state, the cells, the version texts and the binding through
// which the shared routines reach the driver's log and reply.
#include "driver.hpp"
#include "vorn/fplog.h"
#include "vorn/serialport.h"

namespace fpdr {

namespace {

State g_state;
Settings g_settings;
Block g_block;
// The descriptor holds the address of g_block, so a change made through block() and one made
// through the descriptor touch the same bytes.
ECFIF_nvmem g_nvmem = {&g_block, sizeof(Block), 2, 0};

bool log_bit(unsigned bit) { return (*FPLOG_aponta_modo() & bit) != 0; }
// The line goes in as an argument of "%s", so a percent sign inside it is printed and not taken as
// a format.
void log_text(const char* line) { _FPLOG_print("%s", line); }

}  // namespace

State& st() { return g_state; }
Settings& cfg() { return g_settings; }
Block& block() { return g_block; }
ECFIF_nvmem& nvmem() { return g_nvmem; }

void bind_common() {
  // A second call finds the flag set and leaves the first binding in place.
  static bool bound = false;
  if (bound) return;
  vorn::drv::Binding b;
  b.log_on = log_bit;
  b.log_line = log_text;
  b.bits.data = kLogData;
  b.bits.trace = kLogTrace;
  b.serial_yield = SERIALPORT_escalador;
  // Addresses are bound, not values, so the shared routines follow the reply and its length as
  // they change.
  b.reply = &g_state.reply;
  b.reply_len = &g_state.reply_count;
  b.block_flags = &g_nvmem.flags;
  vorn::drv::bind(b);
  bound = true;
}

namespace {
// The comma expression runs the binding during static initialisation. It must stay below g_state
// and g_nvmem, which are initialised in order of definition.
const bool g_loaded = (bind_common(), true);
}  // namespace

}  // namespace fpdr

using namespace fpdr;

extern "C" {

const char _ECFIF_texto_id_versao[] = "FPDARUMA ?";

ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void) { return _ECFIF_texto_id_versao; }

ECFIF_API uint8_t** VR_STDCALL ECFIF_aponta_buffer_protocolo(void) { return &st().reply; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_resposta_ecf(void) { return &st().reply_count; }
ECFIF_API uint8_t* VR_STDCALL ECFIF_aponta_retornado(void) { return st().copy; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_retorno(void) { return &st().copy_length; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_maxtam_resposta(void) { return &st().copy_max; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_ultimo_comando(void) { return &st().last_sub; }
FPDARUMA_API uint32_t* VR_STDCALL FPDARUMA_aponta_ultima_falha(void) { return &st().ultima_falha; }

}  // extern "C"
